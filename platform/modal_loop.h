#pragma once
// What the modal loops of the standard dialogs share: telling input from other messages, and
// locking the owner while a dialog runs.
#include <cstdint>

#include "platform/user.h"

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
