// Format detection and the in-memory pixel storage of the picture decoders.
#include "platform/pictures/picture_decoder.h"

#include <cctype>

#include "platform/base/text_case.h"

bool pictureSizeAccepted(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > MaxPictureSide || height > MaxPictureSide) {
    return false;
  }
  return width * height * 4 <= MaxPictureBytes;
}

bool ownSizeAccepted(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= MaxOwnSide && height <= MaxOwnSide;
}

void finishAlpha(uint32_t* pixels, size_t count, bool composite) {
  bool used = false;
  for (size_t i = 0; i < count && composite && !used; ++i) used = (pixels[i] >> 24) != 0;
  if (!composite || !used) {
    for (size_t i = 0; i < count; ++i) pixels[i] &= 0xFFFFFF;
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i], a = p >> 24;
    const uint32_t r = (p >> 16 & 0xFF) * a / 255, g = (p >> 8 & 0xFF) * a / 255,
                   b = (p & 0xFF) * a / 255;
    pixels[i] = r << 16 | g << 8 | b;
  }
}

PictureSize ShowRule::decodedSize(int width, int height) const {
  const bool large =
      shownWidth > 0 && shownHeight > 0 && (width >= largeWidth || height >= largeHeight);
  if (!large) return {width, height};
  return {width < shownWidth ? width : shownWidth, height < shownHeight ? height : shownHeight};
}

namespace {

bool endsWithTga(std::string_view name) {
  return name.size() >= 4 && equalsAsciiNoCase(name.substr(name.size() - 4), ".tga");
}

// A DIB file without its 14-byte file header starts with the size of its info header.
bool looksLikeBareDib(std::span<const uint8_t> b) {
  if (b.size() < 16) return false;
  const uint32_t headerSize = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24);
  if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
      headerSize != 64 && headerSize != 108 && headerSize != 124) {
    return false;
  }
  const int planesOffset = headerSize == 12 ? 8 : 12;
  return b[planesOffset] == 1 && b[planesOffset + 1] == 0;
}

class VectorSink final : public PixelSink {
 public:
  explicit VectorSink(DecodedPicture* picture) : picture_(picture) {}
  uint32_t* allocate(int width, int height) override {
    if (!pictureSizeAccepted(width, height) || !picture_->pixels.empty()) return nullptr;
    picture_->width = width;
    picture_->height = height;
    picture_->pixels.assign(static_cast<size_t>(width) * height, 0);
    return picture_->pixels.data();
  }

 private:
  DecodedPicture* picture_;
};

}  // namespace

PictureFormat detectPictureFormat(std::span<const uint8_t> b, std::string_view fileName) {
  if (b.size() >= 2 && b[0] == 'B' && (b[1] == 'M' || b[1] == 'A')) return PictureFormat::Bmp;
  if (b.size() >= 6 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8' &&
      (b[4] == '7' || b[4] == '9') && b[5] == 'a') {
    return PictureFormat::Gif;
  }
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return PictureFormat::Jpeg;
  if (b.size() >= 4 && b[0] == 0x0A && b[1] <= 5 && b[2] <= 1 &&
      (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8)) {
    return PictureFormat::Pcx;
  }
  if (looksLikeBareDib(b)) return PictureFormat::Bmp;
  if (endsWithTga(fileName)) return PictureFormat::Tga;
  return PictureFormat::Unknown;
}

bool decodePicture(std::span<const uint8_t> bytes, std::string_view fileName, PixelSink& sink) {
  switch (detectPictureFormat(bytes, fileName)) {
    case PictureFormat::Bmp:
      return decodeBmp(bytes, sink);
    case PictureFormat::Pcx:
      return decodePcx(bytes, sink);
    case PictureFormat::Gif:
      return decodeGif(bytes, sink);
    case PictureFormat::Jpeg:
      return decodeJpeg(bytes, sink);
    case PictureFormat::Tga:
      return decodeTga(bytes, sink);
    case PictureFormat::Unknown:
      break;
  }
  return false;
}

std::optional<DecodedPicture> decodePictureInMemory(std::span<const uint8_t> bytes,
                                                    std::string_view fileName) {
  DecodedPicture picture;
  VectorSink sink(&picture);
  if (!decodePicture(bytes, fileName, sink) || picture.pixels.empty()) return std::nullopt;
  return picture;
}
