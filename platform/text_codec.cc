// Texts and paths of the program as the window system shows and reads them: the file
// services' decoding (escapes included) and their drive map.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/dos_file.h"
#include "platform/window_internal.h"

namespace winsys {

std::string cp1252ToUtf8(std::string_view text) { return dosTextToUtf8(text); }

std::string utf8ToCp1252(std::string_view utf8) { return utf8ToDosText(utf8); }

}  // namespace winsys

namespace winsys {

std::string unixPathOfDosPath(std::string_view dosPath) {
  std::string unixPath;
  if (!dosToUnixPath(dosPath, &unixPath)) return std::string();
  return unixPath;
}

}  // namespace winsys
