// The decoder helper process: pixels come back through shared memory; failures of every kind
// are only a false result.
#include "platform/picture_helper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

// A 2 x 2 grey TGA, bottom-left origin: bottom row 0x10 0x20, top row 0x30 0x40.
const std::vector<uint8_t> GreyTga = {0, 0, 3, 0, 0, 0, 0, 0,    0,    0,    0,
                                      0, 2, 0, 2, 0, 8, 0, 0x10, 0x20, 0x30, 0x40};

TEST_F(PictureHelper, HandsBackThePixels) {
  const std::string path = write("grey.tga", GreyTga);
  std::vector<uint32_t> seen;
  int width = 0, height = 0;
  ASSERT_TRUE(decodeInHelper(path, "GREY.TGA", [&](int w, int h, const uint32_t* pixels) {
    width = w;
    height = h;
    seen.assign(pixels, pixels + w * h);
  }));
  EXPECT_EQ(2, width);
  EXPECT_EQ(2, height);
  EXPECT_EQ((std::vector<uint32_t>{0x303030, 0x404040, 0x101010, 0x202020}), seen);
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
    bool called = false;
    EXPECT_FALSE(
        decodeInHelper(c.path, c.fileName, [&](int, int, const uint32_t*) { called = true; }));
    EXPECT_FALSE(called);
  }
}

}  // namespace
