#include "platform/modal_loop.h"

#include <algorithm>

bool isInputMessage(uint32_t message) {
  return (message >= WM_KEYDOWN && message <= 0x0108) ||
         (message >= WM_MOUSEMOVE && message <= 0x020D);
}

Hwnd topLevelWindowOf(Hwnd hwnd) {
  if (!isWindow(hwnd)) return NoWindow;
  for (Hwnd parent = getParent(hwnd); parent != NoWindow; parent = getParent(hwnd)) hwnd = parent;
  return hwnd;
}

Point keepOnScreen(Point topLeft, Point size) {
  const Point screen = screenSize();
  topLeft.x = std::max(0, std::min(topLeft.x, screen.x - size.x));
  topLeft.y = std::max(0, std::min(topLeft.y, screen.y - size.y));
  return topLeft;
}

ModalOwnerLock::ModalOwnerLock(Hwnd owner)
    : owner_(isWindow(owner) ? topLevelWindowOf(owner) : NoWindow),
      previousFocus_(getFocus()),
      previousActive_(getActiveWindow()) {
  if (owner_ != NoWindow) ownerWasDisabled_ = enableWindow(owner_, false);
}

ModalOwnerLock::~ModalOwnerLock() {
  if (owner_ != NoWindow && isWindow(owner_) && !ownerWasDisabled_) enableWindow(owner_, true);
  if (isWindow(previousActive_)) setActiveWindow(previousActive_);
  if (isWindow(previousFocus_)) setFocus(previousFocus_);
}
