// The area reducer against a plain reference (each result pixel the rounded mean of its block,
// computed with integer division), fed row by row as a decoder finishes rows (from the top or
// from the bottom, some rows and columns left out) and given the whole picture at once.
#include "platform/pictures/area_reducer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<uint32_t> reference(const std::vector<uint32_t>& source, int sourceWidth,
                                int sourceHeight, int width, int height) {
  auto start = [](int k, int count, int size) {
    return static_cast<int>(int64_t{k} * size / count);
  };
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  for (int ty = 0; ty < height; ++ty) {
    for (int tx = 0; tx < width; ++tx) {
      uint64_t sum[3] = {0, 0, 0}, n = 0;
      for (int y = start(ty, height, sourceHeight); y < start(ty + 1, height, sourceHeight); ++y) {
        for (int x = start(tx, width, sourceWidth); x < start(tx + 1, width, sourceWidth); ++x) {
          const uint32_t p = source[static_cast<size_t>(y) * sourceWidth + x];
          sum[0] += p >> 16 & 0xFF;
          sum[1] += p >> 8 & 0xFF;
          sum[2] += p & 0xFF;
          ++n;
        }
      }
      out[static_cast<size_t>(ty) * width + tx] = static_cast<uint32_t>((sum[0] + n / 2) / n)
                                                      << 16 |
                                                  static_cast<uint32_t>((sum[1] + n / 2) / n) << 8 |
                                                  static_cast<uint32_t>((sum[2] + n / 2) / n);
    }
  }
  return out;
}

TEST(AreaReducer, MatchesTheRoundedMeanOfEachBlock) {
  struct Case {
    const char* name;
    int sourceWidth, sourceHeight, width, height;
    // The pixels; random ones when empty.
    std::vector<uint32_t> pixels;
  };
  const Case cases[] = {
      {"slightly smaller, as a large picture on a screen", 1000, 750, 964, 708, {}},
      {"uneven blocks", 7, 5, 3, 2, {}},
      {"the same size", 9, 4, 9, 4, {}},
      {"one result pixel from 15000 pixels of 255", 5000, 3, 1, 1,
       std::vector<uint32_t>(15000, 0xFFFFFF)},
      {"means of exactly a half round up", 2, 2, 1, 1, {0x000101, 0x010000, 0x000000, 0x010101}},
      {"tall and narrow into a single column", 3, 4000, 1, 997, {}},
      {"large enough for threads", 2048, 1536, 640, 480, {}},
  };
  std::mt19937 random(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> source = c.pixels;
    if (source.empty()) {
      source.resize(static_cast<size_t>(c.sourceWidth) * c.sourceHeight);
      for (uint32_t& p : source) p = random() & 0xFFFFFF;
    }
    const std::vector<uint32_t> expected =
        reference(source, c.sourceWidth, c.sourceHeight, c.width, c.height);

    // The whole picture at once, in bands on threads.
    std::vector<uint32_t> whole(expected.size(), 0);
    AreaReducer atOnce(c.sourceWidth, c.sourceHeight, c.width, c.height, whole.data());
    atOnce.reduceInBands(4, [&](int y, uint32_t*) {
      return source.data() + static_cast<size_t>(y) * c.sourceWidth;
    });
    EXPECT_EQ(c.height, atOnce.rowsFinished());
    EXPECT_EQ(expected, whole);

    // As a decoder gives rows: from the top, with the finished rows counted as they go, and
    // from the bottom up.
    std::vector<uint32_t> topDown(expected.size(), 0);
    AreaReducer fromTop(c.sourceWidth, c.sourceHeight, c.width, c.height, topDown.data());
    for (int y = 0; y < c.sourceHeight; ++y) {
      fromTop.putRow(y, source.data() + static_cast<size_t>(y) * c.sourceWidth);
      EXPECT_EQ(fromTop.resultRowOf(y), fromTop.rowsFinished()) << y;
    }
    fromTop.finishRows();
    EXPECT_EQ(c.height, fromTop.rowsFinished());
    EXPECT_EQ(expected, topDown);
    std::vector<uint32_t> bottomUp(expected.size(), 0);
    AreaReducer fromBottom(c.sourceWidth, c.sourceHeight, c.width, c.height, bottomUp.data());
    for (int y = c.sourceHeight - 1; y >= 0; --y) {
      fromBottom.putRow(y, source.data() + static_cast<size_t>(y) * c.sourceWidth);
    }
    fromBottom.finishRows();
    EXPECT_EQ(expected, bottomUp);
  }
}

// Rows a decoder leaves out, and columns it says it did not write, count as black: a sparse
// picture is reduced as its black-filled whole would be.
TEST(AreaReducer, RowsAndColumnsLeftOutAreBlack) {
  constexpr int SourceWidth = 50, SourceHeight = 40, Width = 7, Height = 6;
  std::mt19937 random(3);
  std::vector<uint32_t> source(SourceWidth * SourceHeight, 0);
  std::vector<uint32_t> given(source.size(), 0xDEAD);
  AreaReducer reducer(SourceWidth, SourceHeight, Width, Height, given.data());
  for (int y = 0; y < SourceHeight; y += 1 + static_cast<int>(random() % 4)) {
    const int from = static_cast<int>(random() % SourceWidth);
    const int to = from + static_cast<int>(random() % (SourceWidth - from + 1));
    std::vector<uint32_t> row(SourceWidth);
    for (int x = 0; x < SourceWidth; ++x) {
      row[x] = random() & 0xFFFFFF;  // Outside [from, to) this is what the hint hides.
      if (x >= from && x < to) source[static_cast<size_t>(y) * SourceWidth + x] = row[x];
    }
    reducer.putRow(y, row.data(), from, to);
  }
  reducer.finishRows();
  given.resize(static_cast<size_t>(Width) * Height);
  // Result rows none of whose source rows came are left as they were (zeroed storage).
  const std::vector<uint32_t> expected =
      reference(source, SourceWidth, SourceHeight, Width, Height);
  for (size_t i = 0; i < given.size(); ++i) {
    if (given[i] == 0xDEAD) given[i] = 0;
  }
  EXPECT_EQ(expected, given);
}

}  // namespace
