#pragma once
// Popup menus: built once, tracked modally at a screen position. The chosen item is posted to
// the owner as WM_COMMAND (wParam = id, lParam = 0), taken by a later poll; nothing is posted when
// the menu is dismissed.
#include <cstdint>
#include <string_view>

#include "platform/user/user.h"

enum class Hmenu : uint32_t {};

constexpr uint32_t MF_STRING = 0x0000;
constexpr uint32_t MF_ENABLED = 0x0000;
constexpr uint32_t MF_GRAYED = 0x0001;
constexpr uint32_t MF_DISABLED = 0x0002;
constexpr uint32_t MF_BYCOMMAND = 0x0000;
constexpr uint32_t MF_SEPARATOR = 0x0800;

// TrackPopupMenu flags. Without TPM_RIGHTBUTTON only the left button chooses items; either
// button pressed outside the menu dismisses it.
constexpr uint32_t TPM_LEFTALIGN = 0x0000;
constexpr uint32_t TPM_RIGHTBUTTON = 0x0002;
constexpr uint32_t TPM_CENTERALIGN = 0x0004;
constexpr uint32_t TPM_RIGHTALIGN = 0x0008;

// Menus live until destroyMenu(); handles are never reused. Items are kept in the order they
// are appended; MF_GRAYED and MF_DISABLED items are shown but cannot be chosen (only MF_GRAYED
// ones are drawn gray). "&" marks the item's letter, which is underlined. A tab separates the
// item's name from its shortcut key ("&Close\tAlt+F4"), which is shown aligned right.
Hmenu createPopupMenu();
bool appendMenu(Hmenu menu, uint32_t flags, int id, std::string_view text);
// Returns the previous state (MF_ENABLED or MF_GRAYED), or -1 when no item has that id.
int enableMenuItem(Hmenu menu, int id, uint32_t flags);
bool destroyMenu(Hmenu menu);
// Opens the menu at `screenPoint` (kept on screen) and runs its loop until an item is chosen or
// the menu is dismissed (Escape, a click outside). Returns true when an item was chosen. While it
// runs, other windows still repaint; the keyboard and the mouse belong to the menu, and the click
// that dismisses it goes nowhere else. False at once for an unknown or empty menu.
bool trackPopupMenu(Hmenu menu, uint32_t flags, Point screenPoint, Hwnd owner);
