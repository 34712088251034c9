#pragma once
// The Cairo side of the GDI for other platform files (the metafile player, the standard
// dialogs): the Cairo context behind a device context and its logical mapping.
#include <cairo.h>

#include "platform/gdi.h"

// The Cairo context of `hdc`, nullptr for an unknown handle. Its user space is the DC's device
// space (client pixels of a window, pixels of a memory bitmap): the logical mapping of
// setMapMode and the origins and extents is NOT applied (see mappingOf). Its clip is the DC's
// current clip. The context belongs to the DC: callers may save and restore it but must not
// destroy it, and it is valid until the DC is released or deleted.
cairo_t* cairoContextOf(Hdc hdc);

// The logical-to-device mapping of a DC: device = (logical - windowOrg) * viewportExt /
// windowExt + viewportOrg (extents are 1 under MM_TEXT).
struct GdiMapping {
  int mapMode = MM_TEXT;
  Point windowOrg;
  Point windowExt{1, 1};
  Point viewportOrg;
  Point viewportExt{1, 1};
};
GdiMapping mappingOf(Hdc hdc);

namespace winsys {
// A DC covering the whole outer rectangle of a top-level window (its frame included), for the
// window manager's frame painting. Released with releaseDC.
Hdc windowFrameDC(Hwnd topLevel);
// The Cairo surface of a bitmap (the backing stores included), nullptr if there is none.
cairo_surface_t* bitmapSurface(Hbitmap bitmap);
}  // namespace winsys
