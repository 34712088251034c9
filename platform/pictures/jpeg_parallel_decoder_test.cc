// The parallel reduced JPEG decoder against libjpeg's own scaled decoding of the same large
// pictures, and the pictures it must leave to libjpeg.
#include "platform/pictures/jpeg_parallel_decoder.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Big enough that the entropy-coded data is shared among threads.
constexpr int Width = 2400;
constexpr int Height = 1800;

struct Encoding {
  int components = 3;
  int lumaH = 2, lumaV = 2;  // Sampling of the first component; the others are 1 x 1.
  int restartRows = 0;
  int restartMcus = 0;  // A restart interval in MCUs, which need not end at a row's end.
  // The lower half one flat colour: its blocks take a few bits each, so the shares of the data
  // there hold many more blocks than those above.
  bool flatLowerHalf = false;
};

// A gradient with noise and hard-edged squares, the noise making the data large.
Bytes encode(const Encoding& e) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = Width;
  cinfo.image_height = Height;
  cinfo.input_components = e.components;
  cinfo.in_color_space = e.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  cinfo.comp_info[0].h_samp_factor = e.lumaH;
  cinfo.comp_info[0].v_samp_factor = e.lumaV;
  cinfo.restart_in_rows = e.restartRows;
  if (e.restartMcus > 0) cinfo.restart_interval = static_cast<unsigned>(e.restartMcus);
  jpeg_start_compress(&cinfo, TRUE);
  std::mt19937 random(11);
  std::vector<uint8_t> row(static_cast<size_t>(Width) * e.components);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      const uint32_t noise = random();
      const bool square = (x / 97 + y / 61) % 5 == 0;
      if (e.flatLowerHalf && y >= Height / 2) {
        for (int c = 0; c < e.components; ++c) {
          row[static_cast<size_t>(x) * e.components + c] = static_cast<uint8_t>(60 + 40 * c);
        }
        continue;
      }
      for (int c = 0; c < e.components; ++c) {
        const int base = square ? 255 * (c % 2) : (x * (c + 1) + y * (3 - c)) * 255 / (4 * Width);
        row[static_cast<size_t>(x) * e.components + c] = static_cast<uint8_t>(
            std::clamp(base + static_cast<int>((noise >> (8 * c)) & 31) - 16, 0, 255));
      }
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

// libjpeg at scale/8, chroma replicated (as the parallel decoder does), as 0x00RRGGBB.
std::vector<uint32_t> libjpegScaled(const Bytes& file, int scale, int* width, int* height) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = static_cast<unsigned>(scale);
  cinfo.scale_denom = 8;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&cinfo);
  *width = static_cast<int>(cinfo.output_width);
  *height = static_cast<int>(cinfo.output_height);
  std::vector<uint32_t> pixels(static_cast<size_t>(*width) * *height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row =
        reinterpret_cast<JSAMPROW>(pixels.data() + size_t{cinfo.output_scanline} * *width);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// Wants the picture at a fixed size and keeps what it is given.
class FixedSizeSink final : public PixelSink {
 public:
  FixedSizeSink(int width, int height) : wanted_{width, height} {}
  PictureSize wantedSize(int, int) override { return wanted_; }
  uint32_t* allocate(int width, int height) override {
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width) * height, 0);
    return pixels_.data();
  }
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;

 private:
  PictureSize wanted_;
};

TEST(JpegParallelDecoder, AgreesWithLibjpegAtOneEighthAndOneQuarter) {
  struct Case {
    const char* name;
    Encoding encoding;
    int scale;
  };
  const Case cases[] = {
      {"4:2:0 at 1/8", {}, 1},
      {"4:2:0 at 2/8", {}, 2},
      {"4:4:4 at 2/8", {.lumaH = 1, .lumaV = 1}, 2},
      {"4:2:2 at 1/8", {.lumaH = 2, .lumaV = 1}, 1},
      {"grey at 2/8", {.components = 1, .lumaH = 1, .lumaV = 1}, 2},
      {"detail in the upper half only, 4:2:0 at 2/8", {.flatLowerHalf = true}, 2},
      {"restart markers every 4 rows, 4:2:0 at 2/8", {.restartRows = 4}, 2},
      {"restart markers every 7 MCUs, grey at 1/8",
       {.components = 1, .lumaH = 1, .lumaV = 1, .restartMcus = 7},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = encode(c.encoding);
    int width = 0, height = 0;
    const std::vector<uint32_t> expected = libjpegScaled(file, c.scale, &width, &height);
    FixedSizeSink sink(width, height);
    ASSERT_EQ(ParallelJpegResult::Decoded, decodeJpegInParallel(file, sink));
    ASSERT_EQ(width, sink.width_);
    ASSERT_EQ(height, sink.height_);
    // Luma pixel by pixel; colour over 2 x 2 cells, since libjpeg decodes subsampled chroma at
    // twice the scale where this decoder replicates it.
    auto luma = [](uint32_t p) {
      return (299 * static_cast<int>(p >> 16) + 587 * static_cast<int>((p >> 8) & 0xFF) +
              114 * static_cast<int>(p & 0xFF)) /
             1000;
    };
    int worstLuma = 0;
    double totalLuma = 0, totalColour = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      const int d = std::abs(luma(expected[i]) - luma(sink.pixels_[i]));
      worstLuma = std::max(worstLuma, d);
      totalLuma += d;
    }
    int cells = 0;
    for (int y = 0; y + 1 < height; y += 2) {
      for (int x = 0; x + 1 < width; x += 2) {
        for (int shift = 0; shift < 24; shift += 8) {
          int a = 0, b = 0;
          for (int k = 0; k < 4; ++k) {
            const size_t i = static_cast<size_t>(y + k / 2) * width + x + k % 2;
            a += static_cast<int>((expected[i] >> shift) & 0xFF);
            b += static_cast<int>((sink.pixels_[i] >> shift) & 0xFF);
          }
          totalColour += std::abs(a - b) / 4.0;
        }
        ++cells;
      }
    }
    // The worst luma difference is where a colour edge meets the chroma's coarser grid and
    // red, green or blue clamps; the means show the decoding agrees.
    EXPECT_LE(worstLuma, 32);
    EXPECT_LE(totalLuma / expected.size(), 1.0);
    EXPECT_LE(totalColour / (3.0 * cells), 2.0);
  }
}

TEST(JpegParallelDecoder, LeavesOtherPicturesToLibjpeg) {
  const Bytes file = encode({});
  struct Case {
    const char* name;
    Bytes file;
    int wantedWidth, wantedHeight;
  };
  const Case cases[] = {
      {"shown at half its size (scale 4/8)", file, Width / 2, Height / 2},
      {"restart markers and a segment cut short",
       [&] {
         Bytes cut = encode({.restartRows = 4});
         // The first restart marker after a third of the data, and the ten bytes before it.
         for (size_t i = cut.size() / 3; i + 1 < cut.size(); ++i) {
           if (cut[i] == 0xFF && cut[i + 1] >= 0xD0 && cut[i + 1] <= 0xD7) {
             cut.erase(cut.begin() + static_cast<long>(i) - 10, cut.begin() + static_cast<long>(i));
             break;
           }
         }
         return cut;
       }(),
       Width / 8, Height / 8},
      {"truncated", Bytes(file.begin(), file.begin() + static_cast<long>(file.size() * 2 / 3)),
       Width / 8, Height / 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedSizeSink sink(c.wantedWidth, c.wantedHeight);
    EXPECT_EQ(ParallelJpegResult::NotHandled, decodeJpegInParallel(c.file, sink));
    EXPECT_TRUE(sink.pixels_.empty());
  }
}

// Garbage in the entropy-coded data, where the threads guess their starts, decodes or is left
// to libjpeg without touching memory it does not own (checked by the sanitizers).
TEST(JpegParallelDecoder, CorruptDataIsSafe) {
  const Bytes file = encode({});
  std::mt19937 random(5);
  for (int round = 0; round < 6; ++round) {
    Bytes bad = file;
    const size_t at = 1000 + random() % (file.size() - 2000);
    for (size_t i = at; i < at + 16 * round + 1; ++i) bad[i] = static_cast<uint8_t>(random());
    FixedSizeSink sink(Width / 8, Height / 8);
    const ParallelJpegResult result = decodeJpegInParallel(bad, sink);
    EXPECT_NE(ParallelJpegResult::Failed, result);
  }
}

}  // namespace
