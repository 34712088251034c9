// JPEG/JFIF pictures through libjpeg-turbo: baseline, progressive and arithmetic-coded; grey,
// YCbCr, RGB, CMYK and YCCK. CMYK is taken as inverted (255 is no ink) whether or not an Adobe
// marker says so: the programs that write CMYK JPEGs store it that way, and libjpeg's other
// users read it so. A truncated file shows the lines that could be decoded, and libjpeg's grey
// after them. A picture wanted smaller than its own size is decoded with libjpeg's DCT scaling,
// which skips most of the work, and its rows averaged down to the wanted size as they come; a
// large one shown at 1/8 or 2/8 of its size or less goes to the parallel decoder, with the
// headers libjpeg read and checked. A progressive (or otherwise multi-scan) picture needs
// libjpeg's coefficients of the whole picture in memory, 128 bytes for each 8 x 8 block of each
// component, whatever size it is decoded at; libjpeg offers no way around that (its buffered-
// image mode keeps them too), so that memory is bounded instead: by 20 MB and 64 bytes for each
// byte of the file (a picture whose coefficients need more is nearly flat: a real photograph
// takes about a byte of file for every 10 bytes of coefficients), and by 400 MB. A picture
// beyond that is refused.
#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <algorithm>
#include <optional>

#include "platform/pictures/jpeg_parallel_decoder.h"
#include "platform/pictures/picture_decoder.h"
#include "platform/pictures/picture_rows.h"

namespace {

// What libjpeg may allocate at most (its coefficients of a progressive picture, mostly), for a
// file of `bytes` bytes.
long libjpegMemory(size_t bytes) {
  constexpr uint64_t Base = 20ull << 20, PerFileByte = 64, Most = 400ull << 20;
  return static_cast<long>(std::min<uint64_t>(Most, Base + PerFileByte * uint64_t{bytes}));
}

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void failJpeg(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(error->jump, 1);
}

void ignoreJpegMessage(j_common_ptr, int) {}

// The smallest of libjpeg's scales M/8 whose output is at least `wanted`; of the scales that
// give that same output size (sides below 8 pixels), the largest, which decodes best.
unsigned scaleFor(uint64_t width, uint64_t height, PictureSize wanted) {
  auto size = [&](unsigned m) {
    return std::pair<uint64_t, uint64_t>{(width * m + 7) / 8, (height * m + 7) / 8};
  };
  unsigned m = 1;
  while (m < 8 && (size(m).first < static_cast<uint64_t>(wanted.width) ||
                   size(m).second < static_cast<uint64_t>(wanted.height))) {
    ++m;
  }
  while (m < 8 && size(m + 1) == size(m)) ++m;
  return m;
}

// The state the decompression leaves for decodeJpegWithShares.
struct Decompression {
  std::optional<PictureRows> rows;
  bool parallel = false;
};

// The decompression itself, kept free of objects with destructors because libjpeg leaves it
// by longjmp on an error (the rows live in `state`, outside). Returns the number of rows
// written, or -1 when nothing could be.
int decompress(jpeg_decompress_struct* cinfo, JpegError* error, std::span<const uint8_t> bytes,
               PixelSink& sink, size_t bytesPerThread, Decompression* state) {
  volatile int rows = -1;
  if (setjmp(error->jump) != 0) return rows;
  jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return -1;
  // libjpeg bounds the sides to 65500; the size limits apply to the size decoded at.
  if (!ownSizeAccepted(cinfo->image_width, cinfo->image_height)) return -1;
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  cinfo->mem->max_memory_to_use = libjpegMemory(bytes.size());
  const PictureSize wanted =
      sink.wantedSize(static_cast<int>(cinfo->image_width), static_cast<int>(cinfo->image_height));
  const unsigned scale = scaleFor(cinfo->image_width, cinfo->image_height, wanted);
  cinfo->scale_num = scale;
  cinfo->scale_denom = 8;
  jpeg_start_decompress(cinfo);
  const int width = static_cast<int>(cinfo->output_width);
  const int height = static_cast<int>(cinfo->output_height);
  if (!ownSizeAccepted(width, height) || cinfo->output_components != 4) return -1;
  state->rows.emplace(sink, width, height, wanted, RowOrder::TopDown);
  PictureRows& out = *state->rows;
  if (!out.begin()) return -1;
  if (scale <= 2 && decodeJpegScanInParallel(*cinfo, bytes, static_cast<int>(scale), out,
                                             bytesPerThread) == ParallelJpegResult::Decoded) {
    state->parallel = true;
    return height;
  }
  rows = 0;
  while (cinfo->output_scanline < cinfo->output_height) {
    uint32_t* row = out.row(static_cast<int>(cinfo->output_scanline));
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
  }
  jpeg_finish_decompress(cinfo);
  return rows;
}

}  // namespace

JpegDecoding decodeJpegWithShares(std::span<const uint8_t> bytes, PixelSink& sink,
                                  size_t bytesPerThread) {
  jpeg_decompress_struct cinfo;
  JpegError error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = failJpeg;
  error.manager.emit_message = ignoreJpegMessage;
  jpeg_create_decompress(&cinfo);
  Decompression state;
  const int rows = decompress(&cinfo, &error, bytes, sink, bytesPerThread, &state);
  jpeg_destroy_decompress(&cinfo);
  if (rows > 0) state.rows->finish();
  return {rows > 0, state.parallel};
}

bool decodeJpeg(std::span<const uint8_t> bytes, PixelSink& sink) {
  return decodeJpegWithShares(bytes, sink, ParallelJpegBytesPerThread).decoded;
}
