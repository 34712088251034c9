// BMP and DIB pictures (also .RLE files, which are run-length BMPs): Windows and OS/2 headers,
// with or without the 14-byte file header, 1/2/4/8/16/24/32 bits per pixel, RLE4, RLE8 and
// OS/2 RLE24, bit fields, bottom-up and top-down rows. Missing rows at the end of a truncated
// file stay black. Rows go to the sink as they are decoded (from the top for top-down files).
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/pictures/byte_reader.h"
#include "platform/pictures/picture_decoder.h"
#include "platform/pictures/picture_rows.h"

namespace {

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_ALPHABITFIELDS = 6;
constexpr uint32_t Os2Rle24 = 4;

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;

  explicit Channel(uint32_t m = 0) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    const int bits = std::bit_width(mask >> shift);
    max = (uint64_t{1} << bits) - 1;
  }
  uint32_t scale(uint32_t pixel) const {
    if (max == 0) return 0;
    const uint64_t value = (pixel & mask) >> shift;
    return static_cast<uint32_t>((value * 255 + max / 2) / max);
  }
};

struct BmpHeader {
  int64_t width = 0;
  int64_t height = 0;
  bool topDown = false;
  int bitsPerPixel = 0;
  uint32_t compression = BI_RGB;
  bool os2 = false;
  uint32_t colorsUsed = 0;
  std::array<uint32_t, 3> masks{};
  bool hasMasks = false;
  uint32_t alphaMask = 0;  // 32-bit pictures only; 0: no alpha.
};

class BmpDecoder {
 public:
  BmpDecoder(std::span<const uint8_t> bytes, PixelSink& sink) : bytes_(bytes), sink_(sink) {}

  bool decode() {
    size_t base = 0;
    if (bytes_.size() >= 2 && bytes_[0] == 'B' && bytes_[1] == 'A') base = 14;  // OS/2 array.
    ByteReader r(bytes_, base);
    const bool fileHeader = r.u8() == 'B' && r.u8() == 'M';
    size_t headerPos = 0;
    uint32_t dataOffset = 0;
    if (fileHeader) {
      r.seek(base + 10);
      dataOffset = r.u32();
      headerPos = base + 14;
    } else if (base != 0) {
      return false;
    }
    r.seek(headerPos);
    const uint32_t headerSize = r.u32();
    BmpHeader h;
    if (headerSize == 12) {
      h.width = r.u16();
      h.height = r.u16();
      r.u16();  // planes
      h.bitsPerPixel = r.u16();
      h.os2 = true;
    } else if (headerSize >= 16 && headerSize <= 4096) {
      h.width = r.s32();
      const int32_t height = r.s32();
      r.u16();  // planes
      h.bitsPerPixel = r.u16();
      if (headerSize >= 20) h.compression = r.u32();
      if (headerSize >= 36) {
        r.seek(headerPos + 32);
        h.colorsUsed = r.u32();
      }
      if (headerSize >= 52) {
        r.seek(headerPos + 40);
        for (uint32_t& m : h.masks) m = r.u32();
        h.hasMasks = true;
        if (headerSize >= 56) h.alphaMask = r.u32();
      }
      h.os2 = headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
              headerSize != 124;
      if (height == INT32_MIN) return false;
      h.topDown = height < 0;
      h.height = height < 0 ? -int64_t{height} : height;
    } else {
      return false;
    }
    if (r.overrun()) return false;
    if (h.os2 && h.compression == BI_BITFIELDS) return false;  // OS/2 Huffman 1D.
    if (!h.os2 && h.compression == Os2Rle24) return false;     // Windows embedded JPEG.

    size_t palettePos = headerPos + headerSize;
    if (!h.os2 && (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS) &&
        !h.hasMasks) {
      r.seek(palettePos);
      for (uint32_t& m : h.masks) m = r.u32();
      h.hasMasks = true;
      if (h.compression == BI_ALPHABITFIELDS) h.alphaMask = r.u32();
      palettePos += h.compression == BI_ALPHABITFIELDS ? 16 : 12;
    }

    const int bpp = h.bitsPerPixel;
    switch (h.compression) {
      case BI_RGB:
        if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
          return false;
        break;
      case BI_RLE8:
        if (bpp != 8) return false;
        break;
      case BI_RLE4:
        if (bpp != 4) return false;
        break;
      case Os2Rle24:
        if (bpp != 24) return false;  // Only OS/2 headers get here with 4.
        break;
      case BI_BITFIELDS:
      case BI_ALPHABITFIELDS:
        if (bpp != 16 && bpp != 32) return false;
        break;
      default:
        return false;
    }
    if (!ownSizeAccepted(h.width, h.height)) return false;
    width_ = static_cast<int>(h.width);
    height_ = static_cast<int>(h.height);
    topDown_ = h.topDown;
    // The colour table: 3-byte entries after a 12-byte header, 4-byte ones otherwise.
    const size_t entrySize = headerSize == 12 ? 3 : 4;
    size_t paletteCount = 0;
    // The header's data offset is impossible when it points before the colour table, or into
    // the table of a paletted picture while the whole table and the pixels after it fit the
    // file, or at a place that leaves the table too short for the pixels read from there (at
    // the table's start: no colour at all): the pixels are then taken from after the table,
    // as other readers do. An offset into the table that the file's pixels allow says the
    // table is shorter than declared.
    bool offsetImpossible = fileHeader && dataOffset != 0 && dataOffset < palettePos;
    if (bpp <= 8) {
      paletteCount = size_t{1} << bpp;
      if (h.colorsUsed != 0 && h.colorsUsed < paletteCount) paletteCount = h.colorsUsed;
      const size_t tableEnd = palettePos + paletteCount * entrySize;
      const bool uncompressed = h.compression == BI_RGB;
      const uint64_t pixelBytes = uint64_t{rowBytes(bpp)} * static_cast<uint64_t>(height_);
      if (fileHeader && dataOffset >= palettePos && dataOffset < tableEnd) {
        const size_t entries = (dataOffset - palettePos) / entrySize;
        offsetImpossible = (uncompressed && tableEnd + pixelBytes <= bytes_.size()) ||
                           largestIndexAt(dataOffset, bpp, h.compression) >= int64_t(entries);
      }
      if (fileHeader && dataOffset > palettePos && !offsetImpossible) {
        paletteCount = std::min(paletteCount, (dataOffset - palettePos) / entrySize);
      }
    } else if (h.colorsUsed != 0 && !fileHeader) {
      palettePos += std::min<size_t>(h.colorsUsed, 256) * entrySize;  // Unused table.
    }
    r.seek(palettePos);
    for (size_t i = 0; i < paletteCount; ++i) {
      const uint32_t b = r.u8(), g = r.u8(), rr = r.u8();
      if (entrySize == 4) r.u8();
      if (r.overrun()) break;
      palette_[i] = rr << 16 | g << 8 | b;
    }
    size_t dataPos = palettePos + paletteCount * entrySize;
    if (fileHeader && dataOffset != 0 && !offsetImpossible) dataPos = dataOffset;
    if (dataPos >= bytes_.size()) return false;

    if (h.compression == BI_RLE8 || h.compression == BI_RLE4 || h.compression == Os2Rle24) {
      return decodeRle(dataPos, h.compression == BI_RLE8 ? 8 : (h.compression == BI_RLE4 ? 4 : 24));
    }
    if (bpp >= 16) {
      if (!h.hasMasks) {
        h.masks = bpp == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                            : std::array<uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
      }
      if (bpp == 16) h.masks = {h.masks[0] & 0xFFFF, h.masks[1] & 0xFFFF, h.masks[2] & 0xFFFF};
    }
    // The fourth byte of plain 32-bit pixels is alpha where writers use it.
    if (bpp == 32 && h.compression == BI_RGB) h.alphaMask = 0xFF000000;
    if (bpp != 32) h.alphaMask = 0;
    return decodeRows(dataPos, bpp, h.masks, h.alphaMask);
  }

 private:
  // The bytes of one row of uncompressed pixels, padded to 4.
  uint32_t rowBytes(int bpp) const {
    return static_cast<uint32_t>((int64_t{width_} * bpp + 31) / 32 * 4);
  }
  // The picture's row of a row in file order.
  int pictureRow(int64_t fileRow) const {
    return static_cast<int>(topDown_ ? fileRow : height_ - 1 - fileRow);
  }
  bool beginRows() {
    rows_.emplace(sink_, width_, height_, sink_.wantedSize(width_, height_),
                  topDown_ ? RowOrder::TopDown : RowOrder::BottomUp);
    return rows_->begin();
  }

  // The colour index of pixel x of an uncompressed row of 1, 2, 4 or 8 bits.
  static int indexAt(const uint8_t* row, int x, int bpp) {
    const int perByte = 8 / bpp;
    return (row[x / perByte] >> (8 - bpp * (x % perByte + 1))) & ((1 << bpp) - 1);
  }

  // The largest colour index the pixels stored from `dataPos` use (1 to 8 bits, uncompressed
  // or RLE); -1 when they hold none.
  int64_t largestIndexAt(size_t dataPos, int bpp, uint32_t compression) const {
    int largest = -1;
    if (compression == BI_RGB) {
      const size_t stride = rowBytes(bpp);
      for (int64_t y = 0; y < height_ && largest < (1 << bpp) - 1; ++y) {
        const size_t start = dataPos + static_cast<size_t>(y) * stride;
        if (start >= bytes_.size()) break;
        const int64_t available = static_cast<int64_t>(bytes_.size() - start);
        const int pixels = static_cast<int>(std::min<int64_t>(width_, available * 8 / bpp));
        for (int x = 0; x < pixels; ++x) {
          largest = std::max(largest, indexAt(bytes_.data() + start, x, bpp));
        }
      }
      return largest;
    }
    if (compression != BI_RLE8 && compression != BI_RLE4) return largest;
    walkRle(dataPos, compression == BI_RLE8 ? 8 : 4, [&](RleStep step, uint32_t value) {
      if (step == RleStep::Pixel) largest = std::max(largest, static_cast<int>(value));
      return largest < (1 << bpp) - 1;
    });
    return largest;
  }

  // Rows of uncompressed pixels; 32-bit ones have their alpha (by `alphaMask`) composited as
  // finishAlpha says, which a first pass over the alpha values decides.
  bool decodeRows(size_t dataPos, int bpp, const std::array<uint32_t, 3>& masks,
                  uint32_t alphaMask) {
    const size_t stride = rowBytes(bpp);
    std::vector<uint8_t> row(stride);
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(alphaMask);
    const bool plain32 =
        bpp == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
    // Row y of the file into `row`, zeros past the end of the data; false past the end.
    auto readRow = [&](int y) {
      const size_t start = dataPos + static_cast<size_t>(y) * stride;
      if (start >= bytes_.size()) return false;
      const size_t available = std::min(stride, bytes_.size() - start);
      std::memcpy(row.data(), bytes_.data() + start, available);
      std::fill(row.begin() + available, row.end(), 0);
      return true;
    };
    bool composite = alphaMask != 0 && sink_.compositesAlpha();
    if (composite) {
      bool used = false;
      for (int y = 0; y < height_ && !used && readRow(y); ++y) {
        const uint8_t* p = row.data();
        for (int x = 0; x < width_ && !used; ++x) {
          used = alpha.scale(p[4 * x] | p[4 * x + 1] << 8 | p[4 * x + 2] << 16 |
                             static_cast<uint32_t>(p[4 * x + 3]) << 24) != 0;
        }
      }
      composite = used;
    }
    if (!beginRows()) return false;
    for (int y = 0; y < height_ && readRow(y); ++y) {
      uint32_t* out = rows_->row(pictureRow(y));
      const uint8_t* p = row.data();
      switch (bpp) {
        case 1:
        case 2:
        case 4:
        case 8:
          for (int x = 0; x < width_; ++x) out[x] = palette_[indexAt(p, x, bpp)];
          break;
        case 16:
          for (int x = 0; x < width_; ++x) {
            const uint32_t v = p[2 * x] | (p[2 * x + 1] << 8);
            out[x] = red.scale(v) << 16 | green.scale(v) << 8 | blue.scale(v);
          }
          break;
        case 24:
          for (int x = 0; x < width_; ++x) {
            out[x] = uint32_t{p[3 * x + 2]} << 16 | p[3 * x + 1] << 8 | p[3 * x];
          }
          break;
        case 32:
          for (int x = 0; x < width_; ++x) {
            const uint32_t v = p[4 * x] | p[4 * x + 1] << 8 | p[4 * x + 2] << 16 |
                               static_cast<uint32_t>(p[4 * x + 3]) << 24;
            out[x] = alpha.scale(v) << 24 |
                     (plain32 ? (v & 0xFFFFFF)
                              : (red.scale(v) << 16 | green.scale(v) << 8 | blue.scale(v)));
          }
          if (alphaMask != 0) finishAlpha(out, static_cast<size_t>(width_), composite);
          break;
      }
    }
    rows_->finish();
    return true;
  }

  // What the run-length data says, step by step.
  enum class RleStep {
    Pixel,      // The next pixel: a colour index (RLE4, RLE8) or a colour (RLE24).
    EndOfLine,  // To the start of the next row.
    Delta,      // Right by the low 8 bits of the value and up by the next 8.
  };
  // RLE8, RLE4 and RLE24 share one escape scheme: a zero count byte starts end-of-line (0),
  // end-of-picture (1), a position delta (2) or a literal run padded to 16 bits. Calls
  // visit(step, value) for each step up to the end of the picture or of the data, or until
  // it returns false.
  template <typename Visit>
  void walkRle(size_t dataPos, int kind, Visit&& visit) const {
    ByteReader r(bytes_, dataPos);
    auto color24 = [&] {
      const uint32_t b = r.u8(), g = r.u8(), rr = r.u8();
      return rr << 16 | g << 8 | b;
    };
    for (;;) {
      const int count = r.u8();
      if (r.overrun()) return;
      if (count > 0) {
        if (kind == 24) {
          const uint32_t c = color24();
          if (r.overrun()) return;
          for (int i = 0; i < count; ++i)
            if (!visit(RleStep::Pixel, c)) return;
        } else {
          const uint32_t value = r.u8();
          if (r.overrun()) return;
          for (int i = 0; i < count; ++i) {
            if (!visit(RleStep::Pixel,
                       kind == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 15))) {
              return;
            }
          }
        }
        continue;
      }
      const int escape = r.u8();
      if (r.overrun() || escape == 1) return;
      if (escape == 0) {
        if (!visit(RleStep::EndOfLine, 0)) return;
      } else if (escape == 2) {
        const uint32_t dx = r.u8(), dy = r.u8();
        if (r.overrun()) return;
        if (!visit(RleStep::Delta, dx | dy << 8)) return;
      } else {
        size_t used = 0;
        if (kind == 24) {
          for (int i = 0; i < escape; ++i) {
            const uint32_t c = color24();
            if (r.overrun()) return;
            if (!visit(RleStep::Pixel, c)) return;
          }
          used = size_t(escape) * 3;
        } else if (kind == 8) {
          for (int i = 0; i < escape; ++i) {
            const uint32_t value = r.u8();
            if (r.overrun()) return;
            if (!visit(RleStep::Pixel, value)) return;
          }
          used = escape;
        } else {
          uint32_t value = 0;
          for (int i = 0; i < escape; ++i) {
            if (i % 2 == 0) value = r.u8();
            if (r.overrun()) return;
            if (!visit(RleStep::Pixel, i % 2 == 0 ? value >> 4 : value & 15)) return;
          }
          used = (size_t(escape) + 1) / 2;
        }
        if (used % 2 != 0) r.u8();
        if (r.overrun()) return;
      }
    }
  }

  // The run-length picture; each row goes to the sink once the data moves past it, with the
  // columns it wrote, so that rows it skips (deltas, early ends of lines) cost nothing.
  bool decodeRle(size_t dataPos, int kind) {
    if (!beginRows()) return false;
    int64_t x = 0, y = 0;
    uint32_t* out = nullptr;
    int64_t from = 0, to = 0;  // The columns written in the current row.
    auto endRow = [&] {
      if (out != nullptr) rows_->setWrittenColumns(static_cast<int>(from), static_cast<int>(to));
      out = nullptr;
    };
    walkRle(dataPos, kind, [&](RleStep step, uint32_t value) {
      switch (step) {
        case RleStep::Pixel:
          if (x < width_) {
            if (out == nullptr) {
              out = rows_->row(pictureRow(y));
              from = to = x;
            }
            out[x] = kind == 24 ? value : palette_[value];
            to = x + 1;
          }
          ++x;
          break;
        case RleStep::EndOfLine:
          endRow();
          x = 0;
          ++y;
          break;
        case RleStep::Delta:
          x += value & 0xFF;
          if ((value >> 8) != 0) {
            endRow();
            y += value >> 8;
          }
          break;
      }
      return y < height_;
    });
    endRow();
    rows_->finish();
    return true;
  }

  std::span<const uint8_t> bytes_;
  PixelSink& sink_;
  std::array<uint32_t, 256> palette_{};
  int width_ = 0;
  int height_ = 0;
  bool topDown_ = false;
  std::optional<PictureRows> rows_;
};

}  // namespace

bool decodeBmp(std::span<const uint8_t> bytes, PixelSink& sink) {
  return BmpDecoder(bytes, sink).decode();
}
