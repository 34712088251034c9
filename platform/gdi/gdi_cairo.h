#pragma once
// The Cairo side of the GDI, for the Cairo backend files (the metafile player's caller, the
// test driver's snapshots): the Cairo context behind a device context and the surfaces of
// bitmaps. Everything else the platform above needs of the GDI's objects is in
// bitmap_surfaces.h, which names no Cairo type.
#include <cairo.h>

#include "platform/gdi/bitmap_surfaces.h"
#include "platform/gdi/gdi.h"

// The Cairo context of `hdc`, nullptr for an unknown handle. Its user space is the DC's device
// space (client pixels of a window, pixels of a memory bitmap): the logical mapping of
// setMapMode and the origins and extents is NOT applied (see mappingOf). Its clip is the DC's
// current clip. The context belongs to the DC: callers may save and restore it but must not
// destroy it, and it is valid until the DC is released or deleted.
cairo_t* cairoContextOf(Hdc hdc);

// The Cairo surface of a bitmap (the backing stores included), nullptr if there is none.
cairo_surface_t* bitmapSurface(Hbitmap bitmap);
