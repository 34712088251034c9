#pragma once
// The picture viewer in the ViewerWindow: raster pictures through the picture library, Windows
// metafiles through the system's metafile functions. Every step works on the program's
// single thread; showPicture runs inside playCommand, paintViewer from the main loop.
#include <cstdint>
#include <string>

#include "platform/gdi/gdi.h"

// The bitmap being shown (0 = none); the viewer owns it and frees it in closeViewer.
extern Hbitmap viewerPicture;
// True while a metafile is shown.
extern bool viewerIsMetafile;
// True when a raster picture is drawn unscaled and centred; false when it is stretched over the
// client area.
extern bool viewerCentred;
// The metafile that paintViewer plays (the temporary copy); "" when there is none.
extern std::string metafilePath;
// The client size the window got.
extern int32_t clientWidth;
extern int32_t clientHeight;

// Shows the picture whose full path currentFileText holds. Expects the viewer closed.
void showPicture();
// Draws the shown picture; called for each repaint request of the ViewerWindow. Closes the
// viewer when there is nothing to draw (no picture, the temporary metafile gone or invalid).
void paintViewer();
// Frees the bitmap, forgets the picture and hides the window. Leaves metafilePath and the
// temporary files alone.
void closeViewer();
