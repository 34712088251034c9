// The button images: their files and resources, and the surface they are drawn through.
#include "shell/toolbar_images.h"

#include <span>
#include <string>
#include <vector>

#include "platform/dialogs/message_box.h"
#include "platform/dos/file_search.h"
#include "resources/embedded_resources.h"
#include "shell/globals.h"

std::array<Hbitmap, 16> toolbarImages{};

namespace {

struct ButtonImage {
  const char* file;
  int resourceId;
  int width;
  int height;
};

// In the order of toolbarImages (and of loading).
constexpr ButtonImage buttonImages[16] = {
    {"OPEN0.BMP", 100, 24, 22}, {"OPEN1.BMP", 101, 24, 22}, {"SAVE0.BMP", 102, 24, 22},
    {"SAVE1.BMP", 103, 24, 22}, {"SCAN0.BMP", 104, 24, 22}, {"SCAN1.BMP", 105, 24, 22},
    {"INFO0.BMP", 106, 24, 22}, {"INFO1.BMP", 107, 24, 22}, {"PLAY0.BMP", 110, 48, 32},
    {"PLAY1.BMP", 111, 48, 32}, {"STOP0.BMP", 112, 48, 32}, {"STOP1.BMP", 113, 48, 32},
    {"ENDE0.BMP", 114, 48, 32}, {"ENDE1.BMP", 115, 48, 32}, {"SWAP0.BMP", 120, 20, 64},
    {"SWAP1.BMP", 121, 20, 64},
};

// The off-screen surface every button image is drawn into before it is copied into its own
// bitmap; created for the sixteen images and deleted after the last one.
constexpr int SurfaceWidth = 48;
constexpr int SurfaceHeight = 64;
Hdc surfaceDc{};
Hbitmap surfaceBitmap{};
Hbitmap surfaceOld{};

void openSurface() {
  surfaceDc = createCompatibleDC(Hdc{});
  surfaceBitmap = createCompatibleBitmap(Hdc{}, SurfaceWidth, SurfaceHeight);
  surfaceOld = selectObject(surfaceDc, surfaceBitmap);
}

void closeSurface() {
  selectObject(surfaceDc, surfaceOld);
  deleteObject(surfaceBitmap);
  deleteDC(surfaceDc);
  surfaceDc = Hdc{};
  surfaceBitmap = Hbitmap{};
}

}  // namespace

void registerProgramResources() {
  static std::vector<BitmapResource> table;
  if (table.empty()) {
    for (const EmbeddedResource* r = embeddedBitmapResources; r->id != 0; ++r)
      table.push_back(BitmapResource{r->id, std::span<const uint8_t>(r->data, r->size)});
  }
  registerBitmapResources(table);
}

void loadToolbarImages() {
  openSurface();
  for (size_t i = 0; i < toolbarImages.size(); ++i) {
    const ButtonImage& image = buttonImages[i];
    toolbarImages[i] =
        loadButtonImage(programDir + image.file, image.resourceId, image.width, image.height);
  }
  closeSurface();
}

void deleteToolbarImages() {
  constexpr int order[] = {Info0, Info1, Load0,  Load1,  Save0, Save1, Scan0, Scan1,
                           Play0, Play1, Pause0, Pause1, End0,  End1,  Swap0, Swap1};
  for (int i : order) {
    if (toolbarImages[i] != Hbitmap{}) deleteObject(toolbarImages[i]);
    toolbarImages[i] = Hbitmap{};
  }
}

Hbitmap loadButtonImage(std::string_view file, int resourceId, int width, int height) {
  Hbitmap loaded{};
  if (developmentMode) {
    if (!fileExists(file, 0)) {
      messageBox(NoWindow, "File \r" + std::string(file) + "\rdoesn't exist",
                 "VORN: Startup-Message", MB_OK);
    }
    loaded = loadBitmapFile(file);
  } else {
    loaded = loadBitmap(resourceId);
  }
  const bool ownSurface = surfaceDc == Hdc{};
  if (ownSurface) openSurface();
  if (loaded != Hbitmap{}) {
    Hdc source = createCompatibleDC(Hdc{});
    Hbitmap old = selectObject(source, loaded);
    bitBlt(surfaceDc, 0, 0, SurfaceWidth, SurfaceHeight, source, 0, 0, SRCCOPY);
    selectObject(source, old);
    deleteDC(source);
    deleteObject(loaded);
  }
  Hbitmap result = createCompatibleBitmap(Hdc{}, width, height);
  Hdc target = createCompatibleDC(Hdc{});
  Hbitmap old = selectObject(target, result);
  bitBlt(target, 0, 0, width, height, surfaceDc, 0, 0, SRCCOPY);
  selectObject(target, old);
  deleteDC(target);
  if (ownSurface) closeSurface();
  return result;
}
