// Placeholder until this part is built; its owner replaces the bodies.
#include "app/status_line.h"
Hwnd hoverWindow{};
void showStatus(std::string_view) {}
void hoverHelp() {}
