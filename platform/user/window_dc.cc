// The drawing contexts of windows: GDI surface contexts over the backing store of a window's
// top-level window, clipped to what of the window is visible and with its client origin. The
// GDI draws through them without knowing of windows; the clip is set here each time the window
// system hands a context out and whenever the backing store changes.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/gdi/bitmap_surfaces.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "platform/user/window_internal.h"

namespace winsys {
namespace {

struct WindowDc {
  Hwnd window = NoWindow;
  bool frame = false;  // Whole outer rectangle of a top-level window.
  bool own = false;    // The window's own context (WindowClass::ownDC), kept until it goes.
};

struct WindowDcs {
  std::unordered_map<uint32_t, WindowDc> dcs;
  // Windows whose class keeps one context for them: the handle of that context, 0 until the
  // first getDC.
  std::unordered_map<uint32_t, uint32_t> ownDcOfWindow;
};

WindowDcs& table() {
  static WindowDcs t;
  return t;
}

WindowDc* windowDcOf(Hdc hdc) {
  auto it = table().dcs.find(static_cast<uint32_t>(hdc));
  return it == table().dcs.end() ? nullptr : &it->second;
}

// Sets the clip and origin of a window DC; `paint` further limits it (client coordinates).
void clipWindowDc(Hdc hdc, const WindowDc& dc, const Rect* paint) {
  Window* w = findWindow(dc.window);
  if (!w) {
    setSurfaceDCClip(hdc, {}, Point{});
    return;
  }
  if (dc.frame) {
    const Rect whole{0, 0, w->rect.width(), w->rect.height()};
    setSurfaceDCClip(hdc, std::span<const Rect>(&whole, 1), Point{});
    return;
  }
  Rect client = clientRectInTopLevel(dc.window);
  Rect limit = paint ? Rect{paint->left + client.left, paint->top + client.top,
                            paint->right + client.left, paint->bottom + client.top}
                     : client;
  std::vector<Rect> area;
  for (const Rect& r : visibleClientArea(dc.window)) {
    Rect i{std::max(r.left, limit.left), std::max(r.top, limit.top), std::min(r.right, limit.right),
           std::min(r.bottom, limit.bottom)};
    if (i.right <= i.left || i.bottom <= i.top) continue;
    area.push_back(i);
  }
  setSurfaceDCClip(hdc, area, Point{client.left, client.top});
}

Hdc makeWindowDc(Hwnd hwnd, bool frame, const Rect* paint) {
  Window* top = topLevelOf(hwnd);
  if (!top) return Hdc{};
  Hdc hdc = createSurfaceDC(Hbitmap{top->backingStore});
  if (hdc == Hdc{}) return Hdc{};
  WindowDc& dc = table().dcs[static_cast<uint32_t>(hdc)];
  dc = WindowDc{hwnd, frame, false};
  clipWindowDc(hdc, dc, paint);
  markNeedsPresent(Hwnd{top->handle});
  return hdc;
}

void destroyWindowDc(Hdc hdc) {
  table().dcs.erase(static_cast<uint32_t>(hdc));
  deleteSurfaceDC(hdc);
}

}  // namespace

Hdc windowFrameDC(Hwnd topLevel) { return makeWindowDc(topLevel, true, nullptr); }

void releaseWindowDCs(Hwnd hwnd) {
  std::vector<Hdc> gone;
  for (auto& [h, dc] : table().dcs)
    if (dc.window == hwnd || !findWindow(dc.window)) gone.push_back(Hdc{h});
  for (Hdc h : gone) destroyWindowDc(h);
  table().ownDcOfWindow.erase(static_cast<uint32_t>(hwnd));
}

void backingStoreResized(Hwnd topLevel) {
  for (auto& [h, dc] : table().dcs) {
    Window* top = topLevelOf(dc.window);
    if (top && Hwnd{top->handle} == topLevel) clipWindowDc(Hdc{h}, dc, nullptr);
  }
}

void setOwnDC(Hwnd hwnd) { table().ownDcOfWindow[static_cast<uint32_t>(hwnd)] = 0; }

void shutdownWindowDCs() {
  for (auto& [h, dc] : table().dcs) deleteSurfaceDC(Hdc{h});
  table().dcs.clear();
  table().ownDcOfWindow.clear();
}

}  // namespace winsys

using namespace winsys;

Hdc getDC(Hwnd hwnd) {
  Window* w = findWindow(hwnd);
  if (!w) return Hdc{};
  auto own = table().ownDcOfWindow.find(static_cast<uint32_t>(hwnd));
  if (own == table().ownDcOfWindow.end()) return makeWindowDc(hwnd, false, nullptr);
  const Hdc existing{own->second};
  if (const WindowDc* dc = windowDcOf(existing)) {
    // The window's own context keeps its settings; only the clip is renewed.
    clipWindowDc(existing, *dc, nullptr);
    if (Window* top = topLevelOf(hwnd)) markNeedsPresent(Hwnd{top->handle});
    return existing;
  }
  Hdc h = makeWindowDc(hwnd, false, nullptr);
  if (WindowDc* dc = windowDcOf(h)) dc->own = true;
  own->second = static_cast<uint32_t>(h);
  return h;
}

void releaseDC(Hwnd, Hdc hdc) {
  const WindowDc* dc = windowDcOf(hdc);
  if (!dc) return;
  // What was drawn goes to the screen with the next present.
  if (Window* top = topLevelOf(dc->window)) markNeedsPresent(Hwnd{top->handle});
  if (dc->own) return;
  destroyWindowDc(hdc);
}

Hdc beginPaint(Hwnd hwnd, PaintStruct* paint) {
  Window* w = findWindow(hwnd);
  if (!w) return Hdc{};
  Rect area = w->paintArea;
  if (w->invalid.right > w->invalid.left && w->invalid.bottom > w->invalid.top) {
    area =
        area.right > area.left
            ? Rect{std::min(area.left, w->invalid.left), std::min(area.top, w->invalid.top),
                   std::max(area.right, w->invalid.right), std::max(area.bottom, w->invalid.bottom)}
            : w->invalid;
  }
  w->invalid = Rect{};
  w->paintArea = Rect{};
  bool erase = w->erasePending;
  w->erasePending = false;
  Hdc hdc = getDC(hwnd);
  if (const WindowDc* dc = windowDcOf(hdc)) clipWindowDc(hdc, *dc, &area);
  if (paint) {
    paint->hdc = hdc;
    paint->paint = area;
    paint->erase = erase;
  }
  if (erase && !w->builtIn && w->background) fillRect(hdc, area, *w->background);
  return hdc;
}

void endPaint(Hwnd hwnd, const PaintStruct& paint) {
  const WindowDc* dc = windowDcOf(paint.hdc);
  if (dc && dc->own) clipWindowDc(paint.hdc, *dc, nullptr);
  releaseDC(hwnd, paint.hdc);
}
