#pragma once
// Reduces a picture to a smaller size by averaging areas, row by row as the rows are decoded:
// each pixel of the result is the mean of the block of source pixels it covers (the blocks
// split the source into whole columns and rows as evenly as they can).
#include <cstdint>
#include <vector>

class AreaReducer {
 public:
  // From sourceWidth x sourceHeight to width x height, neither larger than the source nor
  // empty; the result goes to `out`, rows `width` pixels apart.
  AreaReducer(int sourceWidth, int sourceHeight, int width, int height, uint32_t* out);
  // Takes the source rows from the last one taken up to `rows` (exclusive) from `source` (all
  // rows, sourceWidth pixels apart, 0x00RRGGBB) and writes every result row whose block they
  // finish. Returns the number of result rows written so far. A large picture given whole in
  // one call is reduced on several threads.
  int take(const uint32_t* source, int rows);

 private:
  // Adds one source row to the sums of the result row being made (three per result column).
  void addRow(const uint32_t* row, uint64_t* sums) const;
  // Writes result row `row` from its sums and clears them.
  void finishRow(int row, uint64_t* sums) const;
  // Result rows [first, last) from the whole source, with sums of its own.
  void reduceBand(const uint32_t* source, int first, int last) const;

  int sourceWidth_, sourceHeight_, width_, height_;
  uint32_t* out_;
  std::vector<int> columnOf_;         // The result column of each source column.
  std::vector<uint32_t> columnSpan_;  // The source columns of each result column,
  std::vector<double> columnWeight_;  // and 1 / that.
  std::vector<uint64_t> sums_;        // Red, green and blue of the result row being made.
  int nextSourceRow_ = 0;
  int nextRow_ = 0;
};
