#pragma once
// Popup menus: built once, tracked modally at a screen position. The chosen item is posted to
// the owner as WM_COMMAND (wParam = id, lParam = 0), taken by a later poll; nothing is posted when
// the menu is dismissed.
#include <cstdint>
#include <string_view>

#include "platform/user.h"

enum class Hmenu : uint32_t {};

constexpr uint32_t MF_STRING = 0x0000;
constexpr uint32_t MF_ENABLED = 0x0000;
constexpr uint32_t MF_GRAYED = 0x0001;
constexpr uint32_t MF_DISABLED = 0x0002;
constexpr uint32_t MF_BYCOMMAND = 0x0000;
constexpr uint32_t MF_SEPARATOR = 0x0800;

Hmenu createPopupMenu();
bool appendMenu(Hmenu menu, uint32_t flags, int id, std::string_view text);
// Returns the previous state (MF_ENABLED or MF_GRAYED), or -1 when no item has that id.
int enableMenuItem(Hmenu menu, int id, uint32_t flags);
bool destroyMenu(Hmenu menu);
// Opens the menu at `screenPoint` (kept on screen) and runs its loop until an item is chosen or
// the menu is dismissed (Escape, a click outside). Returns true when an item was chosen.
bool trackPopupMenu(Hmenu menu, uint32_t flags, Point screenPoint, Hwnd owner);
