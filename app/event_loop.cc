// Placeholder until this part is built; its owner replaces the bodies.
#include "app/event_loop.h"
Event pollEvent() { return {}; }
void runMainLoop() {}
void recordCloseRequest(Hwnd) {}
void recordCommand(Hwnd, WParam, LParam) {}
void recordRepaint(Hwnd) {}
