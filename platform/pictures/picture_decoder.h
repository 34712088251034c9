#pragma once
// Decoders of the raster picture formats the picture library reads: BMP/DIB/RLE, PCX, GIF,
// JPEG/JFIF and TGA. They work on the bytes of a whole file and write 0x00RRGGBB pixels, top
// row first, into storage that a PixelSink hands out once the size is known, at the size the
// sink wants (through PictureRows, which averages rows down as they are decoded). They never
// read outside the bytes given and never write outside the storage; a malformed file gives
// false (sometimes after part of the picture was written). They run inside the sandboxed
// decoder helper, and in-process only in tests, fuzz targets and for the bitmaps of metafiles.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The largest picture stored, at the size it is stored (which is the size it is shown at for a
// large picture under a ShowRule): at most this many pixels a side ...
constexpr int MaxPictureSide = 30000;
// ... and at most this many bytes of 32-bit pixels.
constexpr int64_t MaxPictureBytes = int64_t{512} << 20;

// True when a stored picture of that size is within the limits above (and not empty).
bool pictureSizeAccepted(int64_t width, int64_t height);

// The largest picture decoded, at its own size: sides that fit 16 bits, so that pixel counts
// fit 32 bits. A picture larger than the stored limits is decoded only when it is wanted
// smaller (see PixelSink::wantedSize), row by row; the work is then bounded by the rows the
// file's data holds, since rows it leaves out cost nothing.
constexpr int MaxOwnSide = 65535;
bool ownSizeAccepted(int64_t width, int64_t height);

struct PictureSize {
  int width = 0;
  int height = 0;
};

// How a viewer will show pictures: one at least largeWidth wide or largeHeight high (the large
// pictures) in an area of shownWidth x shownHeight, every other one at its own size. The default
// shows every picture at its own size.
struct ShowRule {
  int largeWidth = 0, largeHeight = 0;
  int shownWidth = 0, shownHeight = 0;
  // The size to decode a picture of this own size at: the shown area where that is smaller
  // than the picture (each side on its own), else the picture's own size.
  PictureSize decodedSize(int width, int height) const;
};

// Storage for the decoded pixels: width * height values, rows width values apart, zeroed
// (black), asked for once. Returns nullptr when the storage cannot be had (a sink refuses sizes
// that pictureSizeAccepted refuses); the decoder then fails.
class PixelSink {
 public:
  virtual ~PixelSink() = default;
  virtual uint32_t* allocate(int width, int height) = 0;
  // The size at which the picture of this own size is wanted, each side at most its own; the
  // decoder asks once, before it allocates, and allocates that size (JPEG decodes at the
  // smallest of its DCT scales at or above it first). The default: its own size.
  virtual PictureSize wantedSize(int width, int height) { return {width, height}; }
  // Reports that the first `rows` rows of the storage are final (decoders whose rows come
  // from the top in order report as they go; every decoder reports all rows at the end).
  virtual void rowsDone(int /*rows*/) {}
  // True when pictures with an alpha channel (32-bit BMP and TGA) are to be composited onto
  // black, the viewer's background; false when their colours are wanted as stored (bitmaps in
  // metafiles, which Windows draws without their alpha).
  virtual bool compositesAlpha() const { return true; }
};

// Finishes `count` pixels whose high byte holds alpha: composited onto black when `composite`
// and some pixel's alpha is not zero (a picture whose alpha is zero throughout does not use its
// alpha byte, and is opaque); the alpha byte is cleared either way.
void finishAlpha(uint32_t* pixels, size_t count, bool composite);

enum class PictureFormat { Unknown, Bmp, Pcx, Gif, Jpeg, Tga };

// The format by the file's first bytes; TGA, which has no signature, only by the extension
// ".tga" of `fileName` (any case) when no signature matched.
PictureFormat detectPictureFormat(std::span<const uint8_t> bytes, std::string_view fileName);

// Each decoder checks its own size with ownSizeAccepted before it asks the sink.
bool decodeBmp(std::span<const uint8_t> bytes, PixelSink& sink);
bool decodePcx(std::span<const uint8_t> bytes, PixelSink& sink);
bool decodeGif(std::span<const uint8_t> bytes, PixelSink& sink);
bool decodeJpeg(std::span<const uint8_t> bytes, PixelSink& sink);
bool decodeTga(std::span<const uint8_t> bytes, PixelSink& sink);

// Detects the format and runs its decoder; false for an unknown format.
bool decodePicture(std::span<const uint8_t> bytes, std::string_view fileName, PixelSink& sink);

// An in-memory picture, for tests and fuzz targets.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
std::optional<DecodedPicture> decodePictureInMemory(std::span<const uint8_t> bytes,
                                                    std::string_view fileName);
