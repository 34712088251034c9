#pragma once
// A decoded picture handed to a PixelSink row by row, at the size the sink wants it: the rows
// go straight into the sink's storage when the picture is wanted at its own size, and are
// averaged down as they come (AreaReducer) when it is wanted smaller, so that a decoder's memory
// follows the size the picture is shown at, not the size it declares: the shown bitmap and one
// row of the picture's own width.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pictures/area_reducer.h"
#include "platform/pictures/picture_decoder.h"

enum class RowOrder { TopDown, BottomUp };

class PictureRows {
 public:
  // A width x height picture (within ownSizeAccepted), wanted at `wanted` (what the sink's
  // wantedSize said; each side is clipped to the picture's), whose rows come in `order`.
  PictureRows(PixelSink& sink, int width, int height, PictureSize wanted, RowOrder order);
  PictureRows(const PictureRows&) = delete;
  PictureRows& operator=(const PictureRows&) = delete;

  // Asks the sink for the storage; false when it refuses, and then no row may be asked for.
  bool begin();
  // Row y of the picture (0 is the top row, y within the picture), width pixels, zeroed. Rows
  // come in the order given, each once; rows left out stay black. The storage is the caller's
  // until the next call of row() or finish().
  uint32_t* row(int y);
  // Says that of the row last given only the columns [from, to) were written, the others being
  // black; a sparse picture is then reduced at the cost of what it holds.
  void setWrittenColumns(int from, int to);
  // Makes every pixel `colour` (for a picture of one colour; instead of row()).
  void fill(uint32_t colour);
  // Ends the picture: the last row is taken and the sink is told that every row is done.
  void finish();

  // Makes the whole picture at once instead of row by row, in bands of rows on up to `threads`
  // threads: make(y, out) writes row y (width pixels) to `out`. make is called from several
  // threads at once and must not throw. Then finish() as above.
  template <typename MakeRow>
  void makeAll(unsigned threads, const MakeRow& make);
  // makeAll's work for callers with threads of their own: band `band` of `bands`, each band
  // once, from any thread (several at once); then finish() once all are made.
  template <typename MakeRow>
  void makeBand(unsigned band, unsigned bands, const MakeRow& make);

  int width() const { return width_; }
  int height() const { return height_; }
  // The size the sink stores: the wanted size clipped to the picture.
  PictureSize storedSize() const { return stored_; }

 private:
  void takeRow();

  PixelSink& sink_;
  int width_, height_;
  PictureSize stored_;
  RowOrder order_;
  uint32_t* out_ = nullptr;
  std::optional<AreaReducer> reducer_;
  std::vector<uint32_t> row_;  // The row being written, when the picture is reduced.
  int rowY_ = -1;              // Its place, or -1.
  int from_ = 0, to_ = 0;      // Its columns that were written.
};

template <typename MakeRow>
void PictureRows::makeBand(unsigned band, unsigned bands, const MakeRow& make) {
  if (reducer_) {
    const int height = stored_.height;
    reducer_->reduceBand(static_cast<int>(int64_t{height} * band / bands),
                         static_cast<int>(int64_t{height} * (band + 1) / bands),
                         [&](int y, uint32_t* scratch) {
                           make(y, scratch);
                           return static_cast<const uint32_t*>(scratch);
                         });
    return;
  }
  const int last = static_cast<int>(int64_t{height_} * (band + 1) / bands);
  for (int y = static_cast<int>(int64_t{height_} * band / bands); y < last; ++y) {
    make(y, out_ + static_cast<size_t>(y) * width_);
  }
}

template <typename MakeRow>
void PictureRows::makeAll(unsigned threads, const MakeRow& make) {
  if (reducer_) {
    reducer_->reduceInBands(threads, [&](int y, uint32_t* scratch) {
      make(y, scratch);
      return static_cast<const uint32_t*>(scratch);
    });
    return;
  }
  const unsigned bands = std::max(1u, std::min(threads, static_cast<unsigned>(height_)));
  auto band = [&](unsigned b) {
    const int last = static_cast<int>(int64_t{height_} * (b + 1) / bands);
    for (int y = static_cast<int>(int64_t{height_} * b / bands); y < last; ++y) {
      make(y, out_ + static_cast<size_t>(y) * width_);
    }
  };
  if (bands < 2 || !runOnThreads(bands, band)) {
    for (unsigned b = 0; b < bands; ++b) band(b);
  }
}
