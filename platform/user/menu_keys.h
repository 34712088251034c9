#pragma once
// The keyboard of a popup menu as a pure function over its items: arrows move the highlight over
// the items that can be chosen (separators and grayed items are skipped, the ends wrap), Enter
// chooses the highlighted item, Escape dismisses, and a letter chooses the item whose "&" letter
// it is (with several such items it moves the highlight to the next of them instead).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct MenuKeyItem {
  std::string text;
  bool choosable = true;  // False for separators and grayed items.
};

enum class MenuKeyAction { None, Highlight, Choose, Dismiss };
struct [[nodiscard]] MenuKeyResult {
  MenuKeyAction action = MenuKeyAction::None;
  int index = -1;  // The item to highlight or choose.
  bool operator==(const MenuKeyResult&) const = default;
};

// `highlighted` is the index of the highlighted item, -1 for none; `vk` a virtual key.
MenuKeyResult menuKey(const std::vector<MenuKeyItem>& items, int highlighted, uint32_t vk);
// The upper-case letter that follows the first single "&" of `text`, 0 when there is none.
char mnemonicOf(std::string_view text);
