// The picture library NVIEWL16: decodes in the sandboxed helper and copies the pixels into a
// platform bitmap.
#include "platform/picture_library.h"

#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "platform/picture_helper.h"

namespace {
std::string libraryLanguage = "English";
}

Hbitmap nviewLibLoad(const char* dosPath, int16_t /*flags*/) {
  if (dosPath == nullptr || *dosPath == '\0') return {};
  std::string unixPath;
  if (!dosToUnixPath(dosPath, &unixPath).isOk()) return {};
  const std::string_view path(dosPath);
  const size_t separator = path.find_last_of("\\/:");
  const std::string_view name =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  Hbitmap bitmap{};
  decodeInHelper(unixPath, name, [&](int width, int height, const uint32_t* pixels) {
    bitmap = createBitmapFromPixels(width, height, pixels, width * 4);
  });
  return bitmap;
}

int nviewLibSetLanguage(const char* language) {
  // The library's only messages are its failures, which it reports as 0; any language is
  // remembered and "English" is the one it speaks.
  if (language == nullptr) return 0;
  libraryLanguage = language;
  return libraryLanguage == "English" ? 1 : 0;
}
