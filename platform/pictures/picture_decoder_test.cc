// The raster decoders against pictures of known content: files written by ImageMagick (when it
// is installed) and files built byte by byte for the variants it does not write.
#include "platform/pictures/picture_decoder.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pictures/area_reducer.h"
#include "platform/testing/files_testing.h"
#include "platform/testing/picture_files_testing.h"

// The test cases name only the fields of a picture that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// A 13 x 7 test pattern: odd width (row padding), every pixel distinct enough to tell rows,
// columns and channels apart.
constexpr int PatternWidth = 13;
constexpr int PatternHeight = 7;
uint32_t patternPixel(int x, int y) {
  return static_cast<uint32_t>((x * 19) & 0xFF) << 16 |
         static_cast<uint32_t>((y * 37) & 0xFF) << 8 |
         static_cast<uint32_t>((x * y * 5 + 40) & 0xFF);
}
// The same size in eight colours, for palette formats.
constexpr uint32_t EightColours[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                     0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF};
uint32_t palettePixel(int x, int y) { return EightColours[(x + 2 * y) % 8]; }
uint32_t monoPixel(int x, int y) { return (x + y) % 3 == 0 ? 0xFFFFFF : 0x000000; }

void put(Bytes& b, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

fs::path scratchDir() {
  const fs::path dir =
      fs::temp_directory_path() / ("vorn-decoder-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

Bytes ppmOf(uint32_t (*pixel)(int, int)) {
  const std::string header =
      "P6\n" + std::to_string(PatternWidth) + " " + std::to_string(PatternHeight) + "\n255\n";
  Bytes b(header.begin(), header.end());
  for (int y = 0; y < PatternHeight; ++y) {
    for (int x = 0; x < PatternWidth; ++x) {
      const uint32_t c = pixel(x, y);
      b.push_back(c >> 16);
      b.push_back((c >> 8) & 0xFF);
      b.push_back(c & 0xFF);
    }
  }
  return b;
}

bool haveConvert() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// Runs ImageMagick on the pattern; empty when it fails.
Bytes convertPattern(uint32_t (*pixel)(int, int), const std::string& options,
                     const std::string& output) {
  const fs::path dir = scratchDir();
  writeFile(dir / "in.ppm", ppmOf(pixel));
  const fs::path out = dir / output.substr(output.find(':') + 1);
  const std::string command = "convert " + (dir / "in.ppm").string() + " " + options + " " +
                              output.substr(0, output.find(':') + 1) + out.string() +
                              " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  Bytes b = readFileBytes(out);
  fs::remove(out);
  return b;
}

int channelDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  }
  return worst;
}

void expectPicture(const Bytes& file, const char* name, uint32_t (*pixel)(int, int),
                   int tolerance = 0) {
  const auto picture = decodePictureInMemory(file, name);
  ASSERT_TRUE(picture.has_value());
  ASSERT_EQ(PatternWidth, picture->width);
  ASSERT_EQ(PatternHeight, picture->height);
  int worst = 0;
  for (int y = 0; y < PatternHeight; ++y) {
    for (int x = 0; x < PatternWidth; ++x) {
      const int d = channelDistance(pixel(x, y), picture->at(x, y));
      if (d > worst && tolerance == 0) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << picture->at(x, y)
                      << ", expected " << pixel(x, y);
        return;
      }
      worst = std::max(worst, d);
    }
  }
  EXPECT_LE(worst, tolerance);
}

TEST(PictureDecoder, FilesWrittenByImageMagick) {
  if (!haveConvert()) GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    const char* name;
    uint32_t (*pixel)(int, int);
    const char* options;
    const char* output;
    int tolerance;
  };
  // TGA files get "-orient TopLeft": without it this ImageMagick writes the top row first while
  // its header announces a bottom-left origin.
  const Case cases[] = {
      {"bmp 24 bits", patternPixel, "-type TrueColor", "BMP3:a.bmp", 0},
      {"bmp 32 bits (v5 header)", patternPixel, "-type TrueColorAlpha", "BMP:a.bmp", 0},
      {"bmp 8-bit palette", palettePixel, "-type Palette -colors 8", "BMP3:a.bmp", 0},
      {"bmp 1 bit", monoPixel, "-type Bilevel", "BMP3:a.bmp", 0},
      {"bmp rle8", palettePixel, "-type Palette -compress RLE", "BMP3:a.rle", 0},
      {"dib", patternPixel, "-type TrueColor", "DIB:a.dib", 0},
      {"pcx 24 bits", patternPixel, "-type TrueColor", "PCX:a.pcx", 0},
      {"pcx 8-bit palette", palettePixel, "-type Palette", "PCX:a.pcx", 0},
      {"pcx 1 bit", monoPixel, "-type Bilevel", "PCX:a.pcx", 0},
      {"gif", palettePixel, "", "GIF:a.gif", 0},
      {"gif interlaced", palettePixel, "-interlace GIF", "GIF:a.gif", 0},
      {"gif 87a", palettePixel, "", "GIF87:a.gif", 0},
      {"jpeg baseline", palettePixel, "-quality 100 -sampling-factor 1x1", "JPEG:a.jpg", 40},
      {"jpeg progressive", palettePixel, "-quality 100 -sampling-factor 1x1 -interlace JPEG",
       "JPEG:a.jif", 40},
      {"jpeg grey", monoPixel, "-quality 100 -colorspace Gray", "JPEG:a.jpg", 40},
      {"tga true colour", patternPixel, "-orient TopLeft -type TrueColor", "TGA:a.tga", 0},
      {"tga true colour rle", patternPixel, "-orient TopLeft -type TrueColor -compress RLE",
       "TGA:a.tga", 0},
      {"tga colour-mapped", palettePixel, "-orient TopLeft -type Palette", "TGA:a.tga", 0},
      {"tga colour-mapped rle", palettePixel, "-orient TopLeft -type Palette -compress RLE",
       "TGA:a.tga", 0},
      {"tga grey", monoPixel, "-orient TopLeft -type Grayscale", "TGA:a.tga", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = convertPattern(c.pixel, c.options, c.output);
    ASSERT_FALSE(file.empty());
    const std::string output = c.output;
    expectPicture(file, output.substr(output.find(':') + 1).c_str(), c.pixel, c.tolerance);
  }
}

TEST(PictureDecoder, AnimatedGifShowsItsFirstFrame) {
  if (!haveConvert()) GTEST_SKIP() << "ImageMagick is not installed";
  const fs::path dir = scratchDir();
  const std::string command =
      "convert -size 6x4 xc:red xc:blue -loop 0 GIF:" + (dir / "anim.gif").string() +
      " >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(command.c_str()));
  const auto picture = decodePictureInMemory(readFileBytes(dir / "anim.gif"), "anim.gif");
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(6, picture->width);
  EXPECT_EQ(0xFF0000u, picture->at(5, 3));
}

TEST(PictureDecoder, GifWithAnAbsurdScreenShowsItsImage) {
  // Screen 65535 x 65535, global table red and blue, one 2 x 1 image of indexes 0 and 1.
  const Bytes gif = {'G', 'I',  'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0,
                     0,   0xFF, 0,   0,   0,   0,   0xFF, ',',  0,    0,    0,    0,
                     2,   0,    1,   0,   0,   2,   2,    0x44, 0x0A, 0,    ';'};
  const auto p = decodePictureInMemory(gif, "a.gif");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(2, p->width);
  EXPECT_EQ(1, p->height);
  EXPECT_EQ((std::vector<uint32_t>{0xFF0000, 0x0000FF}), p->pixels);
}

// ---- GIF built by hand ----------------------------------------------------------------------

// LZW data of `indexes` under `minimumCodeSize`, as sub-blocks: every index a literal code, a
// clear code before the table would widen the codes.
Bytes gifLzw(int minimumCodeSize, const std::vector<int>& indexes) {
  const int clear = 1 << minimumCodeSize, width = minimumCodeSize + 1;
  Bytes packed;
  uint32_t buffer = 0;
  int bits = 0;
  auto emit = [&](int code) {
    buffer |= uint32_t(code) << bits;
    bits += width;
    while (bits >= 8) {
      packed.push_back(static_cast<uint8_t>(buffer));
      buffer >>= 8;
      bits -= 8;
    }
  };
  emit(clear);
  int sinceClear = 0;
  for (int index : indexes) {
    if (sinceClear == clear - 2) {
      emit(clear);
      sinceClear = 0;
    }
    emit(index);
    ++sinceClear;
  }
  emit(clear + 1);
  if (bits > 0) packed.push_back(static_cast<uint8_t>(buffer));
  Bytes out = {static_cast<uint8_t>(minimumCodeSize)};
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), packed.begin() + at, packed.begin() + at + n);
  }
  out.push_back(0);
  return out;
}

struct GifBuilder {
  Bytes bytes;
  explicit GifBuilder(int width, int height, std::vector<uint32_t> colours = {},
                      int background = 0) {
    bytes = {'G', 'I', 'F', '8', '9', 'a'};
    put16(width);
    put16(height);
    bytes.push_back(colours.empty() ? 0 : static_cast<uint8_t>(0x80 | tableBits(colours)));
    bytes.push_back(static_cast<uint8_t>(background));
    bytes.push_back(0);
    table(colours);
  }
  GifBuilder& control(int delay, int transparent = -1) {
    bytes.insert(bytes.end(), {0x21, 0xF9, 4, static_cast<uint8_t>(transparent >= 0 ? 1 : 0)});
    put16(delay);
    bytes.insert(bytes.end(), {static_cast<uint8_t>(transparent >= 0 ? transparent : 0), 0});
    return *this;
  }
  GifBuilder& looping() {
    const char* app = "NETSCAPE2.0";
    bytes.insert(bytes.end(), {0x21, 0xFF, 11});
    bytes.insert(bytes.end(), app, app + 11);
    bytes.insert(bytes.end(), {3, 1, 0, 0, 0});
    return *this;
  }
  GifBuilder& image(int left, int top, int width, int height, const std::vector<int>& indexes,
                    std::vector<uint32_t> colours = {}, int minimumCodeSize = 2,
                    bool interlaced = false) {
    bytes.push_back(',');
    put16(left);
    put16(top);
    put16(width);
    put16(height);
    bytes.push_back(static_cast<uint8_t>((colours.empty() ? 0 : 0x80 | tableBits(colours)) |
                                         (interlaced ? 0x40 : 0)));
    table(colours);
    const Bytes data = gifLzw(minimumCodeSize, indexes);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  Bytes done() {
    bytes.push_back(';');
    return bytes;
  }

 private:
  static int tableBits(const std::vector<uint32_t>& colours) {
    int bits = 0;
    while ((2 << bits) < static_cast<int>(colours.size())) ++bits;
    return bits;
  }
  void table(std::vector<uint32_t> colours) {
    if (colours.empty()) return;
    colours.resize(size_t{2} << tableBits(colours), 0);
    for (uint32_t c : colours) {
      bytes.insert(bytes.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                 static_cast<uint8_t>(c)});
    }
  }
  void put16(int v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
};

TEST(PictureDecoder, GifFramesCodeSizesTransparencyAndEmptyScreens) {
  constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, K = 0, W = 0xFFFFFF;
  const std::vector<uint32_t> rgbw = {R, G, B, W};
  struct Case {
    const char* name;
    Bytes file;
    int width, height;
    std::vector<uint32_t> pixels;
  };
  const std::vector<Case> cases = {
      {"minimum code size 10",
       GifBuilder(4, 1, rgbw).image(0, 0, 4, 1, {0, 1, 2, 3}, {}, 10).done(),
       4,
       1,
       {R, G, B, W}},
      {"minimum code size 11, many codes",
       GifBuilder(300, 1, rgbw).image(0, 0, 300, 1, std::vector<int>(300, 2), {}, 11).done(), 300,
       1, std::vector<uint32_t>(300, B)},
      {"a minimum code size above 11 decodes nothing",
       GifBuilder(2, 1, rgbw).image(0, 0, 2, 1, {0, 1}, {}, 12).done(),
       2,
       1,
       {K, K}},
      {"blocks without delay make one picture, each with its own colours",
       GifBuilder(2, 2)
           .control(0)
           .image(0, 0, 2, 1, {0, 1}, {R, G})
           .control(0)
           .image(0, 1, 2, 1, {0, 1}, {B, W})
           .done(),
       2,
       2,
       {R, G, B, W}},
      {"the first frame ends with the first block that has a delay",
       GifBuilder(2, 2, rgbw)
           .image(0, 0, 2, 1, {0, 1})
           .control(10)
           .image(0, 1, 2, 1, {2, 3})
           .control(0)
           .image(0, 0, 2, 2, {3, 3, 3, 3})
           .done(),
       2,
       2,
       {R, G, B, W}},
      {"a zero-delay background is completed by the block after it, looping or not",
       GifBuilder(2, 2, rgbw)
           .looping()
           .control(0)
           .image(0, 0, 2, 2, {1, 1, 1, 1})
           .control(10)
           .image(1, 0, 1, 2, {2, 2})
           .control(10)
           .image(0, 0, 2, 2, {0, 0, 0, 0})
           .done(),
       2,
       2,
       {G, B, G, B}},
      {"gif87a: several images without control blocks show the first",
       [&] {
         Bytes b =
             GifBuilder(2, 1, rgbw).image(0, 0, 2, 1, {0, 1}).image(0, 0, 2, 1, {2, 2}).done();
         b[4] = '7';
         return b;
       }(),
       2,
       1,
       {R, G}},
      {"gif87a: tiles without control blocks make one picture",
       [&] {
         Bytes b =
             GifBuilder(2, 2, rgbw).image(0, 0, 2, 1, {0, 1}).image(0, 1, 2, 1, {2, 3}).done();
         b[4] = '7';
         return b;
       }(),
       2,
       2,
       {R, G, B, W}},
      {"interlaced blocks side by side",
       GifBuilder(2, 9, rgbw)
           .image(0, 0, 1, 9, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 2, true)
           .image(1, 0, 1, 9, {0, 1, 1, 1, 2, 2, 2, 3, 3}, {}, 2, true)
           .done(),
       2,
       9,
       // The second block's rows in file order: 0, 8, 4, 2, 6, 1, 3, 5, 7.
       {R, R, R, B, R, G, R, B, R, G, R, W, R, B, R, W, R, G}},
      {"a looping animation shows its first image",
       GifBuilder(2, 1, rgbw)
           .looping()
           .control(0)
           .image(0, 0, 2, 1, {0, 0})
           .control(0)
           .image(0, 0, 2, 1, {1, 1})
           .done(),
       2,
       1,
       {R, R}},
      {"transparent pixels show black, the viewer's background",
       GifBuilder(3, 1, rgbw).control(0, 3).image(0, 0, 3, 1, {0, 3, 1}).done(),
       3,
       1,
       {R, K, G}},
      {"transparent pixels of a later block show the earlier one",
       GifBuilder(2, 1, rgbw)
           .image(0, 0, 2, 1, {2, 2})
           .control(0, 3)
           .image(0, 0, 2, 1, {3, 0})
           .done(),
       2,
       1,
       {B, R}},
      {"a logical screen without an image shows its background",
       GifBuilder(2, 2, rgbw, 2).done(),
       2,
       2,
       {B, B, B, B}},
      {"a logical screen with an empty image shows its background",
       GifBuilder(2, 1, rgbw, 1).image(0, 0, 0, 0, {}).done(),
       2,
       1,
       {G, G}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = decodePictureInMemory(c.file, "a.gif");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(c.width, p->width);
    EXPECT_EQ(c.height, p->height);
    EXPECT_EQ(c.pixels, p->pixels);
  }
  // Without a logical screen there is nothing to show.
  EXPECT_FALSE(decodePictureInMemory(GifBuilder(0, 0, rgbw).done(), "a.gif").has_value());
}

// LZW data as encoders write it: codes that grow to 12 bits, strings of thousands of indexes,
// tables cleared when full or kept full, strings decoded long before they are used again.
TEST(PictureDecoder, GifDataOfAGrowingCodeEncoder) {
  struct Case {
    const char* name;
    int width, height, minimumCodeSize, spread;  // Random indexes below spread, or one (0).
  };
  const Case cases[] = {
      {"few colours, long strings", 300, 200, 8, 3},
      {"many colours, table cleared often", 257, 123, 8, 256},
      {"two colours at code size 2", 640, 480, 2, 2},
      {"one colour, the table kept full", 1000, 700, 8, 0},
  };
  std::mt19937 random(21);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t count = static_cast<size_t>(c.width) * c.height;
    std::vector<uint8_t> indexes(count, 5);
    for (uint8_t& i : indexes) {
      if (c.spread > 0) i = static_cast<uint8_t>(random() % c.spread);
    }
    const PictureFile data = c.spread > 0 ? gifImageData(c.minimumCodeSize, indexes)
                                          : gifImageDataOfOneIndex(c.minimumCodeSize, 5, count);
    const PictureFile file =
        GifWriter(c.width, c.height, 256).image(0, 0, c.width, c.height, data).done();
    const auto p = decodePictureInMemory(file, "a.gif");
    ASSERT_TRUE(p.has_value());
    // The writer's table: entry i is (i * 37, 255 - i, i * 11).
    size_t wrong = 0;
    for (size_t k = 0; k < count; ++k) {
      const uint32_t i = indexes[k];
      const uint32_t want = (i * 37 & 0xFF) << 16 | (255 - i) << 8 | (i * 11 & 0xFF);
      if (p->pixels[k] != want) ++wrong;
    }
    EXPECT_EQ(0u, wrong);
  }
}

// ---- BMP variants built by hand -----------------------------------------------------------

struct BmpLayout {
  int headerSize = 40;
  int bits = 24;
  uint32_t compression = 0;
  bool topDown = false;
  std::vector<uint32_t> palette;
  std::vector<uint32_t> masks;  // In the header (v4) or after a 40-byte one.
  Bytes data;
};

Bytes buildBmp(const BmpLayout& s, int width, int height) {
  Bytes info;
  put(info, s.headerSize, 4);
  if (s.headerSize == 12) {
    put(info, width, 2);
    put(info, height, 2);
    put(info, 1, 2);
    put(info, s.bits, 2);
  } else {
    put(info, width, 4);
    put(info, static_cast<uint32_t>(s.topDown ? -height : height), 4);
    put(info, 1, 2);
    put(info, s.bits, 2);
    put(info, s.compression, 4);
    put(info, static_cast<uint32_t>(s.data.size()), 4);
    put(info, 2835, 4);
    put(info, 2835, 4);
    put(info, static_cast<uint32_t>(s.palette.size()), 4);
    put(info, 0, 4);
    if (s.headerSize > 40) {
      for (size_t i = 0; i < 4; ++i) put(info, i < s.masks.size() ? s.masks[i] : 0, 4);
      while (info.size() < static_cast<size_t>(s.headerSize)) info.push_back(0);
    } else {
      for (uint32_t m : s.masks) put(info, m, 4);
    }
  }
  for (uint32_t c : s.palette) put(info, c, s.headerSize == 12 ? 3 : 4);
  Bytes file = {'B', 'M'};
  put(file, static_cast<uint32_t>(14 + info.size() + s.data.size()), 4);
  put(file, 0, 4);
  put(file, static_cast<uint32_t>(14 + info.size()), 4);
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), s.data.begin(), s.data.end());
  return file;
}

// Rows of the pattern in file order, padded to 4 bytes, each pixel written by `write`.
template <typename Write>
Bytes rowsOf(uint32_t (*pixel)(int, int), bool topDown, int bitsPerPixel, Write write) {
  Bytes data;
  for (int i = 0; i < PatternHeight; ++i) {
    const int y = topDown ? i : PatternHeight - 1 - i;
    Bytes row;
    write(row, y, pixel);
    row.resize((PatternWidth * bitsPerPixel + 31) / 32 * 4, 0);
    data.insert(data.end(), row.begin(), row.end());
  }
  return data;
}

Bytes rows24(uint32_t (*pixel)(int, int), bool topDown) {
  return rowsOf(pixel, topDown, 24, [](Bytes& row, int y, auto px) {
    for (int x = 0; x < PatternWidth; ++x) put(row, px(x, y), 3);
  });
}

int paletteIndex(uint32_t colour) {
  for (int i = 0; i < 8; ++i) {
    if (EightColours[i] == colour) return i;
  }
  return 0;
}

Bytes rowsIndexed(int bits, bool topDown) {
  return rowsOf(palettePixel, topDown, bits, [bits](Bytes& row, int y, auto px) {
    const int perByte = 8 / bits;
    row.assign((PatternWidth + perByte - 1) / perByte, 0);
    for (int x = 0; x < PatternWidth; ++x) {
      const int index = paletteIndex(px(x, y)) & ((1 << bits) - 1);
      row[x / perByte] |= index << (8 - bits * (x % perByte + 1));
    }
  });
}

uint32_t to565(uint32_t c) { return (c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31); }
uint32_t from565(uint32_t v) {
  const uint32_t r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
  return (r * 255 + 15) / 31 << 16 | (g * 255 + 31) / 63 << 8 | (b * 255 + 15) / 31;
}
uint32_t pattern565(int x, int y) { return from565(to565(patternPixel(x, y))); }
uint32_t from555(uint32_t v) {
  const uint32_t r = v >> 10 & 31, g = v >> 5 & 31, b = v & 31;
  return (r * 255 + 15) / 31 << 16 | (g * 255 + 15) / 31 << 8 | (b * 255 + 15) / 31;
}
uint32_t to555(uint32_t c) { return (c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31); }
uint32_t pattern555(int x, int y) { return from555(to555(patternPixel(x, y))); }

std::vector<uint32_t> eightPalette(int entries) {
  std::vector<uint32_t> p(EightColours, EightColours + 8);
  p.resize(entries, 0x123456);
  return p;
}

// RLE4 of the palette pattern: the first half of each row as runs of two alternating colours,
// the rest as an absolute run.
Bytes rle4Rows() {
  Bytes data;
  for (int i = 0; i < PatternHeight; ++i) {
    const int y = PatternHeight - 1 - i;
    data.push_back(2);
    data.push_back(paletteIndex(palettePixel(0, y)) << 4 | paletteIndex(palettePixel(1, y)));
    const int rest = PatternWidth - 2;
    data.push_back(0);
    data.push_back(rest);
    Bytes packed((rest + 1) / 2, 0);
    for (int x = 0; x < rest; ++x) {
      packed[x / 2] |= paletteIndex(palettePixel(x + 2, y)) << (x % 2 == 0 ? 4 : 0);
    }
    if (packed.size() % 2 != 0) packed.push_back(0);
    data.insert(data.end(), packed.begin(), packed.end());
    data.push_back(0);
    data.push_back(0);
  }
  data.push_back(0);
  data.push_back(1);
  return data;
}

TEST(PictureDecoder, BmpVariants) {
  struct Case {
    const char* name;
    BmpLayout layout;
    uint32_t (*pixel)(int, int);
  };
  const Case cases[] = {
      {"24 bits top-down", {.topDown = true, .data = rows24(patternPixel, true)}, patternPixel},
      {"os/2 core header 24 bits",
       {.headerSize = 12, .data = rows24(patternPixel, false)},
       patternPixel},
      {"os/2 core header 4 bits",
       {.headerSize = 12, .bits = 4, .palette = eightPalette(16), .data = rowsIndexed(4, false)},
       palettePixel},
      {"os/2 2.x header 8 bits",
       {.headerSize = 64, .bits = 8, .palette = eightPalette(8), .data = rowsIndexed(8, false)},
       palettePixel},
      {"2 bits",
       {.bits = 2, .palette = eightPalette(4), .data = rowsIndexed(2, false)},
       [](int x, int y) { return EightColours[(x + 2 * y) % 4]; }},
      {"4 bits",
       {.bits = 4, .palette = eightPalette(16), .data = rowsIndexed(4, false)},
       palettePixel},
      {"rle4",
       {.bits = 4, .compression = 2, .palette = eightPalette(16), .data = rle4Rows()},
       palettePixel},
      {"16 bits 555",
       {.bits = 16,
        .data = rowsOf(patternPixel, false, 16,
                       [](Bytes& row, int y, auto px) {
                         for (int x = 0; x < PatternWidth; ++x) put(row, to555(px(x, y)), 2);
                       })},
       pattern555},
      {"16 bits 565 bit fields",
       {.bits = 16,
        .compression = 3,
        .masks = {0xF800, 0x07E0, 0x001F},
        .data = rowsOf(patternPixel, false, 16,
                       [](Bytes& row, int y, auto px) {
                         for (int x = 0; x < PatternWidth; ++x) put(row, to565(px(x, y)), 2);
                       })},
       pattern565},
      {"32 bits bit fields in a v4 header, top-down",
       {.headerSize = 108,
        .bits = 32,
        .compression = 3,
        .topDown = true,
        .masks = {0x0000FF00, 0x00FF0000, 0xFF000000},
        .data = rowsOf(patternPixel, true, 32,
                       [](Bytes& row, int y, auto px) {
                         const uint32_t c = px(0, 0) * 0 + px(0, y) * 0;  // keep px used
                         (void)c;
                         for (int x = 0; x < PatternWidth; ++x) {
                           const uint32_t p = px(x, y);
                           put(row,
                               (p & 0xFF) << 24 | (p >> 8 & 0xFF) << 16 | (p >> 16 & 0xFF) << 8, 4);
                         }
                       })},
       patternPixel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectPicture(buildBmp(c.layout, PatternWidth, PatternHeight), "x.bmp", c.pixel);
  }
}

TEST(PictureDecoder, AlphaIsCompositedOntoBlack) {
  // Three pixels of one colour at alpha 255, 128 and 0, stored BGRA.
  auto bgra = [](uint32_t rgb, std::vector<uint32_t> alphas) {
    Bytes row;
    for (uint32_t a : alphas) put(row, a << 24 | rgb, 4);
    while (row.size() % 4) row.push_back(0);
    return row;
  };
  auto tga32 = [](int descriptor, uint32_t rgb, std::vector<uint32_t> alphas) {
    Bytes file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put(file, static_cast<uint32_t>(alphas.size()), 2);
    put(file, 1, 2);
    file.push_back(32);
    file.push_back(static_cast<uint8_t>(descriptor));
    for (uint32_t a : alphas) put(file, a << 24 | rgb, 4);
    return file;
  };
  struct Case {
    const char* name;
    Bytes file;
    const char* fileName;
    std::vector<uint32_t> want;
  };
  const std::vector<Case> cases = {
      {"bmp 32 bits, alpha in the fourth byte",
       buildBmp({.bits = 32, .data = bgra(0xFF0000, {255, 128, 0})}, 3, 1),
       "a.bmp",
       {0xFF0000, 0x800000, 0}},
      {"bmp 32 bits whose alpha is zero throughout is opaque",
       buildBmp({.bits = 32, .data = bgra(0x00FF00, {0, 0, 0})}, 3, 1),
       "a.bmp",
       {0x00FF00, 0x00FF00, 0x00FF00}},
      {"bmp v5 with an alpha mask",
       buildBmp({.headerSize = 124,
                 .bits = 32,
                 .compression = 3,
                 .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                 .data = bgra(0x0000FF, {255, 128, 0})},
                3, 1),
       "a.bmp",
       {0x0000FF, 0x000080, 0}},
      {"tga 32 bits with attribute bits",
       tga32(0x28, 0xFFFFFF, {255, 128, 0}),
       "a.tga",
       {0xFFFFFF, 0x808080, 0}},
      {"tga 32 bits without attribute bits ignores alpha",
       tga32(0x20, 0xFFFFFF, {255, 128, 0}),
       "a.tga",
       {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = decodePictureInMemory(c.file, c.fileName);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(c.want, p->pixels);
  }
}

TEST(PictureDecoder, BmpDataOffsetInsideItsColourTable) {
  const BmpLayout layout{.bits = 8, .palette = eightPalette(256), .data = rowsIndexed(8, false)};
  const Bytes good = buildBmp(layout, PatternWidth, PatternHeight);
  struct Case {
    const char* name;
    uint32_t offset;
  };
  const Case cases[] = {
      {"the header's offset", 14 + 40 + 256 * 4},
      {"an offset into the colour table", 14 + 40},
      {"an offset into the table's middle", 14 + 40 + 100},
      {"an offset into the info header", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = good;
    file[10] = static_cast<uint8_t>(c.offset);
    file[11] = static_cast<uint8_t>(c.offset >> 8);
    expectPicture(file, "x.bmp", palettePixel);
  }
  // A file one byte short of its table and pixels (the last row's padding): an offset at the
  // table's start or in it leaves the table too short for the pixels read from there.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", one byte short");
    Bytes file = good;
    file.pop_back();
    file[10] = static_cast<uint8_t>(c.offset);
    file[11] = static_cast<uint8_t>(c.offset >> 8);
    expectPicture(file, "x.bmp", palettePixel);
  }
  {
    SCOPED_TRACE("a table shorter than declared, with the offset right after it");
    BmpLayout shortTable{.bits = 8, .palette = eightPalette(8), .data = rowsIndexed(8, false)};
    Bytes file = buildBmp(shortTable, PatternWidth, PatternHeight);
    file[46] = file[47] = 0;  // Colours used: 0, which declares 256.
    expectPicture(file, "x.bmp", palettePixel);
  }
}

TEST(PictureDecoder, Os2ArrayAndRle24) {
  {
    SCOPED_TRACE("bitmap array: the first bitmap, offsets from the file start");
    Bytes inner = buildBmp({.data = rows24(patternPixel, false)}, PatternWidth, PatternHeight);
    inner[10] += 14;
    Bytes file = {'B', 'A'};
    put(file, static_cast<uint32_t>(14 + inner.size()), 4);
    put(file, 0, 4);
    put(file, 0, 4);
    file.insert(file.end(), inner.begin(), inner.end());
    expectPicture(file, "array.bmp", patternPixel);
  }
  {
    SCOPED_TRACE("os/2 rle24");
    Bytes data;
    for (int i = 0; i < PatternHeight; ++i) {
      const int y = PatternHeight - 1 - i;
      data.push_back(0);  // An absolute run of the whole row (13 pixels, 39 bytes, padded).
      data.push_back(PatternWidth);
      for (int x = 0; x < PatternWidth; ++x) put(data, patternPixel(x, y), 3);
      data.push_back(0);
      data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    expectPicture(
        buildBmp({.headerSize = 64, .compression = 4, .data = data}, PatternWidth, PatternHeight),
        "a.bmp", patternPixel);
  }
}

TEST(PictureDecoder, Rle8EscapesAndClipping) {
  // A 4 x 3 picture: a run, a delta that skips a pixel and a row, an absolute run of odd
  // length (padded), a run past the right edge (clipped), then end of picture.
  const Bytes data = {3, 1, 0, 2, 1, 1, 0, 3, 2, 3, 1, 0, 9, 2, 0, 1};
  BmpLayout layout{.bits = 8, .compression = 1, .palette = eightPalette(4), .data = data};
  const auto p = decodePictureInMemory(buildBmp(layout, 4, 3), "a.rle");
  ASSERT_TRUE(p.has_value());
  const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, K = 0;
  // Bottom row (y = 2): R R R K; the delta moves to x = 4, y = 1, where the absolute run
  // starts past the edge, and the clipped run of 9 also falls outside, so rows 0 and 1 are
  // blank.
  const std::vector<uint32_t> want = {K, K, K, K, K, K, K, K, R, R, R, K};
  EXPECT_EQ(want, p->pixels);
  (void)G;
  (void)B;
}

// ---- PCX built by hand --------------------------------------------------------------------

Bytes pcxHeader(int version, int bits, int planes, int bytesPerLine,
                const std::vector<uint32_t>& palette16) {
  Bytes h = {0x0A, static_cast<uint8_t>(version), 1, static_cast<uint8_t>(bits)};
  put(h, 0, 2);
  put(h, 0, 2);
  put(h, PatternWidth - 1, 2);
  put(h, PatternHeight - 1, 2);
  put(h, 72, 2);
  put(h, 72, 2);
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = i < static_cast<int>(palette16.size()) ? palette16[i] : 0;
    h.push_back(c >> 16);
    h.push_back(c >> 8 & 0xFF);
    h.push_back(c & 0xFF);
  }
  h.push_back(0);
  h.push_back(static_cast<uint8_t>(planes));
  put(h, bytesPerLine, 2);
  put(h, 1, 2);
  h.resize(128, 0);
  return h;
}

// Run-length encodes one line the way PCX writers do.
void pcxEncode(Bytes& out, const Bytes& line) {
  for (size_t i = 0; i < line.size();) {
    size_t n = 1;
    while (i + n < line.size() && line[i + n] == line[i] && n < 63) ++n;
    if (n > 1 || line[i] >= 0xC0) {
      out.push_back(static_cast<uint8_t>(0xC0 | n));
    }
    out.push_back(line[i]);
    i += n;
  }
}

TEST(PictureDecoder, PcxPlanarAndCga) {
  const int bytesPerLine = 2;  // 13 pixels at one bit, rounded to an even count.
  {
    SCOPED_TRACE("4-plane EGA");
    Bytes file = pcxHeader(5, 1, 4, bytesPerLine, eightPalette(16));
    for (int y = 0; y < PatternHeight; ++y) {
      Bytes line(4 * bytesPerLine, 0);
      for (int x = 0; x < PatternWidth; ++x) {
        const int index = paletteIndex(palettePixel(x, y));
        for (int plane = 0; plane < 4; ++plane) {
          if (index >> plane & 1) line[plane * bytesPerLine + x / 8] |= 0x80 >> (x % 8);
        }
      }
      pcxEncode(file, line);
    }
    expectPicture(file, "ega.pcx", palettePixel);
  }
  {
    SCOPED_TRACE("4 bits in one plane");
    const int lineBytes = 8;
    Bytes file = pcxHeader(5, 4, 1, lineBytes, eightPalette(16));
    for (int y = 0; y < PatternHeight; ++y) {
      Bytes line(lineBytes, 0);
      for (int x = 0; x < PatternWidth; ++x) {
        line[x / 2] |= paletteIndex(palettePixel(x, y)) << (x % 2 == 0 ? 4 : 0);
      }
      pcxEncode(file, line);
    }
    expectPicture(file, "four.pcx", palettePixel);
  }
  {
    SCOPED_TRACE("2-bit CGA");
    const int cgaBytes = 4;
    Bytes file = pcxHeader(5, 2, 1, cgaBytes, eightPalette(4));
    for (int y = 0; y < PatternHeight; ++y) {
      Bytes line(cgaBytes, 0);
      for (int x = 0; x < PatternWidth; ++x) {
        line[x / 4] |= (paletteIndex(palettePixel(x, y)) & 3) << (6 - 2 * (x % 4));
      }
      pcxEncode(file, line);
    }
    expectPicture(file, "cga.pcx", [](int x, int y) { return EightColours[(x + 2 * y) % 4]; });
  }
}

// ---- TGA built by hand --------------------------------------------------------------------

TEST(PictureDecoder, TgaOriginsAndDepths) {
  struct Case {
    const char* name;
    int descriptor;  // Bit 4: right to left; bit 5: top to bottom.
    int bits;
  };
  const Case cases[] = {
      {"bottom-left 24", 0x00, 24},
      {"top-left 32", 0x28, 32},
      {"bottom-right 24", 0x10, 24},
      {"top-right 16", 0x30, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = {0, 0, 2};
    put(file, 0, 2);
    put(file, 0, 2);
    file.push_back(0);
    put(file, 0, 2);
    put(file, 0, 2);
    put(file, PatternWidth, 2);
    put(file, PatternHeight, 2);
    file.push_back(static_cast<uint8_t>(c.bits));
    file.push_back(static_cast<uint8_t>(c.descriptor));
    const bool rightToLeft = c.descriptor & 0x10, topToBottom = c.descriptor & 0x20;
    for (int row = 0; row < PatternHeight; ++row) {
      for (int column = 0; column < PatternWidth; ++column) {
        const int x = rightToLeft ? PatternWidth - 1 - column : column;
        const int y = topToBottom ? row : PatternHeight - 1 - row;
        const uint32_t p = patternPixel(x, y);
        if (c.bits == 16) {
          put(file, to555(p) | 0x8000, 2);
        } else {
          put(file, p, 3);
          if (c.bits == 32) file.push_back(0xFF);
        }
      }
    }
    expectPicture(file, "x.TGA", c.bits == 16 ? pattern555 : patternPixel);
  }
}

TEST(PictureDecoder, TgaIsRecognisedOnlyByItsExtension) {
  Bytes file = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 0x80};
  EXPECT_EQ(PictureFormat::Tga, detectPictureFormat(file, "c:\\pics\\grey.tga"));
  EXPECT_EQ(PictureFormat::Unknown, detectPictureFormat(file, "c:\\pics\\grey.bmp"));
  const auto p = decodePictureInMemory(file, "GREY.TGA");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(0x808080u, p->at(0, 0));
}

// ---- JPEG written through libjpeg ---------------------------------------------------------

// CMYK is written inverted, as the programs that write CMYK JPEGs store it, with or without the
// Adobe marker that says so.
Bytes encodeJpeg(bool arithmetic, bool cmyk, bool adobeMarker, int width = PatternWidth,
                 int height = PatternHeight) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = cmyk ? 4 : 3;
  cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  cinfo.arith_code = arithmetic ? TRUE : FALSE;
  cinfo.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * cinfo.input_components);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = palettePixel(x, y);
      const uint8_t r = p >> 16, g = p >> 8 & 0xFF, b = p & 0xFF;
      if (cmyk) {
        // Plain CMYK without black, inverted.
        uint8_t* q = &row[4 * x];
        q[0] = r;
        q[1] = g;
        q[2] = b;
        q[3] = 255;
      } else {
        row[3 * x] = r;
        row[3 * x + 1] = g;
        row[3 * x + 2] = b;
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

TEST(PictureDecoder, JpegArithmeticAndCmyk) {
  struct Case {
    const char* name;
    bool arithmetic, cmyk, adobeMarker;
  };
  const Case cases[] = {
      {"arithmetic coding", true, false, false},
      {"adobe cmyk (inverted)", false, true, true},
      {"cmyk without an Adobe marker is taken as inverted too", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectPicture(encodeJpeg(c.arithmetic, c.cmyk, c.adobeMarker), "x.jpg", palettePixel, 40);
  }
}

// libjpeg's own decoding of a file at its full size, as 0x00RRGGBB.
std::vector<uint32_t> libjpegFull(const Bytes& file) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&cinfo);
  std::vector<uint32_t> pixels(size_t{cinfo.output_width} * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() +
                                              size_t{cinfo.output_scanline} * cinfo.output_width);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// Pictures whose sides are below 8 pixels are decoded at libjpeg's full scale, not at the 7/8
// that gives the same size.
TEST(PictureDecoder, TinyJpegsAreDecodedAtFullScale) {
  for (const auto& [width, height] : {std::pair{4, 4}, std::pair{7, 5}, std::pair{3, 12}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Bytes file = encodeJpeg(false, false, false, width, height);
    const auto p = decodePictureInMemory(file, "tiny.jpg");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(libjpegFull(file), p->pixels);
  }
}

// ---- Pictures wanted smaller than their size --------------------------------------------

// Wants pictures at most `wanted` and keeps what it is given.
class WantedSizeSink final : public PixelSink {
 public:
  explicit WantedSizeSink(PictureSize wanted) : wanted_(wanted) {}
  PictureSize wantedSize(int width, int height) override {
    return {std::min(width, wanted_.width), std::min(height, wanted_.height)};
  }
  uint32_t* allocate(int width, int height) override {
    if (!pictureSizeAccepted(width, height) || !pixels.empty()) return nullptr;
    size = {width, height};
    pixels.assign(static_cast<size_t>(width) * height, 0);
    return pixels.data();
  }
  void rowsDone(int rows) override { rowsReported = rows; }
  PictureSize size;
  std::vector<uint32_t> pixels;
  int rowsReported = 0;

 private:
  PictureSize wanted_;
};

// A progressive picture keeps libjpeg's coefficients of the whole picture in memory: a flat one,
// whose file is far smaller than they are, is refused; one whose file holds as much as a
// photograph's is shown, and so is the flat one without progressive scans.
TEST(PictureDecoder, ProgressiveJpegMemoryIsBoundedByTheFile) {
  struct Case {
    const char* name;
    JpegSpec spec;
    bool shown;
  };
  const Case cases[] = {
      {"flat progressive 4000 x 4000 (48 MB of coefficients)",
       {.width = 4000, .height = 4000, .noise = 0, .flat = true, .progressive = true},
       false},
      {"the same, baseline", {.width = 4000, .height = 4000, .noise = 0, .flat = true}, true},
      {"a noisy progressive 4000 x 3000 (36 MB of coefficients)",
       {.width = 4000, .height = 3000, .quality = 75, .progressive = true},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WantedSizeSink sink({500, 375});
    EXPECT_EQ(c.shown, decodePicture(makeJpeg(c.spec), "a.jpg", sink));
  }
}

// The mean of each block of the picture at its own size, as the area reducer makes it.
std::vector<uint32_t> reduced(const DecodedPicture& full, PictureSize size) {
  std::vector<uint32_t> out(static_cast<size_t>(size.width) * size.height, 0);
  AreaReducer reducer(full.width, full.height, size.width, size.height, out.data());
  reducer.reduceInBands(1, [&](int y, uint32_t*) {
    return full.pixels.data() + static_cast<size_t>(y) * full.width;
  });
  return out;
}

// Every decoder hands a picture wanted smaller to its sink at that size only, averaged down
// row by row as it decodes, whatever order its rows come in.
TEST(PictureDecoder, PicturesWantedSmallerAreAveragedDownAsTheyAreDecoded) {
  const std::vector<uint32_t> rgbw = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  Bytes tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // RLE true colour, top left.
  put(tga, PatternWidth, 2);
  put(tga, PatternHeight, 2);
  tga.insert(tga.end(), {24, 0x20});
  for (int y = 0; y < PatternHeight; ++y) {
    tga.push_back(0x80 | 2);  // A run of 3, then the rest of the row raw.
    put(tga, patternPixel(0, y), 3);
    tga.push_back(PatternWidth - 3 - 1);
    for (int x = 3; x < PatternWidth; ++x) put(tga, patternPixel(x, y), 3);
  }
  Bytes pcx = pcxHeader(5, 8, 1, 14, {});
  for (int y = 0; y < PatternHeight; ++y) {
    Bytes line(14, 0);
    for (int x = 0; x < PatternWidth; ++x) line[x] = static_cast<uint8_t>(x * 7 + y * 30);
    pcxEncode(pcx, line);
  }
  struct Case {
    const char* name;
    Bytes file;
    const char* fileName;
  };
  const std::vector<Case> cases = {
      {"bmp bottom-up",
       buildBmp({.data = rows24(patternPixel, false)}, PatternWidth, PatternHeight), "a.bmp"},
      {"bmp top-down",
       buildBmp({.topDown = true, .data = rows24(patternPixel, true)}, PatternWidth, PatternHeight),
       "a.bmp"},
      {"bmp rle4",
       buildBmp({.bits = 4, .compression = 2, .palette = eightPalette(16), .data = rle4Rows()},
                PatternWidth, PatternHeight),
       "a.bmp"},
      {"bmp rle8 with a delta and clipped runs",
       buildBmp({.bits = 8,
                 .compression = 1,
                 .palette = eightPalette(4),
                 .data = {3, 1, 0, 2, 1, 1, 0, 3, 2, 3, 1, 0, 9, 2, 0, 1}},
                4, 3),
       "a.rle"},
      {"tga rle from the top", tga, "a.tga"},
      {"pcx of 256 colours", pcx, "a.pcx"},
      {"gif of two blocks, one interlaced",
       GifBuilder(4, 9, rgbw)
           .image(0, 0, 2, 9, std::vector<int>(18, 1))
           .control(0, 0)
           .image(1, 1, 3, 8,
                  {0, 2, 3, 1, 2, 3, 0, 0, 2, 3, 3, 3, 1, 2, 3, 1, 1, 1, 2, 2, 3, 0, 1, 2}, {}, 2,
                  true)
           .done(),
       "a.gif"},
      {"gif screen without an image", GifBuilder(7, 5, rgbw, 2).done(), "a.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto full = decodePictureInMemory(c.file, c.fileName);
    ASSERT_TRUE(full.has_value());
    const PictureSize wanted{std::max(1, full->width * 2 / 5), std::max(1, full->height / 2)};
    WantedSizeSink sink(wanted);
    ASSERT_TRUE(decodePicture(c.file, c.fileName, sink));
    EXPECT_EQ(wanted.width, sink.size.width);
    EXPECT_EQ(wanted.height, sink.size.height);
    EXPECT_EQ(reduced(*full, wanted), sink.pixels);
    EXPECT_EQ(wanted.height, sink.rowsReported);
  }
}

// The size limits hold for the size a picture is stored at: a picture larger than they allow is
// decoded when it is wanted smaller, within the sides of 16 bits every format but BMP has.
TEST(PictureDecoder, SizeLimitsApplyToTheStoredSize) {
  // A 12000 x 12000 JPEG (576 MB at its own size) whose data covers its first blocks only.
  Bytes jpeg = encodeJpeg(false, false, false);
  for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = jpeg[i + 7] = 12000 >> 8;
      jpeg[i + 6] = jpeg[i + 8] = 12000 & 0xFF;
      break;
    }
  }
  // 40000 x 8, each row a run of 200 then the end of the line.
  Bytes rle;
  for (int y = 0; y < 8; ++y) rle.insert(rle.end(), {200, 1, 0, 0});
  const Bytes wideBmp =
      buildBmp({.bits = 8, .compression = 1, .palette = eightPalette(4), .data = rle}, 40000, 8);
  const Bytes wideGif = GifBuilder(40000, 2, {0xFF0000, 0x00FF00})
                            .image(0, 0, 40000, 2, std::vector<int>(80000, 1))
                            .done();
  struct Case {
    const char* name;
    Bytes file;
    const char* fileName;
    PictureSize wanted;
    uint32_t centre;  // Near the stored picture's top left.
  };
  const Case cases[] = {
      {"jpeg of 12000 x 12000 at 964 x 708", jpeg, "a.jpg", {964, 708}, 0},
      {"bmp of 40000 x 8 at 1000 x 8", wideBmp, "a.bmp", {1000, 8}, 0xFF0000},
      {"gif of 40000 x 2 at 1000 x 2", wideGif, "a.gif", {1000, 2}, 0x00FF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decodePictureInMemory(c.file, c.fileName).has_value());
    WantedSizeSink sink(c.wanted);
    ASSERT_TRUE(decodePicture(c.file, c.fileName, sink));
    EXPECT_EQ(c.wanted.width, sink.size.width);
    EXPECT_EQ(c.wanted.height, sink.size.height);
    if (c.centre != 0) {
      EXPECT_EQ(c.centre, sink.pixels[1]);
    }
  }
  // Beyond 16-bit sides nothing is decoded.
  WantedSizeSink sink({1000, 8});
  EXPECT_FALSE(decodePicture(
      buildBmp({.bits = 8, .compression = 1, .palette = eightPalette(4), .data = rle}, 70000, 8),
      "a.bmp", sink));
}

// ---- Bad input ----------------------------------------------------------------------------

TEST(PictureDecoder, RefusesAbsurdAndEmptyPictures) {
  struct Case {
    const char* name;
    Bytes file;
    const char* fileName;
  };
  BmpLayout wide{.data = Bytes(64, 0)};
  BmpLayout zero{.data = Bytes(64, 0)};
  BmpLayout noData{};
  Bytes hugeGif = {'G', 'I', 'F', '8',  '9',  'a',  0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0, ',', 0,
                   0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0,    2,    2,    0x4C, 0x01, 0, ';'};
  Bytes hugeTga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30, 0x75, 0x30, 0x75, 24, 0};
  hugeTga.resize(200, 0x55);
  Bytes hugePcx = pcxHeader(5, 8, 3, 30001, {});
  hugePcx[8] = 0x30;  // xMax = 30000 and more: 30001 pixels wide.
  hugePcx[9] = 0x75;
  const Case cases[] = {
      {"bmp wider than 30000", buildBmp(wide, 30001, 1), "a.bmp"},
      {"bmp of 20000 x 20000 (1.6 GB)", buildBmp(wide, 20000, 20000), "a.bmp"},
      {"bmp of zero width", buildBmp(zero, 0, 4), "a.bmp"},
      {"bmp without pixel data", buildBmp(noData, 4, 4), "a.bmp"},
      {"gif image of 65535 x 65535", hugeGif, "a.gif"},
      {"tga of 30000 x 30000", hugeTga, "a.tga"},
      {"pcx 30001 wide", hugePcx, "a.pcx"},
      {"empty file", {}, "a.bmp"},
      {"text file", Bytes{'h', 'e', 'l', 'l', 'o'}, "a.gif"},
      {"jpeg header only", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, "a.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decodePictureInMemory(c.file, c.fileName).has_value());
  }
}

TEST(PictureDecoder, BadPaletteIndexesAreBlack) {
  // Two palette entries, indexes 0..7 in use: indexes beyond the table give black.
  BmpLayout layout{.bits = 8, .palette = {0xFFFFFF, 0x00FF00}, .data = rowsIndexed(8, false)};
  const auto p = decodePictureInMemory(buildBmp(layout, PatternWidth, PatternHeight), "a.bmp");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(0xFFFFFFu, p->at(0, 0));  // Index 0.
  EXPECT_EQ(0x00FF00u, p->at(1, 0));  // Index 1.
  EXPECT_EQ(0u, p->at(2, 0));         // Index 2: not in the table.
}

// Every prefix and a spread of single-byte corruptions of valid files decode or fail without
// touching memory they do not own (checked by the sanitizers of the test build).
TEST(PictureDecoder, TruncatedAndCorruptedFilesAreSafe) {
  std::vector<std::pair<Bytes, const char*>> files = {
      {buildBmp({.bits = 4, .compression = 2, .palette = eightPalette(16), .data = rle4Rows()},
                PatternWidth, PatternHeight),
       "a.bmp"},
      {buildBmp({.data = rows24(patternPixel, false)}, PatternWidth, PatternHeight), "a.bmp"},
      {encodeJpeg(false, false, false), "a.jpg"},
      {encodeJpeg(true, true, true), "a.jpg"},
  };
  if (haveConvert()) {
    files.emplace_back(convertPattern(palettePixel, "-interlace GIF", "GIF:t.gif"), "t.gif");
    files.emplace_back(convertPattern(palettePixel, "-type Palette", "PCX:t.pcx"), "t.pcx");
    files.emplace_back(convertPattern(patternPixel, "-orient TopLeft -compress RLE", "TGA:t.tga"),
                       "t.tga");
    files.emplace_back(convertPattern(palettePixel, "-type Palette -compress RLE", "BMP3:t.bmp"),
                       "t.bmp");
  }
  for (const auto& [file, name] : files) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(file.empty());
    for (size_t length = 0; length < file.size(); ++length) {
      decodePictureInMemory(std::span(file).first(length), name);
    }
    for (size_t i = 0; i < file.size(); ++i) {
      Bytes bad = file;
      bad[i] ^= static_cast<uint8_t>(0x5A + i);
      decodePictureInMemory(bad, name);
      bad[i] = 0xFF;
      decodePictureInMemory(bad, name);
    }
  }
}

}  // namespace
