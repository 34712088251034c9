// BMP decoding for loadBitmapFile and the compiled-in bitmap resources.
#include "platform/bitmap_file.h"

#include <algorithm>
#include <cstring>

namespace winsys {
namespace {

uint32_t le32(std::span<const uint8_t> b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t le16(std::span<const uint8_t> b, size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

int shiftOf(uint32_t mask) {
  if (!mask) return 0;
  int s = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}
int bitsOf(uint32_t mask) {
  int n = 0;
  for (; mask; mask >>= 1) n += mask & 1;
  return n;
}
uint8_t channel(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  uint32_t c = (v & mask) >> shiftOf(mask);
  int bits = bitsOf(mask);
  if (bits >= 8) return static_cast<uint8_t>(c >> (bits - 8));
  return static_cast<uint8_t>((c * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
}

}  // namespace

bool decodeBmp(std::span<const uint8_t> file, DecodedImage* out) {
  if (file.size() < 26 || file[0] != 'B' || file[1] != 'M') return false;
  uint32_t dataOffset = le32(file, 10);
  uint32_t headerSize = le32(file, 14);
  int32_t width = 0, height = 0;
  int bpp = 0;
  uint32_t compression = 0, colorsUsed = 0;
  size_t paletteAt = 14 + headerSize;
  int paletteEntrySize = 4;
  uint32_t rMask = 0, gMask = 0, bMask = 0;
  if (headerSize == 12) {
    width = le16(file, 18);
    height = static_cast<int16_t>(le16(file, 20));
    bpp = le16(file, 24);
    paletteEntrySize = 3;
  } else if (headerSize >= 40) {
    width = static_cast<int32_t>(le32(file, 18));
    height = static_cast<int32_t>(le32(file, 22));
    bpp = le16(file, 28);
    compression = le32(file, 30);
    colorsUsed = le32(file, 46);
    if (compression == 3) {
      rMask = le32(file, 54);
      gMask = le32(file, 58);
      bMask = le32(file, 62);
      if (headerSize == 40) paletteAt += 12;
    }
  } else {
    return false;
  }
  bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (compression != 0 && compression != 1 && compression != 2 && compression != 3) return false;
  if (bpp == 16 && compression != 3) {
    rMask = 0x7C00;
    gMask = 0x03E0;
    bMask = 0x001F;
  }
  if (bpp == 32 && compression != 3) {
    rMask = 0xFF0000;
    gMask = 0xFF00;
    bMask = 0xFF;
  }
  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    uint32_t n = colorsUsed ? std::min<uint32_t>(colorsUsed, 256) : (1u << bpp);
    for (uint32_t i = 0; i < n; ++i) {
      size_t at = paletteAt + i * paletteEntrySize;
      if (at + 3 > file.size()) break;
      palette.push_back((file[at + 2] << 16) | (file[at + 1] << 8) | file[at]);
    }
    palette.resize(1u << bpp, 0);
  }
  out->width = width;
  out->height = height;
  out->pixels.assign(static_cast<size_t>(width) * height, 0);
  auto put = [&](int x, int row, uint32_t v) {
    if (x < 0 || x >= width || row < 0 || row >= height) return;
    int y = topDown ? row : height - 1 - row;
    out->pixels[static_cast<size_t>(y) * width + x] = v;
  };
  if (dataOffset >= file.size()) return true;
  std::span<const uint8_t> data = file.subspan(dataOffset);
  if (compression == 1 || compression == 2) {
    // RLE8 (1) and RLE4 (2): rows from the bottom.
    int x = 0, row = 0;
    size_t i = 0;
    while (i + 1 < data.size() && row < height) {
      uint8_t count = data[i], value = data[i + 1];
      i += 2;
      if (count > 0) {
        for (int k = 0; k < count; ++k, ++x) {
          uint8_t idx = compression == 1 ? value : ((k & 1) ? (value & 0x0F) : (value >> 4));
          put(x, row, palette[idx]);
        }
      } else if (value == 0) {
        x = 0;
        ++row;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (i + 1 >= data.size()) break;
        x += data[i];
        row += data[i + 1];
        i += 2;
      } else {
        int n = value;
        size_t bytes = compression == 1 ? n : (n + 1) / 2;
        for (int k = 0; k < n && i + (compression == 1 ? k : k / 2) < data.size(); ++k, ++x) {
          uint8_t b = data[i + (compression == 1 ? k : k / 2)];
          uint8_t idx = compression == 1 ? b : ((k & 1) ? (b & 0x0F) : (b >> 4));
          put(x, row, palette[idx]);
        }
        i += (bytes + 1) & ~size_t{1};
      }
    }
    return true;
  }
  size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  for (int row = 0; row < height; ++row) {
    size_t at = row * stride;
    if (at + stride > data.size()) break;
    const uint8_t* p = data.data() + at;
    for (int x = 0; x < width; ++x) {
      uint32_t v = 0;
      switch (bpp) {
        case 1:
          v = palette[(p[x / 8] >> (7 - x % 8)) & 1];
          break;
        case 4:
          v = palette[(p[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F];
          break;
        case 8:
          v = palette[p[x]];
          break;
        case 16: {
          uint32_t raw = p[x * 2] | (p[x * 2 + 1] << 8);
          v = (channel(raw, rMask) << 16) | (channel(raw, gMask) << 8) | channel(raw, bMask);
          break;
        }
        case 24:
          v = (p[x * 3 + 2] << 16) | (p[x * 3 + 1] << 8) | p[x * 3];
          break;
        case 32: {
          uint32_t raw;
          std::memcpy(&raw, p + x * 4, 4);
          v = (channel(raw, rMask) << 16) | (channel(raw, gMask) << 8) | channel(raw, bMask);
          break;
        }
      }
      put(x, row, v);
    }
  }
  return true;
}

}  // namespace winsys
