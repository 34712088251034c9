// The parallel reduced JPEG decoder. The entropy-coded data is first freed of its stuffed zero
// bytes; then, on T threads, in four rounds:
//  1. each thread decodes its T-th of the bits from a guessed start (a block start, the first
//     block of an MCU) and notes where each block it decoded began;
//  2. each thread goes on past its end into the next share until it reaches a block start that
//     the next thread noted too: from there both paths are the same, and since the first path
//     starts at the real start, every path is right from its meeting point on;
//  3. each thread decodes, from the meeting point before its share to the next one, the
//     coefficients it needs into the averages of its blocks, with DC values counted from 0;
//  4. the DC sums of the shares before are added, and the pixels are made, a band of rows each.
// Anything unexpected (a code that is not in a table, a path that does not meet the next one,
// data that ends early) gives NotHandled before the sink is asked for storage, and libjpeg then
// decodes the picture as usual.
#include "platform/pictures/jpeg_parallel_decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/pictures/work_threads.h"

namespace {

constexpr unsigned MaximumThreads = 16;
// The decoder's own storage (the block averages and the noted block starts) stays below this;
// larger pictures go to libjpeg.
constexpr uint64_t MaximumWorkBytes = 400ull << 20;
// Zero bytes after the data, so that reading 8 bytes at any bit of a block near the end stays
// inside the buffer (a block takes at most 64 codes of at most 32 bits).
constexpr size_t Padding = 512;

constexpr std::array<uint8_t, 64> NaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A Huffman table: codes of up to FastBits bits by one look-up, longer ones by length.
struct HuffmanTable {
  static constexpr int FastBits = 9;
  bool defined = false;
  std::array<uint16_t, 1 << FastBits> fast{};  // length << 8 | symbol; 0 for longer codes.
  std::array<int32_t, 17> maxCode{};           // The largest code of each length, or -1.
  std::array<int32_t, 17> valueOffset{};       // Index in values of a code of each length.
  std::array<uint8_t, 256> values{};

  bool build(const uint8_t* counts, const uint8_t* symbols, int total) {
    std::copy(symbols, symbols + total, values.begin());
    fast.fill(0);
    int32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
      valueOffset[length] = k - code;
      for (int i = 0; i < counts[length - 1]; ++i, ++code, ++k) {
        if (code >= (1 << length)) return false;
        if (length <= FastBits) {
          const int shift = FastBits - length;
          for (int fill = 0; fill < (1 << shift); ++fill) {
            fast[(code << shift) | fill] = static_cast<uint16_t>(length << 8 | values[k]);
          }
        }
      }
      maxCode[length] = counts[length - 1] > 0 ? code - 1 : -1;
      code <<= 1;
    }
    defined = true;
    return true;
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

  void build() {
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

struct FrameComponent {
  int id = 0, h = 1, v = 1, quantTable = 0;
  int dcTable = 0, acTable = 0;
  int blocksWide = 0, blocksHigh = 0;  // Of the coded data, padding blocks included.
};

struct Picture {
  int width = 0, height = 0;
  std::vector<FrameComponent> components;           // In the scan's order.
  std::array<std::array<uint16_t, 64>, 4> quant{};  // In zigzag order.
  std::array<bool, 4> quantDefined{};
  std::array<HuffmanTable, 4> dc;
  std::array<AcTable, 4> ac;
  int mcusWide = 0, mcusHigh = 0, blocksPerMcu = 0, hMax = 1, vMax = 1;
  // MCUs between restart markers (0: none). With them, the data is in segments that each start
  // on a byte with the DC predictions at zero, so the threads need not guess where to start.
  int restartInterval = 0;
  // The entropy-coded bits, unstuffed (and without the restart markers), then Padding zero
  // bytes.
  std::unique_ptr<uint8_t[]> data;
  uint64_t bits = 0;                    // Without the padding.
  std::vector<uint64_t> segmentStarts;  // With restart markers: the bit where each segment starts.
};

// The threads for `bytes` of entropy-coded data, at least bytesPerThread for each.
unsigned threadsFor(uint64_t bytes, size_t bytesPerThread) {
  return workThreads(bytes, bytesPerThread, MaximumThreads);
}

// What follows a 0xFF in the entropy-coded data: a stuffed zero (the 0xFF is data), a restart
// marker (when the picture has them; removed, and a segment starts after it), or the end.
enum class AfterFF { StuffedZero, Restart, End };
AfterFF afterFF(const uint8_t* ff, const uint8_t* end, bool restarts) {
  if (ff + 1 >= end) return AfterFF::End;
  if (ff[1] == 0) return AfterFF::StuffedZero;
  if (restarts && ff[1] >= 0xD0 && ff[1] <= 0xD7) return AfterFF::Restart;
  return AfterFF::End;
}

// The entropy-coded data from `begin`, up to the first marker that is not a restart marker,
// without the zero bytes stuffed after each 0xFF and without the restart markers, into
// picture->data, and where each segment starts; in shares on several threads: first each share
// counts the bytes it drops and finds whether it holds the end, then each copies its part to its
// place. No share starts right after a 0xFF, so that no pair is split. False when the threads
// could not be had.
bool unstuff(const uint8_t* begin, const uint8_t* end, size_t bytesPerThread, Picture* picture) {
  const bool restarts = picture->restartInterval > 0;
  const unsigned shares =
      std::max(1u, threadsFor(static_cast<uint64_t>(end - begin), bytesPerThread));
  std::vector<const uint8_t*> from(shares + 1);
  for (unsigned i = 0; i <= shares; ++i) {
    const uint8_t* at = begin + (end - begin) * i / shares;
    while (i > 0 && at < end && at[-1] == 0xFF) ++at;
    from[i] = i == shares ? end : i == 0 ? at : std::max(at, from[i - 1]);
  }
  std::vector<const uint8_t*> stop(shares);  // Where a share's data ends.
  std::vector<size_t> dropped(shares);
  const bool counted = runOnThreads(shares, [&](unsigned i) {
    const uint8_t* p = from[i];
    size_t count = 0;
    for (;;) {
      const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, from[i + 1] - p));
      if (ff == nullptr) {
        p = from[i + 1];
        break;
      }
      const AfterFF next = afterFF(ff, end, restarts);
      if (next == AfterFF::End) {
        p = ff;
        break;
      }
      count += next == AfterFF::StuffedZero ? 1 : 2;
      p = ff + 2;
    }
    stop[i] = p;
    dropped[i] = count;
  });
  if (!counted) return false;
  std::vector<size_t> to(shares + 1, 0);
  unsigned used = 0;
  while (used < shares) {
    to[used + 1] = to[used] + static_cast<size_t>(stop[used] - from[used]) - dropped[used];
    ++used;
    if (stop[used - 1] != from[used]) break;  // This share holds the marker.
  }
  const size_t size = to[used];
  picture->data.reset(new uint8_t[size + Padding]);
  uint8_t* out = picture->data.get();
  std::memset(out + size, 0, Padding);
  std::vector<std::vector<uint64_t>> segments(used);  // Per share, in bits of the output.
  const bool copied = runOnThreads(used, [&](unsigned i) {
    uint8_t* o = out + to[i];
    const uint8_t* p = from[i];
    while (p < stop[i]) {
      const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, stop[i] - p));
      const uint8_t* until = ff == nullptr ? stop[i] : ff;
      std::memcpy(o, p, static_cast<size_t>(until - p));
      o += until - p;
      if (ff == nullptr) break;
      if (afterFF(ff, end, restarts) == AfterFF::StuffedZero) {
        *o++ = 0xFF;
      } else {
        segments[i].push_back(static_cast<uint64_t>(o - out) * 8);
      }
      p = ff + 2;
    }
  });
  if (!copied) return false;
  picture->bits = uint64_t{size} * 8;
  picture->segmentStarts.assign(1, 0);
  for (const std::vector<uint64_t>& starts : segments) {
    picture->segmentStarts.insert(picture->segmentStarts.end(), starts.begin(), starts.end());
  }
  return true;
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Reads the markers up to the scan and the scan's data. Nothing for anything but a baseline
// grey or YCbCr picture with one interleaved scan.
std::optional<Picture> parse(std::span<const uint8_t> bytes, size_t bytesPerThread) {
  Picture picture;
  const uint8_t* p = bytes.data();
  const uint8_t* end = p + bytes.size();
  if (bytes.size() < 4 || p[0] != 0xFF || p[1] != 0xD8) return std::nullopt;
  p += 2;
  bool frame = false;
  for (;;) {
    if (end - p < 4 || p[0] != 0xFF) return std::nullopt;
    const uint8_t marker = p[1];
    if (marker == 0xFF) {
      ++p;
      continue;
    }
    const size_t length = be16(p + 2);
    if (length < 2 || static_cast<size_t>(end - p - 2) < length) return std::nullopt;
    const uint8_t* s = p + 4;
    const uint8_t* segmentEnd = p + 2 + length;
    p = segmentEnd;
    if (marker == 0xC0 || marker == 0xC1) {
      if (frame || length < 8 || s[0] != 8) return std::nullopt;
      picture.height = be16(s + 1);
      picture.width = be16(s + 3);
      const int count = s[5];
      if ((count != 1 && count != 3) || length != 8u + 3u * count) return std::nullopt;
      for (int c = 0; c < count; ++c) {
        FrameComponent component;
        component.id = s[6 + 3 * c];
        component.h = s[7 + 3 * c] >> 4;
        component.v = s[7 + 3 * c] & 15;
        component.quantTable = s[8 + 3 * c];
        if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4 ||
            component.quantTable > 3) {
          return std::nullopt;
        }
        picture.components.push_back(component);
      }
      frame = true;
    } else if (marker == 0xC4) {
      while (s < segmentEnd) {
        if (segmentEnd - s < 17) return std::nullopt;
        const int type = s[0] >> 4, slot = s[0] & 15;
        int total = 0;
        for (int i = 1; i <= 16; ++i) total += s[i];
        if (type > 1 || slot > 3 || total > 256 || segmentEnd - s < 17 + total) return std::nullopt;
        HuffmanTable& table = type == 0 ? picture.dc[slot] : picture.ac[slot].codes;
        if (!table.build(s + 1, s + 17, total)) return std::nullopt;
        if (type == 1) picture.ac[slot].build();
        s += 17 + total;
      }
    } else if (marker == 0xDB) {
      while (s < segmentEnd) {
        const int precision = s[0] >> 4, slot = s[0] & 15;
        const int size = precision == 0 ? 64 : 128;
        if (precision > 1 || slot > 3 || segmentEnd - s < 1 + size) return std::nullopt;
        for (int k = 0; k < 64; ++k) {
          picture.quant[slot][k] = precision == 0 ? s[1 + k] : be16(s + 1 + 2 * k);
        }
        picture.quantDefined[slot] = true;
        s += 1 + size;
      }
    } else if (marker == 0xDD) {
      if (length < 4) return std::nullopt;
      picture.restartInterval = be16(s);
    } else if (marker == 0xEE) {
      // An Adobe marker with transform 0 says the three components are RGB.
      if (length >= 14 && std::memcmp(s, "Adobe", 5) == 0 && s[11] == 0 &&
          picture.components.size() != 1) {
        return std::nullopt;
      }
    } else if (marker == 0xDA) {
      if (!frame || length < 6) return std::nullopt;
      const size_t count = s[0];
      if (count != picture.components.size() || length != 6 + 2 * count) return std::nullopt;
      std::vector<FrameComponent> ordered;
      for (size_t i = 0; i < count; ++i) {
        const int id = s[1 + 2 * i];
        auto found = std::find_if(picture.components.begin(), picture.components.end(),
                                  [id](const FrameComponent& c) { return c.id == id; });
        if (found == picture.components.end()) return std::nullopt;
        FrameComponent component = *found;
        component.dcTable = s[2 + 2 * i] >> 4;
        component.acTable = s[2 + 2 * i] & 15;
        if (component.dcTable > 3 || component.acTable > 3) return std::nullopt;
        ordered.push_back(component);
      }
      const uint8_t* tail = s + 1 + 2 * count;
      if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0) return std::nullopt;
      picture.components = ordered;
      break;
    } else if ((marker >= 0xC2 && marker <= 0xCF) || marker == 0xDC) {
      return std::nullopt;  // Progressive, lossless, arithmetic, hierarchical, DNL.
    }
  }
  if (picture.width == 0 || picture.height == 0) return std::nullopt;
  // RGB said by component names, as libjpeg reads them.
  if (picture.components.size() == 3 && picture.components[0].id == 'R' &&
      picture.components[1].id == 'G' && picture.components[2].id == 'B') {
    return std::nullopt;
  }
  for (const FrameComponent& c : picture.components) {
    picture.hMax = std::max(picture.hMax, c.h);
    picture.vMax = std::max(picture.vMax, c.v);
    if (!picture.quantDefined[c.quantTable] || !picture.dc[c.dcTable].defined ||
        !picture.ac[c.acTable].codes.defined) {
      return std::nullopt;
    }
  }
  if (picture.components.size() == 1) {
    // A scan of one component is not interleaved: one block per MCU, over the picture.
    FrameComponent& c = picture.components[0];
    c.h = c.v = 1;
    picture.hMax = picture.vMax = 1;
    picture.mcusWide = c.blocksWide = (picture.width + 7) / 8;
    picture.mcusHigh = c.blocksHigh = (picture.height + 7) / 8;
    picture.blocksPerMcu = 1;
  } else {
    picture.mcusWide = (picture.width + 8 * picture.hMax - 1) / (8 * picture.hMax);
    picture.mcusHigh = (picture.height + 8 * picture.vMax - 1) / (8 * picture.vMax);
    for (FrameComponent& c : picture.components) {
      if (picture.hMax % c.h != 0 || picture.vMax % c.v != 0) return std::nullopt;
      c.blocksWide = picture.mcusWide * c.h;
      c.blocksHigh = picture.mcusHigh * c.v;
      picture.blocksPerMcu += c.h * c.v;
    }
    if (picture.blocksPerMcu > 10) return std::nullopt;
  }
  if (!unstuff(p, end, bytesPerThread, &picture)) return std::nullopt;
  if (picture.restartInterval > 0) {
    // One segment for each restart interval, the last one perhaps shorter.
    const uint64_t mcus =
        uint64_t{static_cast<uint32_t>(picture.mcusWide)} * static_cast<uint32_t>(picture.mcusHigh);
    const uint64_t interval = static_cast<uint64_t>(picture.restartInterval);
    if (picture.segmentStarts.size() != (mcus + interval - 1) / interval) return std::nullopt;
  }
  return picture;
}

inline uint64_t peek(const uint8_t* data, uint64_t position) {
  uint64_t word;
  std::memcpy(&word, data + (position >> 3), 8);
  return __builtin_bswap64(word) << (position & 7);
}

inline int extend(uint64_t bits, int size) {
  const int value = static_cast<int>(bits);
  return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

// What a block of one component contributes to its averages: for each zigzag position, the
// weight of the coefficient (dequantized) in each of the scale x scale averages, and whether
// any is not zero.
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

// What one thread decoded from its guessed start: for each block, where it started (in round 1:
// position << 4 | MCU place), and its scale x scale averages without the DC term followed by
// the sum of the DC differences of its component so far (`stride` values).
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
  // Per component, the averages (8 times the mean) of each block's scale x scale parts.
  // Every value is written by round 3 before round 4 reads it, so they start uninitialized.
  std::vector<std::unique_ptr<int32_t[]>> planes;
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

  // Decodes one block from `position`, with the tables of `place`; returns where the next one
  // begins. Guessed paths read garbage, so every input goes somewhere; `bad` is set for
  // anything a correct picture does not have. With Store, the DC difference goes to `dc` and
  // the weighted AC terms to `sums`.
  template <int Scale, bool Store = true>
  inline uint64_t block(uint64_t position, const FrameComponent& c, int* dc, float* sums,
                        bool* bad) const {
    const uint8_t* data = picture.data.get();
    uint64_t bits = peek(data, position);
    int length = 0;
    const uint32_t dcSize = picture.dc[c.dcTable].decode(bits, &length);
    if (length == 0) {
      *bad = true;
      length = 1;
    }
    position += length;
    if (dcSize != 0) {
      const int size = dcSize > 15 ? 15 : static_cast<int>(dcSize);
      if (Store) {
        if (dcSize > 11) *bad = true;
        *dc = extend(peek(data, position) >> (64 - size), size);
      }
      position += size;
    } else if (Store) {
      *dc = 0;
    }
    const AcTable& acTable = picture.ac[c.acTable];
    [[maybe_unused]] const BlockWeights& w =
        weights[static_cast<size_t>(&c - picture.components.data())];
    for (int k = 1; k < 64;) {
      bits = peek(data, position);
      const AcTable::Entry e = acTable.fast[bits >> (64 - AcTable::FastBits)];
      if (e.length != 0) {
        position += e.length;
        if (e.run == AcTable::EndOfBlock) break;
        k += e.run;
        if constexpr (Scale == 2) {
          const float value = e.value;
          for (int q = 0; q < 4; ++q) sums[q] += value * w.weight[k][q];
        }
        ++k;
        if (Store && k > 64) *bad = true;
        continue;
      }
      const uint32_t symbol = acTable.codes.decode(bits, &length);
      if (length == 0) {
        *bad = true;
        position += 1;
        break;
      }
      const int run = static_cast<int>(symbol >> 4), size = static_cast<int>(symbol & 15);
      if (size == 0) {
        position += length;
        if (run != 15) break;
        k += 16;
        continue;
      }
      k += run;
      if constexpr (Scale == 2) {
        const float value = static_cast<float>(extend((bits << length) >> (64 - size), size));
        for (int q = 0; q < 4; ++q) sums[q] += value * w.weight[k][q];
      }
      position += length + size;
      ++k;
      if (Store && k > 64) *bad = true;
    }
    return position;
  }

  const FrameComponent& componentAt(int place) const {
    return picture.components[places[place].component];
  }

  // Decodes the block at `position` with the tables of MCU place `place` into the end of
  // `share`; returns where the next block begins.
  inline uint64_t take(Share& share, uint64_t position, int place) const {
    const McuPlace& where = places[place];
    const FrameComponent& c = picture.components[where.component];
    int diff = 0;
    float sums[4] = {0, 0, 0, 0};
    bool bad = false;
    position = scale == 1 ? block<1>(position, c, &diff, sums, &bad)
                          : block<2>(position, c, &diff, sums, &bad);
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
  // block start at or after `to`.
  void guess(Share& share, uint64_t from, uint64_t to) const {
    uint64_t position = from;
    int place = 0;
    while (position < to) {
      share.starts.push_back(position << 4 | static_cast<uint64_t>(place));
      position = take(share, position, place);
      if (++place == picture.blocksPerMcu) place = 0;
      if (!goOn(share)) break;
    }
    share.endPosition = position;
    share.endPlace = place;
  }

  // Round 1 with restart markers: the segments [first, last) from their starts, which are
  // known, the DC sums starting at zero in each. The share gives up when a segment's codes run
  // past the next one's start, which a correct picture never does.
  void segments(Share& share, size_t first, size_t last) const {
    const uint64_t mcus =
        uint64_t{static_cast<uint32_t>(picture.mcusWide)} * static_cast<uint32_t>(picture.mcusHigh);
    const uint64_t interval = static_cast<uint64_t>(picture.restartInterval);
    for (size_t k = first; k < last; ++k) {
      std::fill(share.dc.begin(), share.dc.end(), 0);
      uint64_t position = picture.segmentStarts[k];
      const uint64_t limit =
          k + 1 < picture.segmentStarts.size() ? picture.segmentStarts[k + 1] : picture.bits;
      const uint64_t count = std::min(interval, mcus - k * interval);
      for (uint64_t m = 0; m < count; ++m) {
        for (int place = 0; place < picture.blocksPerMcu; ++place) {
          position = take(share, position, place);
          if (!goOn(share)) return;
        }
      }
      if (position > limit) {
        share.gaveUp = true;
        return;
      }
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
      position = take(share, position, place);
      if (++place == picture.blocksPerMcu) place = 0;
      goOn(share);
    }
  }

  // Round 3: the blocks [from, from + count) of `share`, which are the blocks from `first` on
  // of the picture, into the planes; `dc` is added to the share's DC sums.
  void place(const Share& share, size_t from, uint64_t count, uint64_t first,
             const std::vector<int64_t>& dc) {
    const uint64_t blocksPerMcu = static_cast<uint64_t>(picture.blocksPerMcu);
    for (uint64_t k = 0; k < count; ++k) {
      const uint64_t b = first + k;
      const uint64_t mcu = b / blocksPerMcu;
      const McuPlace& where = places[b % blocksPerMcu];
      const FrameComponent& c = picture.components[where.component];
      const int32_t* value = share.values.data() + (from + k) * stride;
      const int64_t base =
          (dc[where.component] + value[stride - 1]) * int64_t{weights[where.component].dcQuant};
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

  // Round 4, second half: the rows [first, last) of the picture, width pixels each.
  void makeRows(int first, int last, int width, uint32_t* pixels) const {
    auto sample = [](int32_t value) { return std::clamp(((value + 4) >> 3) + 128, 0, 255); };
    const size_t count = picture.components.size();
    for (int y = first; y < last; ++y) {
      uint32_t* out = pixels + static_cast<size_t>(y) * width;
      const int32_t* rows[3] = {};
      int step[3] = {1, 1, 1};
      for (size_t c = 0; c < count; ++c) {
        const FrameComponent& component = picture.components[c];
        const int row = y * component.v / picture.vMax;
        rows[c] = planes[c].get() + static_cast<size_t>(row) * planeWidth[c];
        step[c] = picture.hMax / component.h;
      }
      if (count == 1) {
        for (int x = 0; x < width; ++x) {
          const uint32_t g = static_cast<uint32_t>(sample(rows[0][x]));
          out[x] = g << 16 | g << 8 | g;
        }
        continue;
      }
      for (int x = 0; x < width; ++x) {
        // YCbCr to RGB as JFIF defines it, in 16-bit fixed point.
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
  }
};

}  // namespace

ParallelJpegResult decodeJpegInParallel(std::span<const uint8_t> bytes, PixelSink& sink,
                                        size_t bytesPerThread) {
  std::optional<Picture> parsed = parse(bytes, bytesPerThread);
  if (!parsed || !pictureSizeAccepted(parsed->width, parsed->height)) {
    return ParallelJpegResult::NotHandled;
  }
  Picture& picture = *parsed;
  // The scale libjpeg's decoder in jpeg_decoder.cc would take.
  const PictureSize wanted = sink.wantedSize(picture.width, picture.height);
  int scale = 8;
  for (int m = 1; m <= 8; ++m) {
    if ((int64_t{picture.width} * m + 7) / 8 >= wanted.width &&
        (int64_t{picture.height} * m + 7) / 8 >= wanted.height) {
      scale = m;
      break;
    }
  }
  // With restart markers, the threads share out whole segments.
  const bool restarts = picture.restartInterval > 0;
  const unsigned threads = static_cast<unsigned>(
      std::min<uint64_t>(threadsFor(picture.bits / 8, bytesPerThread),
                         restarts ? picture.segmentStarts.size() : MaximumThreads));
  if (scale > 2 || threads < 2) return ParallelJpegResult::NotHandled;

  const size_t stride = static_cast<size_t>(scale * scale + 1);
  Decoder decoder{picture, scale, stride, {}, {}, {}, {}};
  const uint64_t totalBlocks =
      uint64_t{static_cast<uint32_t>(picture.mcusWide)} * picture.mcusHigh * picture.blocksPerMcu;
  decoder.blocksLeft = static_cast<int64_t>(totalBlocks * 5 / 4 + (threads + 1) * BudgetStep);
  // The shares' notes (a start and the values of each block, with a quarter more for the
  // paths' overlap), and the planes.
  uint64_t work = totalBlocks * (8 + 4 * stride) * 5 / 4;
  for (size_t c = 0; c < picture.components.size(); ++c) {
    const FrameComponent& component = picture.components[c];
    for (int row = 0; row < component.v; ++row) {
      for (int column = 0; column < component.h; ++column) {
        decoder.places.push_back({static_cast<int>(c), column, row});
      }
    }
    decoder.weights.push_back(weightsFor(picture.quant[component.quantTable], scale));
    decoder.planeWidth.push_back(component.blocksWide * scale);
    work += uint64_t{4} * component.blocksWide * component.blocksHigh * scale * scale;
  }
  if (work > MaximumWorkBytes) return ParallelJpegResult::NotHandled;
  decoder.planes.resize(picture.components.size());

  const int width = static_cast<int>((int64_t{picture.width} * scale + 7) / 8);
  const int height = static_cast<int>((int64_t{picture.height} * scale + 7) / 8);
  std::vector<Share> shares(threads);
  // Per share: the index of its first block on the right path, how many it gives, the first
  // of them in the picture, and what to add to its DC sums.
  std::vector<size_t> from(threads, 0);
  std::vector<uint64_t> count(threads, 0), first(threads, 0);
  std::vector<std::vector<int64_t>> dcBefore(threads,
                                             std::vector<int64_t>(picture.components.size(), 0));
  ParallelJpegResult result = ParallelJpegResult::Decoded;
  uint32_t* pixels = nullptr;

  // Checks where the paths met and works out the shares of round 3; false when anything does
  // not fit a correct picture.
  auto plan = [&]() {
    if (restarts) {
      // Every share decoded whole segments from their starts: its blocks follow those of the
      // share before, and its DC sums need nothing added.
      for (unsigned i = 0; i < threads; ++i) {
        count[i] = shares[i].values.size() / stride;
        if (!shares[i].bad.empty()) return false;
        if (i + 1 < threads) first[i + 1] = first[i] + count[i];
      }
      return first[threads - 1] + count[threads - 1] == totalBlocks;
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
        count[i] = totalBlocks - first[i];
        if (blocks < from[i] + count[i]) return false;
        if (from[i] + count[i] == blocks && share.endPosition > picture.bits) return false;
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
  // page faults stalls them all on the process's memory map.
  for (Share& share : shares) {
    share.dc.assign(picture.components.size(), 0);
    const uint64_t expected = totalBlocks / threads * 5 / 4 + 64;
    if (!restarts) share.starts.reserve(static_cast<size_t>(expected));
    share.values.reserve(static_cast<size_t>(expected * stride));
  }
  for (size_t c = 0; c < picture.components.size(); ++c) {
    decoder.planes[c].reset(new int32_t[static_cast<size_t>(picture.components[c].blocksWide) *
                                        scale * picture.components[c].blocksHigh * scale]);
  }
  const bool ran = runOnThreads(threads, [&](unsigned i) {
    Share& share = shares[i];
    if (restarts) {
      const size_t segments = picture.segmentStarts.size();
      decoder.segments(share, segments * i / threads, segments * (i + 1) / threads);
    } else {
      decoder.guess(share, picture.bits * i / threads, picture.bits * (i + 1) / threads);
    }
    sync.arrive_and_wait();
    const bool met =
        restarts || i + 1 == threads ? !share.gaveUp : decoder.meet(share, shares[i + 1].starts);
    if (!met) allMet = false;
    sync.arrive_and_wait();
    if (i == 0) {
      if (!allMet || !plan()) {
        result = ParallelJpegResult::NotHandled;
      } else if ((pixels = sink.allocate(width, height)) == nullptr) {
        result = ParallelJpegResult::Failed;
      }
    }
    sync.arrive_and_wait();
    if (result != ParallelJpegResult::Decoded) return;
    decoder.place(share, from[i], count[i], first[i], dcBefore[i]);
    sync.arrive_and_wait();
    decoder.makeRows(static_cast<int>(int64_t{height} * i / threads),
                     static_cast<int>(int64_t{height} * (i + 1) / threads), width, pixels);
  });
  // Without its threads nothing ran, and the sink was not asked for storage: libjpeg decodes.
  if (!ran) return ParallelJpegResult::NotHandled;
  if (result == ParallelJpegResult::Decoded) sink.rowsDone(height);
  return result;
}
