// Area averaging with whole-pixel blocks; sums in 64 bits, so that any block fits. The means
// are rounded as (sum + n / 2) / n in integers would be, but by multiplying with a reciprocal,
// since a division per colour and pixel costs more than summing the block: with x = sum + n / 2,
// the exact x / n + 0.5 / n has its fraction at least 0.5 / n away from a whole number, far more
// than the product's rounding error while x stays below 2^49 (a block of 255s up to 2^41 pixels).
#include "platform/pictures/area_reducer.h"

#include <algorithm>

#include "platform/pictures/work_threads.h"

namespace {

// Below this many source pixels a picture given whole is reduced on the calling thread alone.
constexpr uint64_t PixelsPerThread = 64 * 1024;
constexpr unsigned MaximumThreads = 8;

// The first source row or column of block `k` of `count` over `source`.
int blockStart(int k, int count, int source) {
  return static_cast<int>(int64_t{k} * source / count);
}

}  // namespace

AreaReducer::AreaReducer(int sourceWidth, int sourceHeight, int width, int height, uint32_t* out)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      width_(width),
      height_(height),
      out_(out),
      columnOf_(static_cast<size_t>(sourceWidth)),
      columnSpan_(static_cast<size_t>(width)),
      columnWeight_(static_cast<size_t>(width)),
      sums_(static_cast<size_t>(width) * 3) {
  for (int t = 0; t < width; ++t) {
    const int begin = blockStart(t, width, sourceWidth);
    const int end = blockStart(t + 1, width, sourceWidth);
    columnSpan_[t] = static_cast<uint32_t>(end - begin);
    columnWeight_[t] = 1.0 / (end - begin);
    for (int x = begin; x < end; ++x) columnOf_[x] = t;
  }
}

void AreaReducer::addRow(const uint32_t* row, uint64_t* sums) const {
  for (int x = 0; x < sourceWidth_; ++x) {
    const uint32_t p = row[x];
    uint64_t* s = sums + 3 * columnOf_[x];
    s[0] += (p >> 16) & 0xFF;
    s[1] += (p >> 8) & 0xFF;
    s[2] += p & 0xFF;
  }
}

void AreaReducer::finishRow(int row, uint64_t* sums) const {
  const uint64_t blockRows = static_cast<uint64_t>(blockStart(row + 1, height_, sourceHeight_) -
                                                   blockStart(row, height_, sourceHeight_));
  const double rowWeight = 1.0 / static_cast<double>(blockRows);
  uint32_t* out = out_ + static_cast<size_t>(row) * width_;
  for (int t = 0; t < width_; ++t) {
    const uint64_t half = blockRows * columnSpan_[t] / 2;
    const double weight = columnWeight_[t] * rowWeight;
    uint64_t* s = sums + 3 * t;
    auto mean = [half, weight](uint64_t sum) {
      // Through signed integers, which convert to and from double in one instruction.
      const auto x = static_cast<int64_t>(sum + half);
      return static_cast<uint32_t>(static_cast<int64_t>((static_cast<double>(x) + 0.5) * weight));
    };
    out[t] = mean(s[0]) << 16 | mean(s[1]) << 8 | mean(s[2]);
    s[0] = s[1] = s[2] = 0;
  }
}

void AreaReducer::reduceBand(const uint32_t* source, int first, int last) const {
  std::vector<uint64_t> sums(static_cast<size_t>(width_) * 3, 0);
  for (int row = first; row < last; ++row) {
    const int end = blockStart(row + 1, height_, sourceHeight_);
    for (int y = blockStart(row, height_, sourceHeight_); y < end; ++y) {
      addRow(source + static_cast<size_t>(y) * sourceWidth_, sums.data());
    }
    finishRow(row, sums.data());
  }
}

int AreaReducer::take(const uint32_t* source, int rows) {
  rows = std::min(rows, sourceHeight_);
  const uint64_t pixels =
      uint64_t{static_cast<uint32_t>(sourceWidth_)} * static_cast<uint32_t>(sourceHeight_);
  if (nextSourceRow_ == 0 && rows == sourceHeight_ && pixels >= 2 * PixelsPerThread) {
    // The whole picture at once: bands of result rows on threads of their own.
    const unsigned bands = std::min(workThreads(pixels, PixelsPerThread, MaximumThreads),
                                    static_cast<unsigned>(height_));
    const bool reduced = runOnThreads(bands, [&](unsigned b) {
      reduceBand(source, static_cast<int>(int64_t{height_} * b / bands),
                 static_cast<int>(int64_t{height_} * (b + 1) / bands));
    });
    if (reduced) {
      nextSourceRow_ = sourceHeight_;
      nextRow_ = height_;
      return nextRow_;
    }
    // Without the threads, row by row below.
  }
  for (; nextSourceRow_ < rows && nextRow_ < height_; ++nextSourceRow_) {
    addRow(source + static_cast<size_t>(nextSourceRow_) * sourceWidth_, sums_.data());
    if (nextSourceRow_ + 1 < blockStart(nextRow_ + 1, height_, sourceHeight_)) continue;
    finishRow(nextRow_, sums_.data());
    ++nextRow_;
  }
  return nextRow_;
}
