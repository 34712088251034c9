#pragma once
// The program's bitmap resources and the sixteen button images made from them (toolbarImages):
// loaded once by the start sequence (initialise), deleted by cleanUp.
#include <array>
#include <string_view>

#include "platform/gdi/gdi.h"

// The button images in table order: each button's normal ("0") and pressed ("1") look.
enum ToolbarImage {
  Load0,
  Load1,
  Save0,
  Save1,
  Scan0,
  Scan1,
  Info0,
  Info1,
  Play0,
  Play1,
  Pause0,
  Pause1,
  End0,
  End1,
  Swap0,
  Swap1,
};
extern std::array<Hbitmap, 16> toolbarImages;

// Makes the program's embedded bitmaps (the button images and the icon) the bitmap resources
// that loadBitmap finds. Called before every load: the window system may have been restarted.
void registerProgramResources();
// Loads all sixteen toolbarImages with loadButtonImage, in table order, through one shared
// surface (the files OPEN0.BMP to SWAP1.BMP of programDir in developmentMode, else the
// resources 100 to 121).
void loadToolbarImages();
// Deletes the toolbarImages that exist (the Info pair first, then Load, Save, Scan, Play, Pause,
// End, Swap) and clears every entry.
void deleteToolbarImages();
// A new screen-compatible bitmap of width x height holding the image's pixels from its top-left
// corner. In developmentMode the image is the bitmap file `file` (a missing file is reported in
// a "VORN: Startup-Message" box, and the bitmap's content is then undefined), otherwise the
// program's bitmap resource `resourceId`.
Hbitmap loadButtonImage(std::string_view file, int resourceId, int width, int height);
