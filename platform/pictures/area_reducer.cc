// Area averaging with whole-pixel blocks; sums in 64 bits, so that any block fits. The means
// are rounded as (sum + n / 2) / n in integers would be, but by multiplying with a reciprocal,
// since a division per colour and pixel costs more than summing the block: with x = sum + n / 2,
// the exact x / n + 0.5 / n has its fraction at least 0.5 / n away from a whole number, far more
// than the product's rounding error while x stays below 2^49 (a block of 255s up to 2^41 pixels).
#include "platform/pictures/area_reducer.h"

#include <algorithm>

namespace {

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
      columnStart_(static_cast<size_t>(width) + 1),
      columnOf_(static_cast<size_t>(sourceWidth)),
      columnWeight_(static_cast<size_t>(width)),
      sums_(static_cast<size_t>(width) * 3) {
  for (int t = 0; t <= width; ++t) columnStart_[t] = blockStart(t, width, sourceWidth);
  for (int t = 0; t < width; ++t) {
    columnWeight_[t] = 1.0 / (columnStart_[t + 1] - columnStart_[t]);
    for (int x = columnStart_[t]; x < columnStart_[t + 1]; ++x) columnOf_[x] = t;
  }
}

int AreaReducer::resultRowOf(int y) const {
  // The largest row whose block starts at or before y: k * S / H <= y <=> k < (y + 1) * H / S.
  return static_cast<int>((int64_t{y + 1} * height_ - 1) / sourceHeight_);
}

void AreaReducer::addRow(const uint32_t* row, int from, int to, uint64_t* sums) const {
  from = std::max(from, 0);
  to = std::min(to, sourceWidth_);
  if (from >= to) return;
  // Column by column of the result, each summed in 32 bits (at most 65535 pixels of 255).
  for (int t = columnOf_[from], last = columnOf_[to - 1]; t <= last; ++t) {
    const int begin = std::max(from, columnStart_[t]), end = std::min(to, columnStart_[t + 1]);
    uint32_t red = 0, green = 0, blue = 0;
    for (int x = begin; x < end; ++x) {
      const uint32_t p = row[x];
      red += (p >> 16) & 0xFF;
      green += (p >> 8) & 0xFF;
      blue += p & 0xFF;
    }
    uint64_t* s = sums + 3 * t;
    s[0] += red;
    s[1] += green;
    s[2] += blue;
  }
}

void AreaReducer::finishRow(int row, uint64_t* sums) const {
  const uint64_t blockRows = static_cast<uint64_t>(blockStart(row + 1, height_, sourceHeight_) -
                                                   blockStart(row, height_, sourceHeight_));
  const double rowWeight = 1.0 / static_cast<double>(blockRows);
  uint32_t* out = out_ + static_cast<size_t>(row) * width_;
  for (int t = 0; t < width_; ++t) {
    const uint64_t columns = static_cast<uint64_t>(columnStart_[t + 1] - columnStart_[t]);
    const uint64_t half = blockRows * columns / 2;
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

void AreaReducer::putRow(int y, const uint32_t* row, int from, int to) {
  if (y < 0 || y >= sourceHeight_) return;
  const int target = resultRowOf(y);
  if (target != pending_) {
    finishRows();
    pending_ = target;
  }
  addRow(row, from, to, sums_.data());
}

void AreaReducer::finishRows() {
  if (pending_ < 0) return;
  finishRow(pending_, sums_.data());
  finished_ = std::max(finished_, pending_ + 1);
  pending_ = -1;
}
