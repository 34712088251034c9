// The decoder helper process: pixels come back through shared memory; failures of every kind
// are only a false result.
#include "platform/pictures/picture_helper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PictureHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pictureHelperPath().empty()) GTEST_SKIP() << "vorn-picture-decoder is not built";
    dir_ = fs::temp_directory_path() / ("vorn-helper-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  fs::path dir_;
};

// Collects the pixels into a vector, rows a little wider than the picture.
class VectorTarget final : public HelperTarget {
 public:
  uint32_t* begin(int width, int height, int* strideBytes) override {
    ++begun;
    this->width = width;
    this->height = height;
    *strideBytes = (width + 1) * 4;
    pixels.assign(static_cast<size_t>(width + 1) * height, 0xDEAD);
    return pixels.data();
  }
  void pictureSize(int width, int height) override {
    ownWidth = width;
    ownHeight = height;
  }
  std::vector<uint32_t> row(int y) const {
    return {pixels.begin() + y * (width + 1), pixels.begin() + y * (width + 1) + width};
  }
  int begun = 0, width = 0, height = 0, ownWidth = 0, ownHeight = 0;
  std::vector<uint32_t> pixels;
};

// A 2 x 2 grey TGA, bottom-left origin: bottom row 0x10 0x20, top row 0x30 0x40.
const std::vector<uint8_t> GreyTga = {0, 0, 3, 0, 0, 0, 0, 0,    0,    0,    0,
                                      0, 2, 0, 2, 0, 8, 0, 0x10, 0x20, 0x30, 0x40};

TEST_F(PictureHelper, HandsBackThePixels) {
  const std::string path = write("grey.tga", GreyTga);
  VectorTarget target;
  ASSERT_TRUE(decodeInHelper(path, "GREY.TGA", target));
  EXPECT_EQ(1, target.begun);
  EXPECT_EQ(2, target.width);
  EXPECT_EQ(2, target.height);
  EXPECT_EQ((std::vector<uint32_t>{0x303030, 0x404040}), target.row(0));
  EXPECT_EQ((std::vector<uint32_t>{0x101010, 0x202020}), target.row(1));
}

// Through the walled helper a picture comes back exactly as the decoders give it in this
// process.
TEST_F(PictureHelper, PicturesComeBackPixelForPixel) {
  struct Case {
    const char* fileName;
    const char* make;  // ImageMagick's arguments.
  };
  const Case cases[] = {
      {"plasma.jpg", "-seed 7 -size 640x480 plasma: -quality 85"},
      {"plasma-progressive.jpg", "-seed 8 -size 333x251 plasma: -interlace JPEG -quality 70"},
      {"plasma.gif", "-seed 9 -size 300x200 plasma: -colors 200"},
      {"plasma.bmp", "-seed 10 -size 123x45 plasma: -type TrueColor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    const std::string path = (dir_ / c.fileName).string();
    const std::string make = std::string("convert ") + c.make + " " + path + " 2>/dev/null";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const std::optional<DecodedPicture> here = decodePictureInMemory(bytes, c.fileName);
    ASSERT_TRUE(here.has_value());
    VectorTarget target;
    ASSERT_TRUE(decodeInHelper(path, c.fileName, target));
    ASSERT_EQ(here->width, target.width);
    ASSERT_EQ(here->height, target.height);
    int differing = 0;
    for (int y = 0; y < target.height; ++y) {
      const std::vector<uint32_t> row = target.row(y);
      for (int x = 0; x < target.width; ++x) differing += row[x] != here->at(x, y);
    }
    EXPECT_EQ(0, differing);
  }
}

TEST_F(PictureHelper, JpegRowsArriveWhole) {
  const std::string path = (dir_ / "big.jpg").string();
  const std::string make = "convert -size 640x2000 xc:#FF8000 -quality 95 " + path + " 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ImageMagick is not installed";
  VectorTarget target;
  ASSERT_TRUE(decodeInHelper(path, "big.jpg", target));
  ASSERT_EQ(640, target.width);
  ASSERT_EQ(2000, target.height);
  for (int y : {0, 31, 32, 1000, 1999}) {
    SCOPED_TRACE(y);
    for (uint32_t p : target.row(y)) {
      ASSERT_NEAR(0xFF, static_cast<int>(p >> 16), 3);
      ASSERT_NEAR(0x80, static_cast<int>(p >> 8 & 0xFF), 3);
      ASSERT_NEAR(0x00, static_cast<int>(p & 0xFF), 3);
    }
  }
}

// A large picture comes back at the size the viewer shows it (each side on its own), told with
// its own size: a BMP averaged down in the helper, a plain JPEG by libjpeg's DCT scaling, and a
// noisy one whose entropy-coded data is large enough for the parallel decoder.
TEST_F(PictureHelper, LargePicturesComeBackAtTheirShownSize) {
  const ShowRule rule{600, 440, 580, 420};
  struct Case {
    const char* name;
    const char* fileName;
    const char* make;  // ImageMagick's arguments, or nullptr for the BMP below.
    int ownWidth, ownHeight, width, height;
    uint32_t colour;  // Expected near the centre; 0 for noise, which is only checked to be grey.
  };
  const Case cases[] = {
      {"BMP", "big.bmp", nullptr, 1200, 500, 580, 420, 0x4080C0},
      {"plain JPEG", "plain.jpg", "-size 2400x1800 xc:#FF8000 -quality 95", 2400, 1800, 580, 420,
       0xFF8000},
      {"noisy JPEG", "noisy.jpg", "-size 3000x2000 xc:gray +noise Random -colorspace Gray", 3000,
       2000, 580, 420, 0},
      {"narrow but tall: only the height is reduced", "tall.jpg",
       "-size 300x2000 xc:#FF8000 -quality 95", 300, 2000, 300, 420, 0xFF8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / c.fileName).string();
    if (c.make == nullptr) {
      // A 24-bit BMP of one colour, rows bottom up, each padded to four bytes.
      const int rowBytes = (c.ownWidth * 3 + 3) / 4 * 4;
      const uint32_t size = 54 + static_cast<uint32_t>(rowBytes * c.ownHeight);
      std::vector<uint8_t> bmp(size, 0);
      auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) bmp[at + k] = static_cast<uint8_t>(v >> (8 * k));
      };
      bmp[0] = 'B';
      bmp[1] = 'M';
      put32(2, size);
      put32(10, 54);
      put32(14, 40);
      put32(18, static_cast<uint32_t>(c.ownWidth));
      put32(22, static_cast<uint32_t>(c.ownHeight));
      bmp[26] = 1;
      bmp[28] = 24;
      for (int y = 0; y < c.ownHeight; ++y) {
        for (int x = 0; x < c.ownWidth; ++x) {
          const size_t at = 54 + static_cast<size_t>(y) * rowBytes + 3 * x;
          bmp[at] = c.colour & 0xFF;
          bmp[at + 1] = c.colour >> 8 & 0xFF;
          bmp[at + 2] = c.colour >> 16 & 0xFF;
        }
      }
      write(c.fileName, bmp);
    } else {
      const std::string make = std::string("convert ") + c.make + " " + path + " 2>/dev/null";
      if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    }
    VectorTarget target;
    ASSERT_TRUE(decodeInHelper(path, c.fileName, target, rule));
    EXPECT_EQ(c.ownWidth, target.ownWidth);
    EXPECT_EQ(c.ownHeight, target.ownHeight);
    ASSERT_EQ(c.width, target.width);
    ASSERT_EQ(c.height, target.height);
    const uint32_t centre = target.row(c.height / 2)[c.width / 2];
    const int r = static_cast<int>(centre >> 16), g = static_cast<int>(centre >> 8 & 0xFF),
              b = static_cast<int>(centre & 0xFF);
    if (c.colour != 0) {
      EXPECT_NEAR(static_cast<int>(c.colour >> 16), r, 3);
      EXPECT_NEAR(static_cast<int>(c.colour >> 8 & 0xFF), g, 3);
      EXPECT_NEAR(static_cast<int>(c.colour & 0xFF), b, 3);
    } else {
      // Uniform noise averaged down is a mid grey: over the whole picture, since one pixel
      // (the mean of some 25 random ones) strays by 15 either way.
      double sum = 0;
      for (int y = 0; y < c.height; ++y) {
        for (uint32_t p : target.row(y)) sum += p >> 8 & 0xFF;
      }
      EXPECT_NEAR(128, sum / (static_cast<double>(c.width) * c.height), 8);
      EXPECT_NEAR(r, g, 2);
      EXPECT_NEAR(b, g, 2);
    }
    // The last row and column are written too.
    EXPECT_NE(0xDEADu, target.row(c.height - 1)[c.width - 1]);
  }
}

TEST_F(PictureHelper, FailuresGiveFalse) {
  struct Case {
    const char* name;
    std::string path;
    const char* fileName;
  };
  const Case cases[] = {
      {"missing file", (dir_ / "none.bmp").string(), "none.bmp"},
      {"a folder", dir_.string(), "x.bmp"},
      {"empty file", write("empty.bmp", {}), "empty.bmp"},
      {"unknown format", write("text.gif", {'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'}),
       "text.gif"},
      {"TGA content under another name", write("grey.pcx", GreyTga), "grey.pcx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorTarget target;
    EXPECT_FALSE(decodeInHelper(c.path, c.fileName, target));
    EXPECT_EQ(0, target.begun);
  }
}

}  // namespace
