// PCX pictures (ZSoft): 1 bit (black and white), 2 bits (CGA, header palette), 1 bit in 2 to 4
// planes (EGA, header palette), 4 bits, 8 bits (256-colour palette at the end of the file, grey
// when it is missing) and 8 bits in 3 or 4 planes (true colour). Run-length or raw data; runs
// may cross scan lines. Rows missing at the end of a truncated file stay black. Rows go to the
// sink from the top as they are decoded.
#include <algorithm>
#include <array>
#include <vector>

#include "platform/pictures/byte_reader.h"
#include "platform/pictures/picture_decoder.h"
#include "platform/pictures/picture_rows.h"

namespace {

// The 16 colours of the EGA default palette, used when a version-3 file carries none.
constexpr std::array<uint32_t, 16> EgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

}  // namespace

bool decodePcx(std::span<const uint8_t> bytes, PixelSink& sink) {
  ByteReader r(bytes);
  if (r.u8() != 0x0A) return false;
  const int version = r.u8();
  const int encoding = r.u8();
  const int bits = r.u8();
  const int xMin = r.u16(), yMin = r.u16(), xMax = r.u16(), yMax = r.u16();
  r.seek(16);
  std::array<uint32_t, 256> palette{};
  for (int i = 0; i < 16; ++i) {
    const uint32_t red = r.u8(), green = r.u8(), blue = r.u8();
    palette[i] = red << 16 | green << 8 | blue;
  }
  r.seek(65);
  const int planes = r.u8();
  const int bytesPerLine = r.u16();
  if (r.overrun() || encoding > 1) return false;
  const int64_t width = int64_t{xMax} - xMin + 1;
  const int64_t height = int64_t{yMax} - yMin + 1;

  enum class Layout { Mono, Indexed, Planar, TrueColour } layout;
  if (bits == 1 && planes == 1) {
    layout = Layout::Mono;
  } else if ((bits == 2 || bits == 4 || bits == 8) && planes == 1) {
    layout = Layout::Indexed;
  } else if (bits == 1 && planes >= 2 && planes <= 4) {
    layout = Layout::Planar;
  } else if (bits == 8 && (planes == 3 || planes == 4)) {
    layout = Layout::TrueColour;
  } else {
    return false;
  }
  if (bytesPerLine == 0 || int64_t{bytesPerLine} * 8 < width * bits) return false;
  if (!ownSizeAccepted(width, height)) return false;

  if (layout == Layout::Planar && version == 3) {
    std::copy(EgaPalette.begin(), EgaPalette.end(), palette.begin());
  }
  if (layout == Layout::Indexed && bits == 8) {
    // The 256-colour table: 0x0C and 768 bytes at the very end of the file.
    if (bytes.size() >= 128 + 769 && bytes[bytes.size() - 769] == 0x0C) {
      ByteReader p(bytes, bytes.size() - 768);
      for (uint32_t& c : palette) {
        const uint32_t red = p.u8(), green = p.u8(), blue = p.u8();
        c = red << 16 | green << 8 | blue;
      }
    } else {
      for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010101;
    }
  }

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  PictureRows rows(sink, w, h, sink.wantedSize(w, h), RowOrder::TopDown);
  if (!rows.begin()) return false;

  const size_t lineBytes = static_cast<size_t>(bytesPerLine) * planes;
  std::vector<uint8_t> line(lineBytes);
  ByteReader data(bytes, 128);
  int runLeft = 0;
  uint8_t runValue = 0;
  for (int y = 0; y < h; ++y) {
    size_t filled = 0;
    while (filled < lineBytes) {
      if (runLeft > 0) {
        const size_t n = std::min<size_t>(runLeft, lineBytes - filled);
        std::fill_n(line.begin() + filled, n, runValue);
        filled += n;
        runLeft -= static_cast<int>(n);
        continue;
      }
      const uint8_t b = data.u8();
      if (data.overrun()) break;
      if (encoding == 1 && b >= 0xC0) {
        runLeft = b & 0x3F;
        runValue = data.u8();
        if (data.overrun()) break;
      } else {
        line[filled++] = b;
      }
    }
    if (filled < lineBytes) {
      if (filled == 0) break;
      std::fill(line.begin() + filled, line.end(), 0);
    }
    uint32_t* out = rows.row(y);
    const uint8_t* p = line.data();
    switch (layout) {
      case Layout::Mono:
        for (int x = 0; x < w; ++x) out[x] = (p[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0;
        break;
      case Layout::Indexed:
        if (bits == 8) {
          for (int x = 0; x < w; ++x) out[x] = palette[p[x]];
        } else {
          const int perByte = 8 / bits, mask = (1 << bits) - 1;
          for (int x = 0; x < w; ++x) {
            out[x] = palette[(p[x / perByte] >> (8 - bits * (x % perByte + 1))) & mask];
          }
        }
        break;
      case Layout::Planar:
        for (int x = 0; x < w; ++x) {
          int index = 0;
          for (int plane = 0; plane < planes; ++plane) {
            index |= ((p[plane * bytesPerLine + x / 8] >> (7 - x % 8)) & 1) << plane;
          }
          out[x] = palette[index];
        }
        break;
      case Layout::TrueColour:
        for (int x = 0; x < w; ++x) {
          out[x] = uint32_t{p[x]} << 16 | p[bytesPerLine + x] << 8 | p[2 * bytesPerLine + x];
        }
        break;
    }
    if (filled < lineBytes) break;
  }
  rows.finish();
  return true;
}
