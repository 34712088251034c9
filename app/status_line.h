#pragma once
// The status line (control 140) and the hover help.
#include <string_view>

#include "platform/user.h"

void showStatus(std::string_view text);
void hoverHelp();
extern Hwnd hoverWindow;
