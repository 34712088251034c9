// The picture library NVIEWL16: decodes in the sandboxed helper and copies the pixels into a
// platform bitmap.
#include "platform/gdi/picture_library.h"

#include <string>
#include <string_view>

#include "platform/dos/dos_file.h"
#include "platform/gdi/bitmap_surfaces.h"
#include "platform/pictures/picture_helper.h"

namespace {

std::string libraryLanguage = "English";

// Lets the helper's rows go straight into the pixels of a new platform bitmap.
class BitmapTarget final : public HelperTarget {
 public:
  void pictureSize(int width, int height) override { own_ = {width, height}; }
  PictureSize own() const { return own_; }
  uint32_t* begin(int width, int height, int* strideBytes) override {
    bitmap_ = createCompatibleBitmap(Hdc{}, width, height);
    int bitmapWidth = 0, bitmapHeight = 0;
    pixels_ = writableBitmapPixels(bitmap_, &bitmapWidth, &bitmapHeight, strideBytes);
    return pixels_;
  }
  // The bitmap when the picture was decoded whole; otherwise it is freed and 0 returned.
  Hbitmap finish(bool decoded) {
    if (decoded && pixels_ != nullptr) {
      bitmapPixelsWritten(bitmap_);
      return bitmap_;
    }
    if (bitmap_ != Hbitmap{}) deleteObject(bitmap_);
    return Hbitmap{};
  }

 private:
  Hbitmap bitmap_{};
  uint32_t* pixels_ = nullptr;
  PictureSize own_;
};

Hbitmap load(const char* dosPath, const ShowRule& rule, PictureSize* own) {
  if (dosPath == nullptr || *dosPath == '\0') return {};
  std::string unixPath;
  if (!dosToUnixPath(dosPath, &unixPath).isOk()) return {};
  const std::string_view path(dosPath);
  const size_t separator = path.find_last_of("\\/:");
  const std::string_view name =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  BitmapTarget target;
  const bool decoded = decodeInHelper(unixPath, name, target, rule);
  const Hbitmap bitmap = target.finish(decoded);
  if (own != nullptr) *own = target.own();
  return bitmap;
}

}  // namespace

Hbitmap nviewLibLoad(const char* dosPath, int16_t /*flags*/) { return load(dosPath, {}, nullptr); }

Hbitmap nviewLibLoadForView(const char* dosPath, const ShowRule& rule, int* pictureWidth,
                            int* pictureHeight) {
  PictureSize own;
  const Hbitmap bitmap = load(dosPath, rule, &own);
  if (pictureWidth != nullptr) *pictureWidth = own.width;
  if (pictureHeight != nullptr) *pictureHeight = own.height;
  return bitmap;
}

int nviewLibSetLanguage(const char* language) {
  // The library's only messages are its failures, which it reports as 0; any language is
  // remembered and "English" is the one it speaks.
  if (language == nullptr) return 0;
  libraryLanguage = language;
  return libraryLanguage == "English" ? 1 : 0;
}
