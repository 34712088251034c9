#pragma once
// What the modal loops of the standard dialogs share: telling input from other messages, and
// locking the owner while a dialog runs.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/user/user.h"
#include "platform/user/window_clock.h"

// Mouse and keyboard messages: the input a modal dialog refuses to other windows.
bool isInputMessage(uint32_t message);
// The top-level window `hwnd` belongs to (itself when it is one); NoWindow for none.
Hwnd topLevelWindowOf(Hwnd hwnd);
// A screen position clamped so that a rectangle of `size` starting there stays on the screen.
Point keepOnScreen(Point topLeft, Point size);

// Disables the owner for the lifetime of the object and, when it ends, enables it again and
// gives the focus back to the window that had it. A NoWindow owner locks nothing.
class ModalOwnerLock {
 public:
  explicit ModalOwnerLock(Hwnd owner);
  ~ModalOwnerLock();
  ModalOwnerLock(const ModalOwnerLock&) = delete;
  ModalOwnerLock& operator=(const ModalOwnerLock&) = delete;

 private:
  Hwnd owner_ = NoWindow;
  bool ownerWasDisabled_ = false;
  Hwnd previousFocus_ = NoWindow;
  Hwnd previousActive_ = NoWindow;
};

// On the headless backend nobody sits at the screen: a dialog that takes no input of its own
// for a long time (30 seconds of the window clock, window_clock.h; input refused to other
// windows does not count) is given up as if cancelled, with a line on standard error that
// names it, so that a test which forgot to answer a dialog fails instead of hanging. On a
// display it never gives up for time. On both it gives up at once when the program is asked to
// end (a termination signal, see termination_request.h).
class UnattendedGuard {
 public:
  explicit UnattendedGuard(std::string what);
  void sawInput();
  // True once the time is over (and then says so on standard error, once).
  bool givenUp();

 private:
  std::string what_;
  bool headless_ = false;
  bool told_ = false;
  winsys::WindowClock::time_point lastInput_;
};
