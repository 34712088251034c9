// The test driver on the headless backend.
#include <cairo.h>

#include <utility>

#include "platform/base/charset.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_cairo.h"
#include "platform/testing/test_driver.h"
#include "platform/user/display.h"
#include "platform/user/window_clock.h"
#include "platform/user/window_internal.h"

using namespace winsys;

namespace {

InputEvent mouse(InputKind kind, Point p, MouseButtonId b = MouseButtonId::Left, int clicks = 1) {
  InputEvent e;
  e.kind = kind;
  e.screen = p;
  e.button = b;
  e.clicks = clicks;
  return e;
}

char characterOf(uint32_t vk, const Modifiers& m) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<char>(m.shift ? vk : vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return static_cast<char>(vk);
  if (vk == VK_SPACE) return ' ';
  if (vk == VK_ADD) return '+';
  if (vk == VK_SUBTRACT) return '-';
  if (vk == VK_MULTIPLY) return '*';
  return 0;
}

}  // namespace

Status startHeadlessForTesting(Point screen) { return initWindowSystem(Backend::Headless, screen); }

void stopHeadlessForTesting() {
  setIdleHookForTesting(nullptr);
  setPresentObserver(nullptr);
  shutdownWindowSystem();
  useManualWindowClock(false);
}

void useFakeClockForTesting() { useManualWindowClock(true); }

void advanceClockForTesting(int milliseconds) {
  advanceWindowClock(std::chrono::milliseconds(milliseconds));
}

void moveMouse(Point screen) { queueInput(mouse(InputKind::MouseMove, screen)); }

void clickAt(Point screen, MouseButton button) {
  MouseButtonId b = button == MouseButton::Right ? MouseButtonId::Right : MouseButtonId::Left;
  queueInput(mouse(InputKind::MouseMove, screen));
  queueInput(mouse(InputKind::ButtonDown, screen, b));
  queueInput(mouse(InputKind::ButtonUp, screen, b));
}

void doubleClickAt(Point screen) {
  queueInput(mouse(InputKind::MouseMove, screen));
  queueInput(mouse(InputKind::ButtonDown, screen));
  queueInput(mouse(InputKind::ButtonUp, screen));
  queueInput(mouse(InputKind::ButtonDown, screen, MouseButtonId::Left, 2));
  queueInput(mouse(InputKind::ButtonUp, screen, MouseButtonId::Left, 2));
}

void rightClickAt(Point screen) { clickAt(screen, MouseButton::Right); }

void dragFromTo(Point from, Point to) {
  queueInput(mouse(InputKind::MouseMove, from));
  queueInput(mouse(InputKind::ButtonDown, from));
  for (int i = 1; i <= 4; ++i)
    queueInput(mouse(InputKind::MouseMove,
                     Point{from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}));
  queueInput(mouse(InputKind::ButtonUp, to));
}

void pressKey(uint32_t vk, Modifiers m) {
  InputEvent e;
  e.vk = vk;
  e.shift = m.shift;
  e.control = m.control;
  e.alt = m.alt;
  e.kind = InputKind::KeyDown;
  queueInput(e);
  char c = characterOf(vk, m);
  if (c && !m.control && !m.alt) {
    InputEvent t = e;
    t.kind = InputKind::Text;
    t.text = dosTextToUtf8(std::string(1, c));
    queueInput(t);
  }
  e.kind = InputKind::KeyUp;
  queueInput(e);
  // Then the modifier keys go up too, so later input does not see them held.
  const std::pair<bool, uint32_t> modifierKeys[] = {
      {m.shift, VK_SHIFT}, {m.control, VK_CONTROL}, {m.alt, VK_MENU}};
  for (const auto& [held, key] : modifierKeys) {
    if (!held) continue;
    InputEvent up;
    up.kind = InputKind::KeyUp;
    up.vk = key;
    queueInput(up);
  }
}

void typeText(std::string_view text) {
  for (char c : text) {
    InputEvent t;
    t.kind = InputKind::Text;
    t.text = dosTextToUtf8(std::string(1, c));
    queueInput(t);
  }
}

void pressAndHoldForTesting(Point screen) {
  queueInput(mouse(InputKind::MouseMove, screen));
  queueInput(mouse(InputKind::ButtonDown, screen));
}

void releaseForTesting(Point screen) { queueInput(mouse(InputKind::ButtonUp, screen)); }

void switchToAnotherProgramForTesting() {
  InputEvent e;
  e.kind = InputKind::Deactivated;
  queueInput(e);
}

void comeBackFromAnotherProgramForTesting() {
  InputEvent e;
  e.kind = InputKind::Activated;
  queueInput(e);
}

void clickControl(Hwnd control) {
  Rect r = getWindowRect(control);
  clickAt(Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void pumpMessages(int maxMessages) {
  Msg m;
  for (int i = 0; i < maxMessages && peekMessage(&m, PM_REMOVE); ++i) {
    translateMessage(m);
    dispatchMessage(m);
  }
}

void setIdleHookForTesting(std::function<void()> hook) { setIdleHook(std::move(hook)); }
void setIdleWaitForTesting(bool enabled) { setIdleWait(enabled); }

void setPresentObserverForTesting(std::function<void(Hwnd)> observer) {
  setPresentObserver(std::move(observer));
}
bool hasPendingPaint(Hwnd hwnd) { return hasInvalidArea(hwnd); }

std::vector<Hwnd> topLevelWindows() { return topLevelZOrder(); }

std::string windowText(Hwnd hwnd) { return getWindowText(hwnd); }
bool isVisible(Hwnd hwnd) { return isWindowVisible(hwnd); }
bool isEnabled(Hwnd hwnd) { return isWindowEnabled(hwnd); }
bool isChecked(Hwnd button) { return sendMessage(button, BM_GETCHECK) != 0; }

std::vector<std::string> listRows(Hwnd listBox) {
  std::vector<std::string> rows;
  LResult n = sendMessage(listBox, LB_GETCOUNT);
  for (LResult i = 0; i < n; ++i) {
    LResult len = sendMessage(listBox, LB_GETTEXTLEN, static_cast<WParam>(i));
    std::string s(static_cast<size_t>(std::max<LResult>(0, len)) + 1, '\0');
    sendMessage(listBox, LB_GETTEXT, static_cast<WParam>(i), reinterpret_cast<LParam>(s.data()));
    s.resize(static_cast<size_t>(std::max<LResult>(0, len)));
    rows.push_back(s);
  }
  return rows;
}

int listSelection(Hwnd listBox) {
  LResult r = sendMessage(listBox, LB_GETCURSEL);
  return r == LB_ERR ? -1 : static_cast<int>(r);
}

Hwnd focusedWindow() { return getFocus(); }
Rect windowRect(Hwnd hwnd) { return getWindowRect(hwnd); }
Rect controlScreenRect(Hwnd hwnd) { return getWindowRect(hwnd); }

namespace {
// Paints all pending windows (program windows get their WM_PAINT dispatched).
void paintAll() {
  Msg m;
  for (int i = 0; i < 1000 && paintPendingWindows(&m); ++i) dispatchMessage(m);
}
}  // namespace

Status snapshotPng(Hwnd topLevel, const std::string& unixPath) {
  Window* w = findWindow(topLevel);
  if (!w || w->isChild()) return Status::invalidArgument("not a top-level window");
  paintAll();
  cairo_surface_t* s = bitmapSurface(Hbitmap{w->backingStore});
  if (!s) return Status::invalidArgument("window has no image");
  cairo_surface_flush(s);
  if (cairo_surface_write_to_png(s, unixPath.c_str()) != CAIRO_STATUS_SUCCESS)
    return Status::ioError("cannot write " + unixPath);
  return Status::ok();
}

int completeFramesPresented(Hwnd topLevel) { return completeFramesOf(topLevel); }

Color pixelAt(Hwnd topLevel, Point p) {
  paintAll();
  return pixelAtNoPaint(topLevel, p);
}

Color pixelAtNoPaint(Hwnd topLevel, Point p) {
  Window* w = findWindow(topLevel);
  if (!w) return Color{};
  int width = 0, height = 0, stride = 0;
  const uint32_t* px = bitmapPixels(Hbitmap{w->backingStore}, &width, &height, &stride);
  if (!px || p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return Color{};
  uint32_t v = px[p.y * (stride / 4) + p.x];
  return Color{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
               static_cast<uint8_t>(v)};
}
