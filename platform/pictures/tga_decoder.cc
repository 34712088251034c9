// TGA (Truevision) pictures: colour-mapped (8 or 16-bit indexes into 15/16/24/32-bit maps),
// true colour (15/16/24/32 bits) and grey (8 bits, or 16 with alpha), raw or run-length, with
// any of the four origins. 32-bit colours with attribute bits carry alpha, composited onto
// black (see finishAlpha). Pixels missing at the end stay black. Rows go to the sink as they are
// decoded (from the top for pictures stored top row first).
#include <vector>

#include "platform/pictures/byte_reader.h"
#include "platform/pictures/picture_decoder.h"
#include "platform/pictures/picture_rows.h"

namespace {

uint32_t rgb555(uint32_t v) {
  const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
  return (r * 255 + 15) / 31 << 16 | (g * 255 + 15) / 31 << 8 | (b * 255 + 15) / 31;
}

// Reads one colour of `bits` bits (15, 16, 24 or 32; BGR order, then alpha, kept in the high
// byte) or 0 past the end.
uint32_t readColour(ByteReader& r, int bits) {
  if (bits == 15 || bits == 16) return rgb555(r.u16());
  const uint32_t b = r.u8(), g = r.u8(), red = r.u8();
  const uint32_t alpha = bits == 32 ? r.u8() : 0;
  return alpha << 24 | red << 16 | g << 8 | b;
}

}  // namespace

bool decodeTga(std::span<const uint8_t> bytes, PixelSink& sink) {
  ByteReader r(bytes);
  const int idLength = r.u8();
  const int mapType = r.u8();
  const int imageType = r.u8();
  const int mapFirst = r.u16();
  const int mapLength = r.u16();
  const int mapBits = r.u8();
  r.u16();  // x origin
  r.u16();  // y origin
  const int width = r.u16();
  const int height = r.u16();
  const int bits = r.u8();
  const int descriptor = r.u8();
  if (r.overrun() || mapType > 1) return false;
  const bool rle = imageType >= 9;
  const int kind = rle ? imageType - 8 : imageType;  // 1 mapped, 2 true colour, 3 grey.
  if (imageType != 1 && imageType != 2 && imageType != 3 && imageType != 9 && imageType != 10 &&
      imageType != 11) {
    return false;
  }
  if (kind == 1 && (mapType != 1 || (bits != 8 && bits != 16))) return false;
  if (kind == 2 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
  if (kind == 3 && bits != 8 && bits != 16) return false;
  if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) {
    return false;
  }
  if (!ownSizeAccepted(width, height)) return false;

  r.seek(18 + static_cast<size_t>(idLength));
  std::vector<uint32_t> map;
  if (mapType == 1) {
    map.resize(static_cast<size_t>(mapFirst) + mapLength, 0);
    for (int i = 0; i < mapLength; ++i) map[mapFirst + i] = readColour(r, mapBits);
    if (r.overrun()) return false;
  }

  const bool rightToLeft = descriptor & 0x10;
  const bool topToBottom = descriptor & 0x20;
  const size_t pixelsAt = r.position();

  auto readPixel = [&](ByteReader& in) -> uint32_t {
    switch (kind) {
      case 1: {
        const size_t index = bits == 8 ? in.u8() : in.u16();
        return index < map.size() ? map[index] : 0;
      }
      case 2:
        return readColour(in, bits);
      default: {
        const uint32_t grey = in.u8();
        if (bits == 16) in.u8();
        return grey * 0x010101;
      }
    }
  };
  // Every pixel in file order to put(index, colour), until the data ends.
  const size_t total = static_cast<size_t>(width) * height;
  auto forEachPixel = [&](auto&& put) {
    ByteReader in(bytes, pixelsAt);
    size_t index = 0;
    while (index < total) {
      if (!rle) {
        const uint32_t colour = readPixel(in);
        if (in.overrun()) break;
        put(index++, colour);
        continue;
      }
      const int packet = in.u8();
      if (in.overrun()) break;
      const int count = (packet & 0x7F) + 1;
      if (packet & 0x80) {
        const uint32_t colour = readPixel(in);
        if (in.overrun()) break;
        for (int i = 0; i < count && index < total; ++i) put(index++, colour);
      } else {
        for (int i = 0; i < count && index < total; ++i) {
          const uint32_t colour = readPixel(in);
          if (in.overrun()) break;
          put(index++, colour);
        }
        if (in.overrun()) break;
      }
    }
  };
  // Only 32-bit colours carry alpha; it counts when the descriptor gives them attribute bits
  // and some pixel's alpha is not zero (see finishAlpha), which a first pass finds out.
  const int colourBits = kind == 1 ? mapBits : (kind == 2 ? bits : 0);
  const bool alpha = colourBits == 32;
  bool composite = alpha && (descriptor & 0x0F) != 0 && sink.compositesAlpha();
  if (composite) {
    bool used = false;
    forEachPixel([&](size_t, uint32_t colour) { used = used || (colour >> 24) != 0; });
    composite = used;
  }

  PictureRows rows(sink, width, height, sink.wantedSize(width, height),
                   topToBottom ? RowOrder::TopDown : RowOrder::BottomUp);
  if (!rows.begin()) return false;
  uint32_t* out = nullptr;
  auto finishRow = [&] {
    if (out != nullptr && alpha) finishAlpha(out, static_cast<size_t>(width), composite);
  };
  int row = 0, column = 0;
  forEachPixel([&](size_t, uint32_t colour) {
    if (column == 0) {
      finishRow();
      out = rows.row(topToBottom ? row : height - 1 - row);
    }
    out[rightToLeft ? width - 1 - column : column] = colour;
    if (++column == width) {
      column = 0;
      ++row;
    }
  });
  finishRow();
  rows.finish();
  return true;
}
