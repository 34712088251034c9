// The parallel reduced JPEG decoder. The entropy-coded data is first freed of its stuffed zero
// bytes; then, on T threads, in four rounds:
//  1. each thread decodes its T-th of the bits from a guessed start (a block start, the first
//     block of an MCU) and notes where each block it decoded began;
//  2. each thread goes on past its end into the next share until it reaches a block start that
//     the next thread noted too: from there both paths are the same, and since the first path
//     starts at the real start, every path is right from its meeting point on;
//  3. each thread decodes, from the meeting point before its share to the next one, the
//     coefficients it needs into the averages of its blocks, with DC values counted from 0;
//  4. the DC sums of the shares before are added, and the pixels are made (and averaged down
//     to the wanted size), a band of rows each.
// With restart markers the threads share out whole segments instead, which start at known
// places with the DC predictions at zero. Anything unexpected (a code that is not in a table,
// a path that does not meet the next one, restart markers out of their order) gives NotHandled
// before any row is written, and libjpeg then decodes the picture as usual.
//
// Every read of the data is bounded: a block is decoded with plain 64-bit reads only when it
// starts far enough (MaximumBlockBits) before the end of its segment, and otherwise with reads
// that give zero bits from the segment's end on, which is what libjpeg's decoder feeds itself
// where the data ends. As in libjpeg, the MCU in which a segment's data runs out is finished
// on those zeros, and its later MCUs up to the next restart marker (or all, without restart
// markers) stay grey.
#include "platform/pictures/jpeg_parallel_decoder.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/pictures/picture_rows.h"
#include "platform/pictures/work_threads.h"

namespace {

constexpr unsigned MaximumThreads = 16;
// The decoder's own storage (the notes of the blocks and the planes of averages) stays below
// this; larger pictures go to libjpeg, which needs far less.
constexpr uint64_t MaximumWorkBytes = 160ull << 20;
// The most bits one block takes: a DC code and its value (16 + 15) and 63 AC codes with theirs.
constexpr uint64_t MaximumBlockBits = 31 + 63 * 31;
// Zero bytes after the data, so that a 64-bit read at any bit before the end stays inside.
constexpr size_t Padding = 16;

constexpr std::array<uint8_t, 64> NaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A Huffman table: codes of up to FastBits bits by one look-up, longer ones by length.
struct HuffmanTable {
  static constexpr int FastBits = 9;
  std::array<uint16_t, 1 << FastBits> fast{};  // length << 8 | symbol; 0 for longer codes.
  std::array<int32_t, 17> maxCode{};           // The largest code of each length, or -1.
  std::array<int32_t, 17> valueOffset{};       // Index in values of a code of each length.
  std::array<uint8_t, 256> values{};

  // From libjpeg's table, which it has checked (at most 256 codes, none of all ones).
  void build(const JHUFF_TBL& table) {
    std::copy(std::begin(table.huffval), std::end(table.huffval), values.begin());
    fast.fill(0);
    int32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
      valueOffset[length] = k - code;
      const int count = table.bits[length];
      for (int i = 0; i < count && k < 256; ++i, ++code, ++k) {
        if (length <= FastBits && code < (1 << length)) {
          const int shift = FastBits - length;
          for (int fill = 0; fill < (1 << shift); ++fill) {
            fast[(code << shift) | fill] = static_cast<uint16_t>(length << 8 | values[k]);
          }
        }
      }
      maxCode[length] = count > 0 ? code - 1 : -1;
      code <<= 1;
    }
  }

  // The symbol at the top of `bits` and its length; an invalid code gives length 0.
  inline uint32_t decode(uint64_t bits, int* length) const {
    const uint16_t entry = fast[bits >> (64 - FastBits)];
    if (entry != 0) {
      *length = entry >> 8;
      return entry & 0xFF;
    }
    for (int n = FastBits + 1; n <= 16; ++n) {
      const int32_t code = static_cast<int32_t>(bits >> (64 - n));
      if (code <= maxCode[n]) {
        *length = n;
        return values[static_cast<size_t>(code + valueOffset[n]) & 0xFF];
      }
    }
    *length = 0;
    return 0;
  }
};

// An AC table with the coefficients whose code and value bits fit in FastBits taken whole by
// one look-up: their length (0 for the others), the zeros before them, their value. An
// end-of-block code has run EndOfBlock; 16 zeros (ZRL) are 15 zeros and a zero.
struct AcTable {
  static constexpr int FastBits = 10;
  static constexpr uint8_t EndOfBlock = 0xFF;
  struct Entry {
    uint8_t length = 0;
    uint8_t run = 0;
    int16_t value = 0;
  };
  HuffmanTable codes;
  std::array<Entry, 1 << FastBits> fast{};

  void build(const JHUFF_TBL& table) {
    codes.build(table);
    for (uint32_t prefix = 0; prefix < fast.size(); ++prefix) {
      const uint64_t bits = uint64_t{prefix} << (64 - FastBits);
      int length = 0;
      const uint32_t symbol = codes.decode(bits, &length);
      if (length == 0 || length > FastBits) continue;
      const int run = static_cast<int>(symbol >> 4), size = static_cast<int>(symbol & 15);
      Entry& e = fast[prefix];
      if (size == 0) {
        e.length = static_cast<uint8_t>(length);
        e.run = run == 15 ? 15 : EndOfBlock;
        continue;
      }
      if (length + size > FastBits) continue;
      const int raw = static_cast<int>((bits << length) >> (64 - size));
      e.length = static_cast<uint8_t>(length + size);
      e.run = static_cast<uint8_t>(run);
      e.value = static_cast<int16_t>(raw < (1 << (size - 1)) ? raw - (1 << size) + 1 : raw);
    }
  }
};

struct ScanComponent {
  int h = 1, v = 1;                    // Blocks in an MCU across and down.
  int dcTable = 0, acTable = 0;        // Indexes into Picture::dc and ac.
  std::array<uint16_t, 64> quant{};    // In zigzag order.
  int blocksWide = 0, blocksHigh = 0;  // Of the coded data, padding blocks included.
};

struct Picture {
  int width = 0, height = 0;
  std::vector<ScanComponent> components;  // In the scan's order.
  std::vector<HuffmanTable> dc;
  std::vector<AcTable> ac;
  int mcusWide = 0, mcusHigh = 0, blocksPerMcu = 0, hMax = 1, vMax = 1;
  // MCUs between restart markers (0: none). With them, the data is in segments that each start
  // on a byte with the DC predictions at zero, so the threads need not guess where to start.
  uint64_t restartInterval = 0;
  // The entropy-coded bits, unstuffed (and without the restart markers), then Padding zero
  // bytes.
  std::unique_ptr<uint8_t[]> data;
  uint64_t bits = 0;                    // Without the padding.
  std::vector<uint64_t> segmentStarts;  // With restart markers: the bit where each segment starts,
  std::vector<uint8_t> segmentMarkers;  // and the marker before it (none before the first).
  uint8_t endMarker = 0xD9;             // The marker that ends the data (EOI at the file's end).
};

// The threads for `bytes` of entropy-coded data, at least bytesPerThread for each.
unsigned threadsFor(uint64_t bytes, size_t bytesPerThread) {
  return workThreads(bytes, bytesPerThread, MaximumThreads);
}

// What a 0xFF in the entropy-coded data starts, as libjpeg reads it: any more 0xFF bytes are
// fill, then a zero makes the whole run one data byte 0xFF (StuffedZero), and any other byte is
// a marker: a restart marker (when the picture has them; removed, and a segment starts after
// it) or the end of the data.
enum class AfterFF { StuffedZero, Restart, End };
struct FFRun {
  AfterFF kind;
  const uint8_t* next;  // Just after the run and the byte that ends it.
  uint8_t marker;       // That byte, for a marker; 0xD9 at the end of the file.
};
FFRun afterFF(const uint8_t* ff, const uint8_t* end, bool restarts) {
  const uint8_t* p = ff + 1;
  while (p < end && *p == 0xFF) ++p;
  if (p >= end) return {AfterFF::End, end, 0xD9};
  if (*p == 0) return {AfterFF::StuffedZero, p + 1, 0};
  if (restarts && *p >= 0xD0 && *p <= 0xD7) return {AfterFF::Restart, p + 1, *p};
  return {AfterFF::End, ff, *p};
}

// The entropy-coded data from `begin`, up to the first marker that is not a restart marker,
// without the zero bytes stuffed after each 0xFF and without the restart markers, into
// picture->data, and where each segment starts; in shares on the decoder's threads: first
// each share copies its part to where it lies in the file (less is kept than read, so no share
// reaches the next one's place) and finds whether it holds the end, then the first thread moves
// the parts together. No share starts inside a run of 0xFF bytes or right after one, so that
// no run is split.
class Unstuffer {
 public:
  Unstuffer(const uint8_t* begin, const uint8_t* end, unsigned shares, bool restarts)
      : begin_(begin),
        end_(end),
        restarts_(restarts),
        from_(shares + 1),
        kept_(shares),
        ended_(shares, false),
        endMarker_(shares, 0xD9),
        segments_(shares),
        markers_(shares) {
    for (unsigned i = 0; i <= shares; ++i) {
      const uint8_t* at = begin + (end - begin) * i / shares;
      while (i > 0 && at < end && at[-1] == 0xFF) ++at;
      from_[i] = i == shares ? end : i == 0 ? at : std::max(at, from_[i - 1]);
    }
  }
  // The storage, had before the threads start; false when it cannot be.
  bool allocate(Picture* picture) {
    picture->data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(end_ - begin_) + Padding]);
    return picture->data != nullptr;
  }
  // Share i's part, to its place.
  void part(unsigned i, Picture* picture) {
    uint8_t* const base = picture->data.get() + (from_[i] - begin_);
    uint8_t* o = base;
    const uint8_t* p = from_[i];
    const uint8_t* stop = from_[i + 1];
    while (p < stop) {
      const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, stop - p));
      const uint8_t* until = ff == nullptr ? stop : ff;
      std::memcpy(o, p, static_cast<size_t>(until - p));
      o += until - p;
      if (ff == nullptr) break;
      const FFRun run = afterFF(ff, end_, restarts_);
      if (run.kind == AfterFF::End) {
        ended_[i] = true;
        endMarker_[i] = run.marker;
        break;
      }
      if (run.kind == AfterFF::StuffedZero) {
        *o++ = 0xFF;
      } else {
        segments_[i].push_back(static_cast<uint64_t>(o - base) * 8);
        markers_[i].push_back(run.marker);
      }
      p = run.next;
    }
    kept_[i] = static_cast<size_t>(o - base);
  }
  // After every part: the parts up to the end moved together, with their segments.
  void join(Picture* picture) {
    uint8_t* out = picture->data.get();
    size_t size = 0;
    picture->segmentStarts.assign(1, 0);
    picture->segmentMarkers.assign(1, 0);
    for (size_t i = 0; i < kept_.size(); ++i) {
      std::memmove(out + size, out + (from_[i] - begin_), kept_[i]);
      for (size_t k = 0; k < segments_[i].size(); ++k) {
        picture->segmentStarts.push_back(uint64_t{size} * 8 + segments_[i][k]);
        picture->segmentMarkers.push_back(markers_[i][k]);
      }
      size += kept_[i];
      if (ended_[i]) {
        picture->endMarker = endMarker_[i];
        break;
      }
    }
    std::memset(out + size, 0, Padding);
    picture->bits = uint64_t{size} * 8;
  }

 private:
  const uint8_t* begin_;
  const uint8_t* end_;
  bool restarts_;
  std::vector<const uint8_t*> from_;  // Where each share starts in the file.
  std::vector<size_t> kept_;          // The bytes each share kept,
  std::vector<bool> ended_;           // whether it holds the end, and the marker there;
  std::vector<uint8_t> endMarker_;
  std::vector<std::vector<uint64_t>> segments_;  // the segments that start in it (in bits of
  std::vector<std::vector<uint8_t>> markers_;    // its part) and their markers.
};

// The MCUs of the picture.
uint64_t mcuCount(const Picture& picture) {
  return uint64_t{static_cast<uint32_t>(picture.mcusWide)} *
         static_cast<uint32_t>(picture.mcusHigh);
}

// The restart segments the picture has.
uint64_t segmentCount(const Picture& picture) {
  return (mcuCount(picture) + picture.restartInterval - 1) / picture.restartInterval;
}

// The picture as libjpeg read its headers; nothing for anything but a baseline grey or YCbCr
// picture with one interleaved scan (or a scan of its one component).
std::optional<Picture> describe(const jpeg_decompress_struct& cinfo,
                                std::span<const uint8_t> bytes) {
  if (cinfo.progressive_mode || cinfo.arith_code || cinfo.data_precision != 8 ||
      cinfo.comps_in_scan != cinfo.num_components ||
      !((cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE) ||
        (cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr)) ||
      cinfo.src == nullptr || cinfo.src->next_input_byte < bytes.data() ||
      cinfo.src->next_input_byte > bytes.data() + bytes.size()) {
    return std::nullopt;
  }
  Picture picture;
  picture.width = static_cast<int>(cinfo.image_width);
  picture.height = static_cast<int>(cinfo.image_height);
  picture.mcusWide = static_cast<int>(cinfo.MCUs_per_row);
  picture.mcusHigh = static_cast<int>(cinfo.MCU_rows_in_scan);
  picture.blocksPerMcu = cinfo.blocks_in_MCU;
  picture.restartInterval = cinfo.restart_interval;
  const bool single = cinfo.comps_in_scan == 1;
  for (int i = 0; i < cinfo.comps_in_scan; ++i) {
    const jpeg_component_info* c = cinfo.cur_comp_info[i];
    if (c == nullptr || c->quant_table == nullptr || c->dc_tbl_no < 0 ||
        c->dc_tbl_no >= NUM_HUFF_TBLS || c->ac_tbl_no < 0 || c->ac_tbl_no >= NUM_HUFF_TBLS ||
        cinfo.dc_huff_tbl_ptrs[c->dc_tbl_no] == nullptr ||
        cinfo.ac_huff_tbl_ptrs[c->ac_tbl_no] == nullptr) {
      return std::nullopt;
    }
    ScanComponent component;
    // A scan of one component is not interleaved: one block per MCU, over the picture.
    component.h = single ? 1 : c->h_samp_factor;
    component.v = single ? 1 : c->v_samp_factor;
    if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4) {
      return std::nullopt;
    }
    for (int k = 0; k < 64; ++k) component.quant[k] = c->quant_table->quantval[NaturalOrder[k]];
    component.dcTable = static_cast<int>(picture.dc.size());
    picture.dc.emplace_back().build(*cinfo.dc_huff_tbl_ptrs[c->dc_tbl_no]);
    component.acTable = static_cast<int>(picture.ac.size());
    picture.ac.emplace_back().build(*cinfo.ac_huff_tbl_ptrs[c->ac_tbl_no]);
    picture.hMax = std::max(picture.hMax, component.h);
    picture.vMax = std::max(picture.vMax, component.v);
    picture.components.push_back(component);
  }
  int blocks = 0;
  for (ScanComponent& c : picture.components) {
    if (picture.hMax % c.h != 0 || picture.vMax % c.v != 0) return std::nullopt;
    c.blocksWide = picture.mcusWide * c.h;
    c.blocksHigh = picture.mcusHigh * c.v;
    blocks += c.h * c.v;
  }
  if (blocks != picture.blocksPerMcu || picture.mcusWide <= 0 || picture.mcusHigh <= 0) {
    return std::nullopt;
  }
  return picture;
}

inline uint64_t peek(const uint8_t* data, uint64_t position) {
  uint64_t word;
  std::memcpy(&word, data + (position >> 3), 8);
  return __builtin_bswap64(word) << (position & 7);
}

// The 64 bits at `position`, zero from `limit` on (which the data holds in full, with
// Padding bytes after it).
inline uint64_t peekBefore(const uint8_t* data, uint64_t position, uint64_t limit) {
  if (position >= limit) return 0;
  const uint64_t word = peek(data, position);
  const uint64_t left = limit - position;
  return left >= 64 ? word : word & (~uint64_t{0} << (64 - left));
}

inline int extend(uint64_t bits, int size) {
  const int value = static_cast<int>(bits);
  return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

// What a block of one component contributes to its averages: for each zigzag position, the
// weight of the coefficient (dequantized) in each of the scale x scale averages.
struct BlockWeights {
  // Zero for the coefficients that add nothing to the averages, and for the positions past 63
  // that a run in corrupt data can reach (at most 63 + 15), so that every coefficient is added
  // without a test.
  alignas(16) std::array<std::array<float, 4>, 80> weight{};
  int dcQuant = 1;
};

BlockWeights weightsFor(const std::array<uint16_t, 64>& quant, int scale) {
  BlockWeights w;
  w.dcQuant = quant[0];
  if (scale == 1) return w;  // The mean of the block is the DC term alone.
  // The mean over one half of the block of the basis function u, times its factor; the other
  // half has the same for even u (which is then 0 unless u is 0) and its negative for odd u.
  double half[8];
  for (int u = 0; u < 8; ++u) {
    double sum = 0;
    for (int x = 0; x < 4; ++x) sum += std::cos((2 * x + 1) * u * M_PI / 16);
    half[u] = (u == 0 ? 1 / (2 * std::sqrt(2.0)) : 0.5) * sum / 4;
  }
  for (int k = 1; k < 64; ++k) {
    const int natural = NaturalOrder[k], v = natural / 8, u = natural % 8;
    if (std::abs(half[u]) < 1e-9 || std::abs(half[v]) < 1e-9) continue;
    for (int qy = 0; qy < 2; ++qy) {
      for (int qx = 0; qx < 2; ++qx) {
        const double sx = (qx == 1 && u % 2 == 1) ? -1 : 1;
        const double sy = (qy == 1 && v % 2 == 1) ? -1 : 1;
        // Averages are kept 8 times larger, so that the DC term adds DC x quant exactly.
        w.weight[k][qy * 2 + qx] = static_cast<float>(8 * half[u] * half[v] * sx * sy * quant[k]);
      }
    }
  }
  return w;
}

// The block at each place of an MCU: its component and its column and row in the MCU.
struct McuPlace {
  int component, column, row;
};

// Blocks of a share that follow each other in the picture: `count` of them from `first` on,
// whose values start at block `from` of the share's notes.
struct BlockRun {
  size_t from;
  uint64_t count;
  uint64_t first;
};

// What one thread decoded: for each block, where it started (in round 1 without restart
// markers: position << 4 | MCU place), and its scale x scale averages without the DC term
// followed by the sum of the DC differences of its component so far (`stride` values).
struct Share {
  std::vector<uint64_t> starts;
  std::vector<int32_t> values;
  std::vector<size_t> bad;   // The blocks with codes a correct picture does not have.
  std::vector<int64_t> dc;   // The sums of the DC differences, per component.
  uint64_t endPosition = 0;  // Where round 1 stopped, and at which MCU place.
  int endPlace = 0;
  size_t meetsNextAt = 0;      // Round 2: the index in the next share's starts where it met,
  size_t blocksToMeeting = 0;  // and this share's blocks up to there.
  uint64_t decoded = 0;        // Blocks decoded in rounds 1 and 2.
  bool gaveUp = false;         // Set when the path had too many bad blocks or spent the budget.
  std::vector<BlockRun> runs;  // With restart markers: the blocks decoded, by segment.
};

// Garbage decoded on a guessed path before it falls into step has codes that no table holds;
// more of them than this means the data is not a picture this decoder reads.
constexpr size_t MaximumBadBlocks = 4096;
// The paths take blocks from the shared budget (see Decoder::blocksLeft) this many at a time.
constexpr uint64_t BudgetStep = 1024;

struct Decoder {
  Picture& picture;
  int scale;
  size_t stride;
  std::vector<McuPlace> places;
  std::vector<BlockWeights> weights;
  // Per component, the averages (8 times the mean) of each block's scale x scale parts; zero
  // (grey) where no block is placed. Zeroed by calloc, which gets fresh pages from the system
  // for them without writing them (they are written once, by the threads, in round 3).
  struct Free {
    void operator()(int32_t* p) const { std::free(p); }
  };
  std::vector<std::unique_ptr<int32_t[], Free>> planes;
  std::vector<int> planeWidth;
  // The blocks all paths together may still decode: a little more than the picture has, since
  // correct paths overlap only where one runs on to meet the next. Paths through data that is
  // no picture could decode far more blocks than the picture has, each kept in memory.
  mutable std::atomic<int64_t> blocksLeft{0};

  // Counts a decoded block of `share`, taking a step of the budget every BudgetStep blocks;
  // false (and the share gives up) when the path has too many bad blocks or the budget is spent.
  bool goOn(Share& share) const {
    if (share.bad.size() > MaximumBadBlocks) share.gaveUp = true;
    if (++share.decoded % BudgetStep == 0 &&
        blocksLeft.fetch_sub(BudgetStep, std::memory_order_relaxed) < int64_t{BudgetStep}) {
      share.gaveUp = true;
    }
    return !share.gaveUp;
  }

  // Decodes one block from `position`, with the tables of `c`; returns where the next one
  // begins. Guessed paths read garbage, so every input goes somewhere; `bad` is set for
  // anything a correct picture does not have. The DC difference goes to `dc` and the weighted
  // AC terms to `sums`. Bounded: the bits from `limit` on read as zeros; otherwise the block
  // must start at least MaximumBlockBits before `limit`.
  template <int Scale, bool Bounded>
  inline uint64_t block(uint64_t position, uint64_t limit, const ScanComponent& c, int* dc,
                        float* sums, bool* bad) const {
    const uint8_t* data = picture.data.get();
    // The bits from `position` on, at the top of `bits`, of which `valid` are read from the
    // data; refilled whenever fewer are left than the next code and its value may take (31).
    uint64_t bits = 0;
    int valid = 0;
    auto refill = [&] {
      bits = Bounded ? peekBefore(data, position, limit) : peek(data, position);
      valid = 64 - static_cast<int>(position & 7);
    };
    auto consume = [&](int count) {
      bits <<= count;
      valid -= count;
      position += static_cast<uint64_t>(count);
    };
    refill();
    int length = 0;
    const uint32_t dcSize = picture.dc[c.dcTable].decode(bits, &length);
    if (length == 0) {
      *bad = true;
      length = 1;
    }
    consume(length);
    if (dcSize != 0) {
      const int size = dcSize > 15 ? 15 : static_cast<int>(dcSize);
      if (dcSize > 11) *bad = true;
      *dc = extend(bits >> (64 - size), size);
      consume(size);
    } else {
      *dc = 0;
    }
    const AcTable& acTable = picture.ac[c.acTable];
    [[maybe_unused]] const BlockWeights& w =
        weights[static_cast<size_t>(&c - picture.components.data())];
    for (int k = 1; k < 64;) {
      if (valid < 31) refill();
      const AcTable::Entry e = acTable.fast[bits >> (64 - AcTable::FastBits)];
      if (e.length != 0) {
        consume(e.length);
        if (e.run == AcTable::EndOfBlock) break;
        k += e.run;
        if constexpr (Scale == 2) {
          const float value = e.value;
          for (int q = 0; q < 4; ++q) sums[q] += value * w.weight[k][q];
        }
        ++k;
        if (k > 64) *bad = true;
        continue;
      }
      const uint32_t symbol = acTable.codes.decode(bits, &length);
      if (length == 0) {
        *bad = true;
        consume(1);
        break;
      }
      const int run = static_cast<int>(symbol >> 4), size = static_cast<int>(symbol & 15);
      if (size == 0) {
        consume(length);
        if (run != 15) break;
        k += 16;
        continue;
      }
      k += run;
      if constexpr (Scale == 2) {
        const float value = static_cast<float>(extend((bits << length) >> (64 - size), size));
        for (int q = 0; q < 4; ++q) sums[q] += value * w.weight[k][q];
      }
      consume(length + size);
      ++k;
      if (k > 64) *bad = true;
    }
    return position;
  }

  // Decodes the block at `position` with the tables of MCU place `place` into the end of
  // `share`, reading nothing at or past `limit` (zeros instead); returns where the next block
  // begins.
  inline uint64_t take(Share& share, uint64_t position, uint64_t limit, int place) const {
    const McuPlace& where = places[place];
    const ScanComponent& c = picture.components[where.component];
    int diff = 0;
    float sums[4] = {0, 0, 0, 0};
    bool bad = false;
    if (position + MaximumBlockBits <= limit) {
      position = scale == 1 ? block<1, false>(position, limit, c, &diff, sums, &bad)
                            : block<2, false>(position, limit, c, &diff, sums, &bad);
    } else {
      position = scale == 1 ? block<1, true>(position, limit, c, &diff, sums, &bad)
                            : block<2, true>(position, limit, c, &diff, sums, &bad);
    }
    const size_t n = share.values.size() / stride;
    if (bad) share.bad.push_back(n);
    int64_t& dc = share.dc[where.component];
    dc = std::clamp<int64_t>(dc + diff, -(1 << 30), 1 << 30);
    for (int q = 0; q < scale * scale; ++q) {
      const float sum = sums[q];
      share.values.push_back(
          static_cast<int32_t>(std::clamp(sum + (sum < 0 ? -0.5f : 0.5f), -1.0e9f, 1.0e9f)));
    }
    share.values.push_back(static_cast<int32_t>(dc));
    return position;
  }

  // Round 1: from bit `from`, a guessed block start of the MCU's first block, to the first
  // block start at or after `to`. The last share (`to` the end of the data) also finishes the
  // MCU in which the data ran out, on zero bits, as libjpeg does.
  void guess(Share& share, uint64_t from, uint64_t to, bool last) const {
    uint64_t position = from;
    int place = 0;
    while (position < to || (last && (place != 0 || position == picture.bits))) {
      share.starts.push_back(position << 4 | static_cast<uint64_t>(place));
      position = take(share, position, picture.bits, place);
      if (++place == picture.blocksPerMcu) place = 0;
      if (!goOn(share)) break;
    }
    share.endPosition = position;
    share.endPlace = place;
  }

  // Round 1 with restart markers: the segments [first, last) from their starts, which are
  // known, the DC sums starting at zero in each. A segment whose data ends early finishes the
  // MCU in which it did on zero bits, and its other MCUs stay grey, as do the segments the
  // data does not have.
  void segments(Share& share, uint64_t first, uint64_t last) const {
    const uint64_t mcus = mcuCount(picture);
    const uint64_t interval = picture.restartInterval;
    const uint64_t blocksPerMcu = static_cast<uint64_t>(picture.blocksPerMcu);
    for (uint64_t k = first; k < last && k < picture.segmentStarts.size(); ++k) {
      std::fill(share.dc.begin(), share.dc.end(), 0);
      uint64_t position = picture.segmentStarts[k];
      const uint64_t limit =
          k + 1 < picture.segmentStarts.size() ? picture.segmentStarts[k + 1] : picture.bits;
      const uint64_t count = std::min(interval, mcus - k * interval);
      const size_t from = share.values.size() / stride;
      uint64_t decoded = 0;
      while (decoded < count && position <= limit) {
        for (int place = 0; place < picture.blocksPerMcu; ++place) {
          position = take(share, position, limit, place);
          if (!goOn(share)) return;
        }
        ++decoded;
      }
      share.runs.push_back({from, decoded * blocksPerMcu, k * interval * blocksPerMcu});
    }
  }

  // Round 2: goes on from the end of round 1 until a block start of `next`; false when the
  // paths do not meet within it.
  bool meet(Share& share, const std::vector<uint64_t>& next) const {
    uint64_t position = share.endPosition;
    int place = share.endPlace;
    size_t j = 0;
    for (;;) {
      while (j < next.size() && (next[j] >> 4) < position) ++j;
      if (j == next.size() || share.gaveUp) return false;
      if (next[j] == (position << 4 | static_cast<uint64_t>(place))) {
        share.meetsNextAt = j;
        share.blocksToMeeting = share.values.size() / stride;
        return true;
      }
      position = take(share, position, picture.bits, place);
      if (++place == picture.blocksPerMcu) place = 0;
      goOn(share);
    }
  }

  // Round 3: the blocks [from, from + count) of `share`, which are the blocks from `first` on
  // of the picture, into the planes; `dc` is added to the share's DC sums. The DC coefficient
  // is kept in 16 bits, as libjpeg keeps it.
  void place(const Share& share, size_t from, uint64_t count, uint64_t first,
             const std::vector<int64_t>& dc) {
    const uint64_t blocksPerMcu = static_cast<uint64_t>(picture.blocksPerMcu);
    for (uint64_t k = 0; k < count; ++k) {
      const uint64_t b = first + k;
      const uint64_t mcu = b / blocksPerMcu;
      const McuPlace& where = places[b % blocksPerMcu];
      const ScanComponent& c = picture.components[where.component];
      const int32_t* value = share.values.data() + (from + k) * stride;
      const int16_t coefficient = static_cast<int16_t>(dc[where.component] + value[stride - 1]);
      const int64_t base = int64_t{coefficient} * weights[where.component].dcQuant;
      const int column = static_cast<int>(mcu % picture.mcusWide) * c.h + where.column;
      const int row = static_cast<int>(mcu / picture.mcusWide) * c.v + where.row;
      const int width = planeWidth[where.component];
      int32_t* out = planes[where.component].get() + static_cast<size_t>(row) * scale * width +
                     static_cast<size_t>(column) * scale;
      for (int qy = 0; qy < scale; ++qy) {
        for (int qx = 0; qx < scale; ++qx) {
          out[static_cast<size_t>(qy) * width + qx] = static_cast<int32_t>(
              std::clamp<int64_t>(base + value[qy * scale + qx], -(1 << 30), 1 << 30));
        }
      }
    }
  }

  // Round 4: row y of the picture, width pixels, into `out`.
  void makeRow(int y, int width, uint32_t* out) const {
    // A sample from 8 times its value less 128, as libjpeg's range limit after its IDCT maps
    // it (which wraps far out of range values round, as corrupt data gives them).
    auto sample = [](int32_t value) {
      const uint32_t i = static_cast<uint32_t>((value + 4) >> 3) & 1023;
      return static_cast<int>(i < 128 ? i + 128 : i < 384 ? 255 : i < 896 ? 0 : i - 896);
    };
    const size_t count = picture.components.size();
    const int32_t* rows[3] = {};
    int step[3] = {1, 1, 1};
    for (size_t c = 0; c < count; ++c) {
      const ScanComponent& component = picture.components[c];
      const int row = y * component.v / picture.vMax;
      rows[c] = planes[c].get() + static_cast<size_t>(row) * planeWidth[c];
      step[c] = picture.hMax / component.h;
    }
    if (count == 1) {
      for (int x = 0; x < width; ++x) {
        const uint32_t g = static_cast<uint32_t>(sample(rows[0][x]));
        out[x] = g << 16 | g << 8 | g;
      }
      return;
    }
    for (int x = 0; x < width; ++x) {
      // YCbCr to RGB as JFIF defines it, in 16-bit fixed point, as libjpeg rounds it.
      const int luma = sample(rows[0][x / step[0]]) << 16;
      const int cb = sample(rows[1][x / step[1]]) - 128;
      const int cr = sample(rows[2][x / step[2]]) - 128;
      const int r = (luma + 91881 * cr + 32768) >> 16;
      const int g = (luma - 22554 * cb - 46802 * cr + 32768) >> 16;
      const int b = (luma + 116130 * cb + 32768) >> 16;
      out[x] = static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 |
               static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 |
               static_cast<uint32_t>(std::clamp(b, 0, 255));
    }
  }
};

}  // namespace

ParallelJpegResult decodeJpegScanInParallel(const jpeg_decompress_struct& cinfo,
                                            std::span<const uint8_t> bytes, int scale,
                                            PictureRows& rows, size_t bytesPerThread) {
  if (scale != 1 && scale != 2) return ParallelJpegResult::NotHandled;
  std::optional<Picture> described = describe(cinfo, bytes);
  if (!described) return ParallelJpegResult::NotHandled;
  Picture& picture = *described;
  const int width = static_cast<int>((int64_t{picture.width} * scale + 7) / 8);
  const int height = static_cast<int>((int64_t{picture.height} * scale + 7) / 8);
  if (rows.width() != width || rows.height() != height) return ParallelJpegResult::NotHandled;
  const uint8_t* scan = cinfo.src->next_input_byte;
  const uint8_t* end = bytes.data() + bytes.size();
  if (threadsFor(static_cast<uint64_t>(end - scan), bytesPerThread) < 2) {
    return ParallelJpegResult::NotHandled;
  }
  const uint64_t totalBlocks = mcuCount(picture) * static_cast<uint64_t>(picture.blocksPerMcu);
  const size_t stride = static_cast<size_t>(scale * scale + 1);
  // The planes, and the notes of the blocks (a start and the values of each, with a quarter
  // more for the paths' overlap): at most as many blocks as the picture has, and as the data
  // can hold (each block takes two bits at least, besides the MCUs that its segments' ends
  // finish on zeros).
  uint64_t work = 0;
  for (const ScanComponent& c : picture.components) {
    work += uint64_t{4} * c.blocksWide * c.blocksHigh * scale * scale;
  }
  const uint64_t dataBits = static_cast<uint64_t>(end - scan) * 8;
  const uint64_t notedBlocks = std::min(totalBlocks, dataBits / 2) * 5 / 4 + 64 * BudgetStep;
  work += notedBlocks * (8 + 4 * stride);
  if (work > MaximumWorkBytes) return ParallelJpegResult::NotHandled;

  // With restart markers, the threads share out whole segments.
  const bool restarts = picture.restartInterval > 0;
  const unsigned threads = static_cast<unsigned>(
      std::min<uint64_t>(threadsFor(static_cast<uint64_t>(end - scan), bytesPerThread),
                         restarts ? segmentCount(picture) : MaximumThreads));
  if (threads < 2) return ParallelJpegResult::NotHandled;
  Unstuffer unstuffer(scan, end, threads, restarts);
  if (!unstuffer.allocate(&picture)) return ParallelJpegResult::NotHandled;
  // The restart markers must come in their order, as libjpeg reads them otherwise. Where the
  // data lacks segments, the marker that ended it must be one libjpeg stops at.
  auto markersInOrder = [&] {
    const uint64_t expected = segmentCount(picture);
    for (uint64_t k = 1; k < std::min<uint64_t>(expected, picture.segmentStarts.size()); ++k) {
      if (picture.segmentMarkers[k] != 0xD0 + ((k - 1) & 7)) return false;
    }
    return picture.segmentStarts.size() >= expected || picture.endMarker >= 0xC0;
  };

  Decoder decoder{picture, scale, stride, {}, {}, {}, {}};
  decoder.blocksLeft = static_cast<int64_t>(notedBlocks);
  for (size_t c = 0; c < picture.components.size(); ++c) {
    const ScanComponent& component = picture.components[c];
    for (int row = 0; row < component.v; ++row) {
      for (int column = 0; column < component.h; ++column) {
        decoder.places.push_back({static_cast<int>(c), column, row});
      }
    }
    decoder.weights.push_back(weightsFor(component.quant, scale));
    decoder.planeWidth.push_back(component.blocksWide * scale);
  }
  decoder.planes.resize(picture.components.size());

  std::vector<Share> shares(threads);
  // Per share: the index of its first block on the right path, how many it gives, the first
  // of them in the picture, and what to add to its DC sums.
  std::vector<size_t> from(threads, 0);
  std::vector<uint64_t> count(threads, 0), first(threads, 0);
  std::vector<std::vector<int64_t>> dcBefore(threads,
                                             std::vector<int64_t>(picture.components.size(), 0));
  ParallelJpegResult result = ParallelJpegResult::Decoded;

  // Checks where the paths met and works out the shares of round 3; false when anything does
  // not fit a correct picture.
  auto plan = [&]() {
    if (restarts) {
      // Every share decoded whole segments from their starts, each run of blocks in its place
      // with nothing to add to its DC sums.
      for (const Share& share : shares) {
        if (!share.bad.empty() || share.gaveUp) return false;
      }
      return true;
    }
    const size_t blocksPerMcu = static_cast<size_t>(picture.blocksPerMcu);
    for (unsigned i = 0; i < threads; ++i) {
      const Share& share = shares[i];
      const size_t blocks = share.values.size() / stride;
      if (i + 1 < threads) {
        if (share.blocksToMeeting < from[i]) return false;
        count[i] = share.blocksToMeeting - from[i];
        from[i + 1] = share.meetsNextAt;
        first[i + 1] = first[i] + count[i];
        if (first[i + 1] > totalBlocks ||
            (shares[i + 1].starts[from[i + 1]] & 15) != first[i + 1] % blocksPerMcu) {
          return false;
        }
      } else {
        if (share.gaveUp || blocks < from[i]) return false;
        // Blocks the data does not reach stay grey.
        count[i] = std::min<uint64_t>(totalBlocks - first[i], blocks - from[i]);
      }
      for (size_t bad : share.bad) {
        if (bad >= from[i] && bad < from[i] + count[i]) return false;
      }
      if (i == 0) continue;
      // The DC sums of this share are counted from its guessed start; the right ones at its
      // first block on the right path are the previous share's at their meeting.
      const Share& previous = shares[i - 1];
      std::vector<int64_t> sumsBefore(picture.components.size(), 0);
      std::vector<bool> seen(picture.components.size(), false);
      for (size_t k = from[i]; k > 0 && k + blocksPerMcu > from[i]; --k) {
        const size_t component =
            static_cast<size_t>(decoder.places[share.starts[k - 1] & 15].component);
        if (seen[component]) continue;
        seen[component] = true;
        sumsBefore[component] = share.values[k * stride - 1];
      }
      for (size_t c = 0; c < picture.components.size(); ++c) {
        dcBefore[i][c] = dcBefore[i - 1][c] + previous.dc[c] - sumsBefore[c];
      }
    }
    return true;
  };

  std::atomic<bool> allMet = true;
  std::barrier sync(static_cast<std::ptrdiff_t>(threads));
  // The storage is had here, before the threads start: memory mapped while other threads take
  // page faults stalls them all on the process's memory map (faults alone do not).
  for (Share& share : shares) {
    share.dc.assign(picture.components.size(), 0);
    const uint64_t expected = notedBlocks / threads + 64;
    if (!restarts) share.starts.reserve(static_cast<size_t>(expected));
    share.values.reserve(static_cast<size_t>(expected * stride));
  }
  for (size_t c = 0; c < picture.components.size(); ++c) {
    const size_t values = static_cast<size_t>(picture.components[c].blocksWide) * scale *
                          picture.components[c].blocksHigh * scale;
    decoder.planes[c].reset(static_cast<int32_t*>(std::calloc(values, sizeof(int32_t))));
    if (decoder.planes[c] == nullptr) return ParallelJpegResult::NotHandled;
  }
  const bool ran = runOnThreads(threads, [&](unsigned i) {
    Share& share = shares[i];
    unstuffer.part(i, &picture);
    sync.arrive_and_wait();
    if (i == 0) {
      unstuffer.join(&picture);
      if (restarts && !markersInOrder()) result = ParallelJpegResult::NotHandled;
    }
    sync.arrive_and_wait();
    if (result != ParallelJpegResult::Decoded) return;
    if (restarts) {
      const uint64_t segments = segmentCount(picture);
      decoder.segments(share, segments * i / threads, segments * (i + 1) / threads);
    } else {
      decoder.guess(share, picture.bits * i / threads, picture.bits * (i + 1) / threads,
                    i + 1 == threads);
    }
    sync.arrive_and_wait();
    const bool met =
        restarts || i + 1 == threads ? !share.gaveUp : decoder.meet(share, shares[i + 1].starts);
    if (!met) allMet = false;
    sync.arrive_and_wait();
    if (i == 0 && (!allMet || !plan())) result = ParallelJpegResult::NotHandled;
    sync.arrive_and_wait();
    if (result != ParallelJpegResult::Decoded) return;
    if (restarts) {
      for (const BlockRun& run : share.runs) {
        decoder.place(share, run.from, run.count, run.first, dcBefore[i]);
      }
    } else {
      decoder.place(share, from[i], count[i], first[i], dcBefore[i]);
    }
    sync.arrive_and_wait();
    rows.makeBand(i, threads, [&](int y, uint32_t* out) { decoder.makeRow(y, width, out); });
  });
  // Without its threads nothing ran, and no row was written: libjpeg decodes.
  if (!ran || result != ParallelJpegResult::Decoded) return ParallelJpegResult::NotHandled;
  return ParallelJpegResult::Decoded;
}
