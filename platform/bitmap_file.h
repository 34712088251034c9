#pragma once
// Windows bitmap files (BMP/DIB): the core and info headers, 1, 4, 8, 16, 24 and 32 bits a
// pixel, RLE4 and RLE8, bottom-up and top-down rows.
#include <cstdint>
#include <span>
#include <vector>

namespace winsys {

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first, `width` pixels a row.
};

// Decodes a whole BMP file (starting with "BM"). False when it is not one or is damaged; a
// truncated pixel area decodes as far as it goes.
bool decodeBmp(std::span<const uint8_t> file, DecodedImage* out);

}  // namespace winsys
