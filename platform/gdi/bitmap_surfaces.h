#pragma once
// The GDI's bitmaps as pixel surfaces, for the platform files above it (the window system, the
// picture library, the test driver): the pixels of bitmaps, the logical mapping of a device
// context, and the device contexts the window system makes over the backing stores of its
// windows. The GDI knows nothing of windows: the window system tells it where a context may
// draw. The Cairo side of the same objects is gdi_cairo.h, for the Cairo backend files.
#include <cstdint>
#include <span>

#include "platform/base/logical_mapping.h"
#include "platform/gdi/gdi.h"

// The logical-to-device mapping of a DC (see logical_mapping.h).
LogicalMapping mappingOf(Hdc hdc);

// ---- Bitmaps --------------------------------------------------------------------------------
// Pixels of a bitmap (0x00RRGGBB rows, `*strideBytes` apart), as drawn so far; nullptr when
// there is none. Valid until the bitmap is drawn on, resized or deleted.
const uint32_t* bitmapPixels(Hbitmap bitmap, int* width, int* height, int* strideBytes);
// The same pixels for writing rows into, for a bitmap of the screen's format (such as one of
// createCompatibleBitmap); nullptr for any other. bitmapPixelsWritten must follow the writes
// before the bitmap is drawn or read again.
uint32_t* writableBitmapPixels(Hbitmap bitmap, int* width, int* height, int* strideBytes);
void bitmapPixelsWritten(Hbitmap bitmap);

// ---- Backing stores of the window system ----------------------------------------------------
// A bitmap the window system draws a top-level window into. The program cannot delete it
// (deleteObject refuses while a surface context draws on it); releaseBackingStore ends it.
Hbitmap createBackingStore(int width, int height);
// Gives the backing store a new size, keeping the pixels that still fit. The surface contexts
// drawing on it move to the new surface with their objects and mapping, but lose their clip
// and origin: the caller sets them again (setSurfaceDCClip).
void resizeBackingStore(Hbitmap bitmap, int width, int height);
// Frees the backing store; the contexts drawing on it must have been deleted before.
void releaseBackingStore(Hbitmap bitmap);

// A device context drawing on `target` (a backing store): not a memory context, so no bitmap
// can be selected into it and deleteDC refuses it. It starts with the stock objects, the
// MM_TEXT mapping and no clip. Returns 0 when `target` is not a bitmap. deleteSurfaceDC ends it.
Hdc createSurfaceDC(Hbitmap target);
// Limits the context to the union of `area` (surface pixels; empty: it draws nothing) and
// makes `origin` (surface pixels) its device (0, 0). Replaces the earlier clip, the clips of
// intersectClipRect included; the saved levels of saveDC are kept.
void setSurfaceDCClip(Hdc hdc, std::span<const Rect> area, Point origin);
void deleteSurfaceDC(Hdc hdc);

// Ends all GDI state: every context, object and bitmap (on shutdown of the window system).
// The bitmap resources stay registered and handles are not reused after a restart.
void shutdownGdi();
