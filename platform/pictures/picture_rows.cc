// Rows of a decoded picture into the sink's storage, averaged down on the way when the picture
// is wanted smaller than its own size.
#include "platform/pictures/picture_rows.h"

#include <algorithm>

// Each side is clamped on its own, so 300 x 2000 wanted at 580 x 420 is stored at 300 x 420.
PictureRows::PictureRows(PixelSink& sink, int width, int height, PictureSize wanted, RowOrder order)
    : sink_(sink),
      width_(width),
      height_(height),
      stored_{std::clamp(wanted.width, 1, std::max(width, 1)),
              std::clamp(wanted.height, 1, std::max(height, 1))},
      order_(order) {}

bool PictureRows::begin() {
  if (out_ != nullptr || !ownSizeAccepted(width_, height_)) return false;
  out_ = sink_.allocate(stored_.width, stored_.height);
  if (out_ == nullptr) return false;
  // Whether reducer_ exists decides the path taken by the other methods: without it, rows are
  // written straight into out_.
  if (stored_.width != width_ || stored_.height != height_) {
    reducer_.emplace(width_, height_, stored_.width, stored_.height, out_);
    row_.assign(static_cast<size_t>(width_), 0);
  }
  return true;
}

void PictureRows::takeRow() {
  if (rowY_ < 0) return;
  reducer_->putRow(rowY_, row_.data(), from_, to_);
  // Only the written columns are cleared, which leaves the whole buffer zeroed for the next row at
  // the cost of what was used.
  std::fill(row_.begin() + from_, row_.begin() + std::max(from_, to_), 0);
  rowY_ = -1;
  if (order_ == RowOrder::TopDown) sink_.rowsDone(reducer_->rowsFinished());
}

uint32_t* PictureRows::row(int y) {
  if (!reducer_) {
    // Being asked for row y means that the y rows above it are complete.
    if (order_ == RowOrder::TopDown) sink_.rowsDone(y);
    return out_ + static_cast<size_t>(y) * width_;
  }
  // The pending row must be taken first, since every row shares one buffer.
  takeRow();
  rowY_ = y;
  from_ = 0;
  to_ = width_;
  return row_.data();
}

void PictureRows::setWrittenColumns(int from, int to) {
  if (!reducer_ || rowY_ < 0) return;
  from_ = std::clamp(from, 0, width_);
  // A reversed range becomes empty: 5, 3 gives [5, 5).
  to_ = std::clamp(to, from_, width_);
}

void PictureRows::fill(uint32_t colour) {
  // The mean of a block of one colour is that colour.
  std::fill(out_, out_ + static_cast<size_t>(stored_.width) * stored_.height, colour);
}

void PictureRows::finish() {
  if (out_ == nullptr) return;
  if (reducer_) {
    takeRow();
    reducer_->finishRows();
    reducer_->allReduced();
  }
  // Bottom-up pictures report progress only here.
  sink_.rowsDone(stored_.height);
}
