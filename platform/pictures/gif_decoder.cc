// GIF 87a and 89a pictures: the first frame of the file, interlaced or not, placed on the
// logical screen (black where no image covers it; the image alone when the screen is beyond the
// size limits). The first frame is the first image and the blocks that complete it: each
// following block is drawn onto it while the block before has no delay (no graphic-control
// block, or one whose delay is 0), unless it covers the whole picture without a transparent
// colour, which makes it the next frame of an animation rather than a part of the first (the
// "many colours" files build one picture from many blocks of 256 colours each, and a zero-delay
// background is completed by the blocks after it). Transparent pixels show what lies under
// them: black, the viewer's background, or an earlier block. A file whose logical screen is
// given but that holds no image, or only empty ones, shows its background colour. LZW minimum
// code sizes up to 11 are read, as some encoders write them. Lines missing in a truncated file
// stay black.
//
// The blocks of the frame are first listed, then drawn row by row from the top: each block
// that covers a row gives its next line from an LZW reader of its own (an interlaced block one
// reader a pass), so that the rows go to the sink as they are made and memory stays a few lines
// and readers however large the picture says it is.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/pictures/byte_reader.h"
#include "platform/pictures/picture_decoder.h"
#include "platform/pictures/picture_rows.h"

namespace {

constexpr int MaxCodeBits = 12;
constexpr int MaxMinimumCodeSize = 11;
// Image blocks composed into the first frame, and the pixels decoded for it, at most.
constexpr int MaxComposedImages = 4096;
constexpr int64_t MaxComposedPixels = int64_t{256} << 20;
// The LZW readers that may be live at once (about 80 KB each): a frame whose blocks would need
// more for one row ends before the block that needs them.
constexpr int MaxLiveReaders = 96;

using Palette = std::array<uint32_t, 256>;

Palette readColourTable(ByteReader& r, int count) {
  Palette palette{};
  for (int i = 0; i < count; ++i) {
    const uint32_t red = r.u8(), green = r.u8(), blue = r.u8();
    palette[i] = red << 16 | green << 8 | blue;
  }
  return palette;
}

// Skips data sub-blocks from the reader's position; the reader ends after the block terminator
// (or at the end of a truncated file).
void skipSubBlocks(ByteReader& r) {
  for (;;) {
    const size_t length = r.u8();
    if (r.overrun() || length == 0) return;
    r.skip(length);
  }
}

// The first `limit` bytes of the data sub-blocks from the reader's position, joined; the reader
// ends after the block terminator.
std::vector<uint8_t> readSubBlocks(ByteReader& r, std::span<const uint8_t> bytes, size_t limit) {
  std::vector<uint8_t> data;
  for (;;) {
    const size_t length = r.u8();
    if (r.overrun() || length == 0) break;
    const size_t at = r.position();
    const size_t take = std::min({length, r.remaining(), limit - data.size()});
    data.insert(data.end(), bytes.begin() + at, bytes.begin() + at + take);
    r.skip(length);
    if (r.overrun()) break;
  }
  return data;
}

// The bytes of data sub-blocks in place, one after another, from the first length byte.
class SubBlockBytes {
 public:
  SubBlockBytes(std::span<const uint8_t> bytes, size_t at) : bytes_(bytes), at_(at) {}
  // The next byte; false at the block terminator or the end of the file.
  bool next(uint8_t* byte) {
    if (left_ == 0) {
      if (ended_ || at_ >= bytes_.size() || bytes_[at_] == 0) {
        ended_ = true;
        return false;
      }
      left_ = bytes_[at_++];
    }
    if (at_ >= bytes_.size()) {
      ended_ = true;
      return false;
    }
    --left_;
    *byte = bytes_[at_++];
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_;
  size_t left_ = 0;
  bool ended_ = false;
};

// The LZW stream of one image, decoded on demand, so that memory stays a line however large
// the image says it is. The indexes decoded last are kept (History of them): a code's string
// lies there where it was last decoded (or, for a new code, where the code before it was
// decoded, followed by the next one's first index), and is copied from there rather than
// followed through the table index by index; only a string no longer kept is.
class LzwReader {
 public:
  LzwReader(SubBlockBytes data, int minimumCodeSize)
      : data_(data),
        minimumCodeSize_(minimumCodeSize),
        broken_(minimumCodeSize < 1 || minimumCodeSize > MaxMinimumCodeSize) {
    if (broken_) return;
    clear_ = 1 << minimumCodeSize;
    for (int i = 0; i < clear_; ++i) {
      suffix_[i] = static_cast<uint16_t>(i);
      length_[i] = 1;
    }
    reset();
  }

  // Writes up to `count` indexes to `out` (none when out is nullptr: they are skipped); returns
  // how many. Fewer than asked: the stream ended or broke.
  size_t read(uint16_t* out, size_t count) {
    size_t written = 0;
    while (written < count) {
      if (delivered_ < total_) {
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(total_ - delivered_, count - written));
        if (out != nullptr) {
          for (size_t i = 0; i < n; ++i) out[written + i] = history_[(delivered_ + i) & Mask];
        }
        delivered_ += n;
        written += n;
        continue;
      }
      if (broken_ || !decodeCode()) break;
    }
    return written;
  }

 private:
  void reset() {
    codeBits_ = minimumCodeSize_ + 1;
    next_ = clear_ + 2;
    previous_ = -1;
  }

  // Appends the string of `code` (in the table) to the history.
  void appendString(int code) {
    const uint32_t length = length_[code];
    const uint64_t from = at_[code];
    if (code >= clear_ && total_ - from + length <= History) {
      // Copied forward from where it lies, which may run into what is written (a string that
      // ends with its own first index).
      for (uint32_t i = 0; i < length; ++i) {
        history_[(total_ + i) & Mask] = history_[(from + i) & Mask];
      }
    } else {
      int string = code;
      for (uint32_t i = length; i > 1; --i) {
        history_[(total_ + i - 1) & Mask] = suffix_[string];
        string = prefix_[string];
      }
      history_[total_ & Mask] = static_cast<uint16_t>(string);
    }
    total_ += length;
  }

  // Decodes the next code's string into the history; false at the end of the stream.
  bool decodeCode() {
    for (;;) {
      while (bitCount_ < codeBits_) {
        uint8_t byte = 0;
        if (!data_.next(&byte)) break;
        bitBuffer_ |= uint32_t{byte} << bitCount_;
        bitCount_ += 8;
      }
      if (bitCount_ < codeBits_) return fail();
      const int code = static_cast<int>(bitBuffer_ & ((1u << codeBits_) - 1));
      bitBuffer_ >>= codeBits_;
      bitCount_ -= codeBits_;
      if (code == clear_) {
        reset();
        continue;
      }
      if (code == clear_ + 1) return fail();
      if (previous_ < 0 && code >= clear_) return fail();  // A run starts with an index.
      if (previous_ >= 0 && (code > next_ || (code == next_ && next_ >= TableSize))) {
        return fail();
      }
      const uint64_t start = total_;
      if (previous_ >= 0 && code == next_) {
        // The previous code's string and its own first index: where the previous string was
        // decoded, one index longer.
        length_[code] = static_cast<uint16_t>(length_[previous_] + 1);
        at_[code] = previousStart_;
        prefix_[code] = static_cast<uint16_t>(previous_);
        suffix_[code] = history_[previousStart_ & Mask];
        appendString(code);
        ++next_;
        if (next_ == (1 << codeBits_) && codeBits_ < MaxCodeBits) ++codeBits_;
      } else {
        appendString(code);
        if (previous_ >= 0 && next_ < TableSize) {
          // The previous string and this one's first index.
          prefix_[next_] = static_cast<uint16_t>(previous_);
          suffix_[next_] = history_[start & Mask];
          length_[next_] = static_cast<uint16_t>(length_[previous_] + 1);
          at_[next_] = previousStart_;
          ++next_;
          if (next_ == (1 << codeBits_) && codeBits_ < MaxCodeBits) ++codeBits_;
        }
      }
      at_[code] = start;
      previous_ = code;
      previousStart_ = start;
      return true;
    }
  }
  bool fail() {
    broken_ = true;
    return false;
  }

  static constexpr int TableSize = 1 << MaxCodeBits;
  // Twice the longest string, so that a string copied within the history never overwrites
  // itself before it is read.
  static constexpr uint64_t History = 2 * TableSize;
  static constexpr uint64_t Mask = History - 1;
  SubBlockBytes data_;
  const int minimumCodeSize_;
  bool broken_;
  int clear_ = 0;
  std::array<uint16_t, TableSize> prefix_{};
  std::array<uint16_t, TableSize> suffix_{};  // Each code's last index.
  std::array<uint16_t, TableSize> length_{};  // The length of each code's string.
  std::array<uint64_t, TableSize> at_{};      // Where its string was decoded last.
  std::array<uint16_t, History> history_{};
  uint64_t total_ = 0;      // The indexes decoded,
  uint64_t delivered_ = 0;  // and those of them read.
  int codeBits_ = 0;
  int next_ = 0;
  int previous_ = -1;
  uint64_t previousStart_ = 0;
  uint32_t bitBuffer_ = 0;
  int bitCount_ = 0;
};

// The interlace passes: their first rows and steps.
constexpr int PassStart[] = {0, 4, 2, 1};
constexpr int PassStep[] = {8, 8, 4, 2};

int passOf(int64_t row) { return row % 8 == 0 ? 0 : row % 8 == 4 ? 1 : row % 2 == 0 ? 2 : 3; }

// The rows of a pass in an image of `height` rows.
int64_t passRows(int pass, int64_t height) {
  return height > PassStart[pass] ? (height - PassStart[pass] + PassStep[pass] - 1) / PassStep[pass]
                                  : 0;
}

// One image block of the first frame, as listed from the file.
struct Block {
  int64_t left = 0, top = 0, width = 0, height = 0;  // On the picture.
  bool interlaced = false;
  size_t colourTable = 0;  // Where its own colour table starts; 0 for the global one.
  int colourCount = 0;
  int transparent = -1;
  int minimumCodeSize = 0;
  size_t data = 0;  // Its first sub-block.
};

// A block being drawn: its colours, and a reader a pass, made when its first row is reached.
struct LiveBlock {
  const Block* block = nullptr;
  Palette palette{};
  std::unique_ptr<LzwReader> readers[4];
  bool ended = false;  // Its data ended: its remaining rows draw nothing.
};

struct Screen {
  int64_t width = 0, height = 0;
  bool accepted = false;
  Palette palette{};
  bool hasPalette = false;
  int background = 0;
};

// The blocks of the first frame, and the picture's size; false when there is no image to show.
bool listFirstFrame(std::span<const uint8_t> bytes, ByteReader& r, Screen& screen,
                    std::vector<Block>* blocks, int64_t* width, int64_t* height) {
  bool noDelay = true;  // The block before the next one, if any, has no delay.
  int transparent = -1;
  int delay = 0;
  int64_t decodedPixels = 0;
  bool absurdScreen = false;
  std::vector<int64_t> rowsEnding;  // The rows where each listed block's rows end.
  int images = 0;
  while (noDelay && r.remaining() > 0 && images < MaxComposedImages) {
    const uint8_t introducer = r.u8();
    if (introducer == 0x3B) break;  // Trailer.
    if (introducer == 0x21) {
      const uint8_t label = r.u8();
      if (label == 0xF9) {
        const std::vector<uint8_t> block = readSubBlocks(r, bytes, 4);
        if (block.size() >= 4) {
          transparent = (block[0] & 1) != 0 ? block[3] : -1;
          delay = block[1] | block[2] << 8;
        }
      } else {
        skipSubBlocks(r);
      }
      continue;
    }
    if (introducer != 0x2C) break;  // Not a block: the rest of the file cannot be followed.
    Block b;
    b.left = r.u16();
    b.top = r.u16();
    b.width = r.u16();
    b.height = r.u16();
    const uint8_t flags = r.u8();
    b.interlaced = (flags & 0x40) != 0;
    if ((flags & 0x80) != 0) {
      b.colourTable = r.position();
      b.colourCount = 2 << (flags & 7);
      r.skip(static_cast<size_t>(b.colourCount) * 3);
    }
    b.minimumCodeSize = r.u8();
    if (r.overrun()) break;
    b.data = r.position();
    skipSubBlocks(r);
    b.transparent = transparent;
    const bool hadNoDelay = delay == 0;
    transparent = -1;
    delay = 0;
    ++images;
    if (b.width == 0 || b.height == 0) {  // An empty image draws nothing.
      noDelay = hadNoDelay;
      continue;
    }
    if (!ownSizeAccepted(b.width, b.height)) break;
    if (blocks->empty()) {
      *width = screen.width > 0 ? screen.width : b.left + b.width;
      *height = screen.height > 0 ? screen.height : b.top + b.height;
      if (!pictureSizeAccepted(*width, *height)) {
        // A logical screen beyond the limits: the image alone, and later blocks on it.
        *width = b.width;
        *height = b.height;
        absurdScreen = true;
      }
    } else if (b.transparent < 0 && b.width >= *width && b.height >= *height &&
               (absurdScreen || (b.left == 0 && b.top == 0))) {
      break;  // The next frame of an animation.
    }
    if (absurdScreen) b.left = b.top = 0;
    decodedPixels += b.width * b.height;
    if (decodedPixels > MaxComposedPixels) break;
    // The readers live at once on any row, counted over the blocks so far.
    const int64_t top = b.top, bottom = std::min(b.top + b.height, *height);
    int live = b.interlaced ? 4 : 1;
    for (size_t k = 0; k < blocks->size(); ++k) {
      const Block& other = (*blocks)[k];
      if (other.top < bottom && rowsEnding[k] > top) live += other.interlaced ? 4 : 1;
    }
    if (live > MaxLiveReaders) break;
    blocks->push_back(b);
    rowsEnding.push_back(b.top + b.height);
    noDelay = hadNoDelay;
  }
  return !blocks->empty();
}

// Draws the blocks row by row into `rows`.
void drawFrame(std::span<const uint8_t> bytes, const Screen& screen,
               const std::vector<Block>& blocks, PictureRows& rows) {
  const int64_t width = rows.width(), height = rows.height();
  // The blocks in the order their first rows come; each is drawn in its file order.
  std::vector<size_t> byTop(blocks.size());
  for (size_t k = 0; k < blocks.size(); ++k) byTop[k] = k;
  std::stable_sort(byTop.begin(), byTop.end(),
                   [&](size_t a, size_t b) { return blocks[a].top < blocks[b].top; });
  std::vector<LiveBlock> live;  // In file order.
  std::vector<uint16_t> line;
  size_t started = 0;
  int64_t y = byTop.empty() ? height : std::max<int64_t>(0, blocks[byTop[0]].top);
  while (y < height && (started < byTop.size() || !live.empty())) {
    // Starts the blocks whose first row this is.
    while (started < byTop.size() && blocks[byTop[started]].top <= y) {
      const Block& b = blocks[byTop[started++]];
      LiveBlock block;
      block.block = &b;
      if (b.colourCount > 0) {
        ByteReader table(bytes, b.colourTable);
        block.palette = readColourTable(table, b.colourCount);
      } else {
        block.palette = screen.palette;
      }
      const auto at =
          std::lower_bound(live.begin(), live.end(), &b,
                           [](const LiveBlock& l, const Block* p) { return l.block < p; });
      live.insert(at, std::move(block));
    }
    int64_t from = width, to = 0;
    uint32_t* out = nullptr;
    for (LiveBlock& l : live) {
      const Block& b = *l.block;
      const int64_t row = y - b.top;
      if (l.ended || row < 0 || row >= b.height) continue;
      const int pass = b.interlaced ? passOf(row) : 0;
      std::unique_ptr<LzwReader>& reader = l.readers[pass];
      if (reader == nullptr) {
        reader = std::make_unique<LzwReader>(SubBlockBytes(bytes, b.data), b.minimumCodeSize);
        // A pass's reader starts after the rows of the passes before it.
        int64_t skip = 0;
        for (int p = 0; p < pass; ++p) skip += passRows(p, b.height) * b.width;
        if (skip > 0 && reader->read(nullptr, static_cast<size_t>(skip)) < uint64_t(skip)) {
          l.ended = true;
          continue;
        }
      }
      line.resize(static_cast<size_t>(b.width));
      const size_t decoded = reader->read(line.data(), line.size());
      if (decoded < line.size()) l.ended = true;
      const int64_t begin = std::max<int64_t>(0, b.left);
      const int64_t end = std::min<int64_t>(width, b.left + static_cast<int64_t>(decoded));
      if (begin >= end) continue;
      if (out == nullptr) out = rows.row(static_cast<int>(y));
      from = std::min(from, begin);
      to = std::max(to, end);
      const uint16_t* index = line.data() + (begin - b.left);
      if (b.transparent < 0) {
        for (int64_t x = begin; x < end; ++x, ++index)
          out[x] = *index < 256 ? l.palette[*index] : 0;
      } else {
        for (int64_t x = begin; x < end; ++x, ++index) {
          if (*index != b.transparent) out[x] = *index < 256 ? l.palette[*index] : 0;
        }
      }
    }
    if (out != nullptr) rows.setWrittenColumns(static_cast<int>(from), static_cast<int>(to));
    // Blocks whose rows are done are dropped.
    std::erase_if(live, [y](const LiveBlock& l) {
      return l.ended || y + 1 >= l.block->top + l.block->height;
    });
    ++y;
    // Rows that no block covers are skipped.
    if (live.empty() && started < byTop.size()) y = std::max(y, blocks[byTop[started]].top);
  }
}

}  // namespace

bool decodeGif(std::span<const uint8_t> bytes, PixelSink& sink) {
  ByteReader r(bytes);
  if (bytes.size() < 13 || std::memcmp(bytes.data(), "GIF8", 4) != 0 ||
      (bytes[4] != '7' && bytes[4] != '9') || bytes[5] != 'a') {
    return false;
  }
  r.seek(6);
  Screen screen;
  screen.width = r.u16();
  screen.height = r.u16();
  const uint8_t flags = r.u8();
  screen.background = r.u8();
  r.u8();  // Aspect ratio.
  if ((flags & 0x80) != 0) {
    screen.palette = readColourTable(r, 2 << (flags & 7));
    screen.hasPalette = true;
  } else {
    for (uint32_t i = 0; i < 256; ++i) screen.palette[i] = i * 0x010101;
  }
  if (r.overrun()) return false;
  screen.accepted = ownSizeAccepted(screen.width, screen.height);

  std::vector<Block> blocks;
  int64_t width = 0, height = 0;
  if (listFirstFrame(bytes, r, screen, &blocks, &width, &height)) {
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    PictureRows rows(sink, w, h, sink.wantedSize(w, h), RowOrder::TopDown);
    if (!rows.begin()) return false;
    drawFrame(bytes, screen, blocks, rows);
    rows.finish();
    return true;
  }
  // No image to show: a given logical screen shows its background colour.
  if (!screen.accepted) return false;
  const int w = static_cast<int>(screen.width), h = static_cast<int>(screen.height);
  PictureRows rows(sink, w, h, sink.wantedSize(w, h), RowOrder::TopDown);
  if (!rows.begin()) return false;
  rows.fill(screen.hasPalette ? screen.palette[screen.background] : 0);
  rows.finish();
  return true;
}
