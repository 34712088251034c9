#pragma once
// Reduces a picture to a smaller size by averaging areas, row by row as the rows are decoded:
// each pixel of the result is the mean of the block of source pixels it covers (the blocks
// split the source into whole columns and rows as evenly as they can). Source pixels that are
// never given count as black.
#include <cstdint>
#include <vector>

#include "platform/pictures/work_threads.h"

class AreaReducer {
 public:
  // From sourceWidth x sourceHeight to width x height, neither larger than the source nor
  // empty; the result goes to `out`, rows `width` pixels apart, which must be zeroed (result
  // rows whose block gets no source row are not written).
  AreaReducer(int sourceWidth, int sourceHeight, int width, int height, uint32_t* out);

  // Takes source row y (sourceWidth pixels, 0x00RRGGBB), of which only the columns [from, to)
  // hold anything but black. The rows of one result row's block must come one after another
  // (rows in order from the top down, or from the bottom up, with any rows left out); a result
  // row is written once a row of another block comes, or at finishRows.
  void putRow(int y, const uint32_t* row, int from, int to);
  void putRow(int y, const uint32_t* row) { putRow(y, row, 0, sourceWidth_); }
  // Writes the result row still being summed.
  void finishRows();
  // The result rows from the top that are final, when the rows come from the top down.
  int rowsFinished() const { return finished_; }

  // The whole picture at once, in bands of result rows on up to `threads` threads (on the
  // calling thread alone when they cannot be had): rowAt(y, scratch) returns source row y,
  // either made into `scratch` (sourceWidth pixels of the band's own) or where it lies.
  // rowAt is called from several threads at once and must not throw.
  template <typename RowAt>
  void reduceInBands(unsigned threads, const RowAt& rowAt);

  // reduceInBands' work for callers with threads of their own: the result rows [first, last),
  // from any thread (bands that do not overlap at once); then allReduced() once all are.
  template <typename RowAt>
  void reduceBand(int first, int last, const RowAt& rowAt) const;
  void allReduced() { finished_ = height_; }

  // The result row whose block holds source row y.
  int resultRowOf(int y) const;

 private:
  // Adds the columns [from, to) of one source row to the sums of a result row.
  void addRow(const uint32_t* row, int from, int to, uint64_t* sums) const;
  // Writes result row `row` from its sums and clears them.
  void finishRow(int row, uint64_t* sums) const;

  int sourceWidth_, sourceHeight_, width_, height_;
  uint32_t* out_;
  std::vector<int> columnStart_;      // The first source column of each result column, and
                                      // one past the last of the last one.
  std::vector<int> columnOf_;         // The result column of each source column.
  std::vector<double> columnWeight_;  // 1 / the source columns of each result column.
  std::vector<uint64_t> sums_;        // Red, green and blue of the result row being made.
  int pending_ = -1;                  // That result row; -1 for none.
  int finished_ = 0;
};

template <typename RowAt>
void AreaReducer::reduceBand(int first, int last, const RowAt& rowAt) const {
  std::vector<uint64_t> sums(static_cast<size_t>(width_) * 3, 0);
  std::vector<uint32_t> scratch(static_cast<size_t>(sourceWidth_));
  for (int row = first; row < last; ++row) {
    const int begin = static_cast<int>(int64_t{row} * sourceHeight_ / height_);
    const int end = static_cast<int>(int64_t{row + 1} * sourceHeight_ / height_);
    for (int y = begin; y < end; ++y) {
      addRow(rowAt(y, scratch.data()), 0, sourceWidth_, sums.data());
    }
    finishRow(row, sums.data());
  }
}

template <typename RowAt>
void AreaReducer::reduceInBands(unsigned threads, const RowAt& rowAt) {
  const unsigned bands = std::max(1u, std::min(threads, static_cast<unsigned>(height_)));
  const bool reduced = bands > 1 && runOnThreads(bands, [&](unsigned b) {
                         reduceBand(static_cast<int>(int64_t{height_} * b / bands),
                                    static_cast<int>(int64_t{height_} * (b + 1) / bands), rowAt);
                       });
  if (!reduced) reduceBand(0, height_, rowAt);
  finished_ = height_;
}
