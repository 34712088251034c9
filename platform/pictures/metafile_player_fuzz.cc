// libFuzzer target of the metafile player (built and run by tools/fuzz-pictures.sh): plays the
// input into a small image under a scaling mapping, with the player's usual time bound, behind
// the helper's walls; fonts and code pages are brought up first, as the helper does.
#include <cairo.h>

#include "platform/base/code_page.h"
#include "platform/pictures/metafile_fonts_cairo.h"
#include "platform/pictures/metafile_player_cairo.h"
#include "platform/pictures/picture_fuzz_sandbox.h"

namespace {
cairo_surface_t* surface = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepareMetafileFonts();
  prepareCodePages();
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 48);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzBehindPictureWalls([&] {
    cairo_t* cr = cairo_create(surface);
    MetafileStart start;
    start.mapping = {MM_ANISOTROPIC, {0, 0}, {64, 48}, {0, 0}, {64, 48}};
    playMetafileRecords(cr, start, std::span<const uint8_t>(data, size),
                        std::chrono::steady_clock::now() + std::chrono::seconds(2));
    cairo_destroy(cr);
  });
  return 0;
}
