#pragma once
// A drop-down list box (a combo box of the drop-down-list kind), the control the file dialogs
// use for "List Files of Type:" and "Drives:". It shows the selected item in a white field with
// the arrow button at its right; a click or F4 / Alt+Down opens the list under it, where a click
// or Enter chooses and Escape, a click elsewhere or turning to another program closes. Up and
// Down change the selection while it is closed. A change is reported to the parent as WM_COMMAND
// with MAKEWPARAM(id, CBN_SELCHANGE) and the control as lParam.
//
// Create it with createWindow(DropDownBoxClass, ...) as a child; registerDropDownBox() must have
// run once.
#include <cstdint>

#include "platform/user/user.h"

constexpr char DropDownBoxClass[] = "VornDropDownBox";

constexpr uint32_t CB_ADDSTRING = 0x0143;  // lParam: const char*. Returns the index.
constexpr uint32_t CB_GETCOUNT = 0x0146;
constexpr uint32_t CB_GETCURSEL = 0x0147;  // The selected index, CB_ERR when none.
constexpr uint32_t CB_GETLBTEXT = 0x0148;  // wParam index, lParam char* of GETLBTEXTLEN + 1.
constexpr uint32_t CB_GETLBTEXTLEN = 0x0149;
constexpr uint32_t CB_RESETCONTENT = 0x014B;
constexpr uint32_t CB_SETCURSEL = 0x014E;     // No notification.
constexpr uint32_t CB_SHOWDROPDOWN = 0x014F;  // wParam: open (1) or close (0).
constexpr uint32_t CB_GETDROPPEDSTATE = 0x0157;
constexpr LResult CB_ERR = -1;
constexpr uint16_t CBN_SELCHANGE = 1;

void registerDropDownBox();
// The open list of any drop-down box, NoWindow when none is open. A modal loop lets input reach
// it, and closes it (closeDropDownLists) when the mouse is pressed anywhere else.
Hwnd openDropDownList();
// The box whose list is open (it takes the keys meanwhile), NoWindow when none is open.
Hwnd dropDownListOwner();
void closeDropDownLists();
