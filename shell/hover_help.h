#pragma once
// The hover help: the status line names the control under the pointer.
#include "platform/user/user.h"

// Called by the main loop for every polled WM_MOUSEMOVE: when the pointer has entered another
// window than at the last call, shows that control's help text, or the count of listed files
// (visibleCount + " files available") for any window without a help text.
void hoverHelp();
// The window under the pointer at the last help update; the main loop clears it when it starts.
extern Hwnd hoverWindow;
