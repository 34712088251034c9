#include "platform/user/modal_loop.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/user/termination_request.h"
#include "platform/user/window_clock.h"

bool isInputMessage(uint32_t message) {
  return (message >= WM_KEYDOWN && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEMOVE && message <= WM_MOUSELAST);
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

UnattendedGuard::UnattendedGuard(std::string what)
    : what_(std::move(what)),
      headless_(currentBackend() == Backend::Headless),
      lastInput_(winsys::windowClockNow()) {}

void UnattendedGuard::sawInput() { lastInput_ = winsys::windowClockNow(); }

bool UnattendedGuard::givenUp() {
  // The program is asked to end: no dialog holds its regular Close back.
  if (terminationRequested()) return true;
  if (!headless_) return false;
  if (told_) return true;
  if (winsys::windowClockNow() - lastInput_ < std::chrono::seconds(30)) return false;
  told_ = true;
  std::fprintf(stderr, "No input for 30 seconds on the headless backend; giving up %s\n",
               what_.c_str());
  return true;
}
