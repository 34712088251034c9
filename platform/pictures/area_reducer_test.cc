// The area reducer against a plain reference (each result pixel the rounded mean of its block,
// computed with integer division), fed row by row as a decoder finishes rows and given the
// whole picture at once (which is shared among threads when it is large).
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

    std::vector<uint32_t> whole(expected.size(), 0xDEAD);
    AreaReducer atOnce(c.sourceWidth, c.sourceHeight, c.width, c.height, whole.data());
    EXPECT_EQ(c.height, atOnce.take(source.data(), c.sourceHeight));
    EXPECT_EQ(expected, whole);

    // As a decoder reports rows: in uneven steps, some of which finish no result row.
    std::vector<uint32_t> stepwise(expected.size(), 0xDEAD);
    AreaReducer byRows(c.sourceWidth, c.sourceHeight, c.width, c.height, stepwise.data());
    int done = 0;
    for (int rows = 1; rows < c.sourceHeight; rows += 1 + rows % 5) {
      done = byRows.take(source.data(), rows);
      EXPECT_LE(done, c.height);
    }
    EXPECT_EQ(c.height, byRows.take(source.data(), c.sourceHeight));
    EXPECT_GE(c.height, done);
    EXPECT_EQ(expected, stepwise);
  }
}

}  // namespace
