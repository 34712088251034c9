#pragma once
// The non-blocking event poll every loop of the program is built from, and the main loop.
#include <cstdint>

#include "platform/user.h"

enum class EventKind { None, CloseRequest, MenuCommand, RepaintRequest, ControlCommand };

struct Event {
  EventKind kind = EventKind::None;
  uint32_t message = 0;
  Hwnd window = NoWindow;
  Hwnd source = NoWindow;  // The program dialog window that received a command.
  int id = 0;
  Hwnd control = NoWindow;
  uint32_t notification = 0;
};

// Takes at most one message without waiting, processes it (dialog keyboard handling first) and
// reports what happened.
Event pollEvent();
// Runs until quitRequested.
void runMainLoop();
// Called by the program's window procedures while a message is processed.
void recordCloseRequest(Hwnd window);
void recordCommand(Hwnd receiver, WParam wParam, LParam lParam);
void recordRepaint(Hwnd window);
