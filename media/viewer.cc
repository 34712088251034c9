// Placeholder until this part is built; its owner replaces the bodies.
#include "media/viewer.h"
Hbitmap viewerPicture{};
bool viewerIsMetafile = false;
void showPicture() {}
void paintViewer() {}
void closeViewer() {}
