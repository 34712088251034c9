// JPEG/JFIF pictures through libjpeg-turbo: baseline, progressive and arithmetic-coded; grey,
// YCbCr, RGB, CMYK and YCCK. CMYK is taken as inverted (255 is no ink) whether or not an Adobe
// marker says so: the programs that write CMYK JPEGs store it that way, and libjpeg's other
// users read it so. A truncated file shows the lines that could be decoded. A picture wanted
// smaller than its own size is decoded with libjpeg's DCT scaling, which skips most of the work;
// a large one shown at 1/8 or 2/8 of its size or less goes to the parallel decoder first.
#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "platform/pictures/jpeg_parallel_decoder.h"
#include "platform/pictures/picture_decoder.h"

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void failJpeg(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(error->jump, 1);
}

void ignoreJpegMessage(j_common_ptr, int) {}

// The decompression itself, kept free of objects with destructors because libjpeg leaves it
// by longjmp on an error. Returns the number of rows written, or -1 when nothing could be.
int decompress(jpeg_decompress_struct* cinfo, JpegError* error, std::span<const uint8_t> bytes,
               PixelSink& sink) {
  volatile int rows = -1;
  uint32_t* volatile pixels = nullptr;
  if (setjmp(error->jump) != 0) return rows;
  jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return -1;
  if (!pictureSizeAccepted(cinfo->image_width, cinfo->image_height)) return -1;
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  // Progressive pictures keep all coefficients in memory; beyond this the decoder gives up
  // instead of running into the helper's memory limit.
  cinfo->mem->max_memory_to_use = 400L << 20;
  // Decoded at the smallest of libjpeg's scales M/8 that stays at or above the wanted size.
  const PictureSize wanted =
      sink.wantedSize(static_cast<int>(cinfo->image_width), static_cast<int>(cinfo->image_height));
  for (unsigned m = 1; m <= 8; ++m) {
    const uint64_t w = (uint64_t{cinfo->image_width} * m + 7) / 8;
    const uint64_t h = (uint64_t{cinfo->image_height} * m + 7) / 8;
    if (w >= static_cast<uint64_t>(wanted.width) && h >= static_cast<uint64_t>(wanted.height)) {
      cinfo->scale_num = m;
      cinfo->scale_denom = 8;
      break;
    }
  }
  jpeg_start_decompress(cinfo);
  const int width = static_cast<int>(cinfo->output_width);
  const int height = static_cast<int>(cinfo->output_height);
  if (!pictureSizeAccepted(width, height) || cinfo->output_components != 4) return -1;
  pixels = sink.allocate(width, height);
  if (pixels == nullptr) return -1;
  rows = 0;
  while (cinfo->output_scanline < cinfo->output_height) {
    uint32_t* row = pixels + static_cast<size_t>(cinfo->output_scanline) * width;
    JSAMPROW target = reinterpret_cast<JSAMPROW>(row);
    if (jpeg_read_scanlines(cinfo, &target, 1) != 1) break;
    if (cmyk) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(row);
      for (int x = 0; x < width; ++x) {
        const uint32_t c = p[4 * x], m = p[4 * x + 1], y = p[4 * x + 2], k = p[4 * x + 3];
        row[x] = (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
      }
    } else {
      for (int x = 0; x < width; ++x) row[x] &= 0xFFFFFF;
    }
    rows = rows + 1;
    if (rows % 32 == 0) sink.rowsDone(rows);
  }
  jpeg_finish_decompress(cinfo);
  return rows;
}

}  // namespace

bool decodeJpeg(std::span<const uint8_t> bytes, PixelSink& sink) {
  switch (decodeJpegInParallel(bytes, sink)) {
    case ParallelJpegResult::Decoded:
      return true;
    case ParallelJpegResult::Failed:
      return false;
    case ParallelJpegResult::NotHandled:
      break;
  }
  jpeg_decompress_struct cinfo;
  JpegError error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = failJpeg;
  error.manager.emit_message = ignoreJpegMessage;
  jpeg_create_decompress(&cinfo);
  const int rows = decompress(&cinfo, &error, bytes, sink);
  jpeg_destroy_decompress(&cinfo);
  return rows > 0;
}
