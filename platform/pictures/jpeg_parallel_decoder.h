#pragma once
// A JPEG decoder for pictures shown much smaller than their size: a baseline (Huffman, 8-bit,
// one interleaved scan) grey or YCbCr picture is decoded at 1/8 or 2/8 of its size on several
// threads. The entropy-coded data has no points where a decoder could start (unless the file
// has restart markers), so each thread starts at a guessed place in its share of the data and
// decodes until its path of codes meets the path of the thread before it (Huffman codes fall
// back into step after a few codes); from where the paths meet, each share is decoded for real,
// and the DC values, which are differences from the previous block, are corrected by the sums
// of the shares before. Each output pixel is the mean of the 8 x 8 (at 1/8) or 4 x 4 (at 2/8)
// pixels of the picture it stands for, as libjpeg's scaled decoding gives.
#include <cstdint>
#include <span>

#include "platform/pictures/picture_decoder.h"

enum class [[nodiscard]] ParallelJpegResult {
  Decoded,     // The picture is in the sink.
  NotHandled,  // Not a picture this decoder takes, or corrupt; the sink was not asked for
               // storage, and the caller decodes the picture its usual way.
  Failed,      // The sink refused the storage.
};

// Below this much entropy-coded data per thread, the threads cost more than they save.
constexpr size_t ParallelJpegBytesPerThread = 256 * 1024;

// Decodes `bytes` into `sink` when the scale libjpeg would use for the sink's wanted size (the
// smallest M/8 at or above it) is 1/8 or 2/8 and the entropy-coded data gives at least two
// threads bytesPerThread each (up to one thread a core, at most 16). Only the fuzz target, which
// needs small inputs to take this path, passes a smaller bytesPerThread.
ParallelJpegResult decodeJpegInParallel(std::span<const uint8_t> bytes, PixelSink& sink,
                                        size_t bytesPerThread = ParallelJpegBytesPerThread);
