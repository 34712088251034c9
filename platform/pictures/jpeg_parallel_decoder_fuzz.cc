// libFuzzer target of the parallel reduced JPEG decoder (built and run by
// tools/fuzz-pictures.sh): the first byte chooses the shown size (1/8 or 2/8 of the picture)
// and how little data each thread gets, so that small inputs are shared among threads too. The
// decoder and its threads run behind the helper's walls.
#include <algorithm>

#include "platform/pictures/jpeg_parallel_decoder.h"
#include "platform/pictures/picture_fuzz_sandbox.h"
#include "platform/pictures/picture_fuzz_sink.h"

namespace {

// The fuzz sink, wanting the picture at 1/8 or 2/8 of its size.
class ReducedFuzzSink final : public PixelSink {
 public:
  explicit ReducedFuzzSink(int eighths) : eighths_(eighths) {}
  PictureSize wantedSize(int width, int height) override {
    return {std::max(1, width * eighths_ / 8), std::max(1, height * eighths_ / 8)};
  }
  uint32_t* allocate(int width, int height) override { return storage_.allocate(width, height); }

 private:
  int eighths_;
  FuzzSink storage_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzzBehindPictureWalls([&] {
    ReducedFuzzSink sink(data[0] & 1 ? 2 : 1);
    const size_t bytesPerThread = size_t{16} << ((data[0] >> 1) & 7);
    // Every outcome is an answer; the fuzzer looks for crashes and leaks.
    static_cast<void>(
        decodeJpegWithShares(std::span<const uint8_t>(data + 1, size - 1), sink, bytesPerThread));
  });
  return 0;
}
