#pragma once
// MessageBox: a modal Windows 3.1 message box with its own loop. The owner (if any) is disabled
// while it runs and enabled again afterwards; other windows still repaint but take no input.
// Text lines break at CR, CR LF and LF; long lines wrap. Returns IDOK, IDYES, IDNO or IDCANCEL.
#include <cstdint>
#include <string_view>

#include "platform/user.h"

int messageBox(Hwnd owner, std::string_view text, std::string_view title, uint32_t type);
