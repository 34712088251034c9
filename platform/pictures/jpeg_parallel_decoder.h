#pragma once
// A JPEG decoder for pictures shown much smaller than their size: the entropy-coded data of a
// baseline (Huffman, 8-bit, one interleaved scan) grey or YCbCr picture is decoded at 1/8 or
// 2/8 of its size on several threads. The headers are libjpeg's: jpeg_decoder.cc has libjpeg
// read and check them (so that both paths take exactly the same files) and hands over the
// decompressor as jpeg_start_decompress left it; this decoder only reads it. The entropy-coded
// data has no points where a decoder could start (unless the file has restart markers), so
// each thread starts at a guessed place in its share of the data and decodes until its path of
// codes meets the path of the thread before it (Huffman codes fall back into step after a few
// codes); from where the paths meet, each share is decoded for real, and the DC values, which
// are differences from the previous block, are corrected by the sums of the shares before.
// Each output pixel is the mean of the 8 x 8 (at 1/8) or 4 x 4 (at 2/8) pixels of the picture
// it stands for, as libjpeg's scaled decoding gives. Data that ends early, or a restart segment
// that does, leaves the rest of its area grey, as libjpeg does.
#include <cstdint>
#include <span>

#include "platform/pictures/picture_decoder.h"

struct jpeg_decompress_struct;
class PictureRows;

enum class [[nodiscard]] ParallelJpegResult {
  Decoded,     // The picture is in the rows.
  NotHandled,  // Not a picture this decoder takes, or data it leaves to libjpeg; no row was
               // written, and the caller decodes the picture its usual way.
};

// Below this much entropy-coded data per thread, the threads cost more than they save.
constexpr size_t ParallelJpegBytesPerThread = 256 * 1024;

// Decodes the scan of `cinfo` (after jpeg_start_decompress, at scale/8 for `scale` 1 or 2) of
// the file `bytes` into `rows`, whose size is libjpeg's output size and whose storage is had,
// when the entropy-coded data gives at least two threads bytesPerThread each (up to one thread
// a core, at most 16). `cinfo` is only read.
ParallelJpegResult decodeJpegScanInParallel(const jpeg_decompress_struct& cinfo,
                                            std::span<const uint8_t> bytes, int scale,
                                            PictureRows& rows, size_t bytesPerThread);

// How decodeJpeg went: whether the picture was decoded, and whether by the parallel decoder.
struct [[nodiscard]] JpegDecoding {
  bool decoded = false;
  bool parallel = false;
};
// decodeJpeg with the parallel decoder's share of data given: only the tests and the fuzz
// target, which need small inputs to take the parallel path, pass a smaller one.
JpegDecoding decodeJpegWithShares(std::span<const uint8_t> bytes, PixelSink& sink,
                                  size_t bytesPerThread);
