// libFuzzer target of the tga decoder (built and run by tools/fuzz-pictures.sh), behind the
// helper's walls.
#include "platform/pictures/picture_fuzz_sandbox.h"
#include "platform/pictures/picture_fuzz_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzBehindPictureWalls([&] {
    FuzzSink sink;
    decodeTga(std::span<const uint8_t>(data, size), sink);
  });
  return 0;
}
