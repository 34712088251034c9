#pragma once
// The picture viewer in the ViewerWindow.
#include "platform/gdi.h"

extern Hbitmap viewerPicture;
extern bool viewerIsMetafile;
void showPicture();
void paintViewer();
void closeViewer();
