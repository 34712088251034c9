// The SDL backend's key table, key by key.
#include "platform/user/sdl_key_table.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/user/user.h"

namespace {

using winsys::virtualKeyOfSdlKey;

TEST(SdlKeyTable, EveryKeyTheWindowSystemKnows) {
  struct Case {
    const char* name;
    SDL_Keycode sdl;
    uint32_t vk;
  };
  const Case cases[] = {
      {"a", SDLK_a, 'A'},
      {"z", SDLK_z, 'Z'},
      {"0", SDLK_0, '0'},
      {"9", SDLK_9, '9'},
      {"F1", SDLK_F1, VK_F1},
      {"F10", SDLK_F10, VK_F1 + 9},
      {"F12", SDLK_F12, VK_F1 + 11},
      {"Return", SDLK_RETURN, VK_RETURN},
      {"Enter of the keypad", SDLK_KP_ENTER, VK_RETURN},
      {"Tab", SDLK_TAB, VK_TAB},
      {"Escape", SDLK_ESCAPE, VK_ESCAPE},
      {"Backspace", SDLK_BACKSPACE, VK_BACK},
      {"Space", SDLK_SPACE, VK_SPACE},
      {"Left", SDLK_LEFT, VK_LEFT},
      {"Right", SDLK_RIGHT, VK_RIGHT},
      {"Up", SDLK_UP, VK_UP},
      {"Down", SDLK_DOWN, VK_DOWN},
      {"Home", SDLK_HOME, VK_HOME},
      {"End", SDLK_END, VK_END},
      {"Page Up", SDLK_PAGEUP, VK_PRIOR},
      {"Page Down", SDLK_PAGEDOWN, VK_NEXT},
      {"Delete", SDLK_DELETE, VK_DELETE},
      {"Insert", SDLK_INSERT, 0x2D},
      {"+ of the keypad", SDLK_KP_PLUS, VK_ADD},
      {"- of the keypad", SDLK_KP_MINUS, VK_SUBTRACT},
      {"* of the keypad", SDLK_KP_MULTIPLY, VK_MULTIPLY},
      {"left Shift", SDLK_LSHIFT, VK_SHIFT},
      {"right Shift", SDLK_RSHIFT, VK_SHIFT},
      {"left Ctrl", SDLK_LCTRL, VK_CONTROL},
      {"right Ctrl", SDLK_RCTRL, VK_CONTROL},
      {"left Alt", SDLK_LALT, VK_MENU},
      {"right Alt", SDLK_RALT, VK_MENU},
      {"=", SDLK_EQUALS, VK_OEM_PLUS},
      {"+", SDLK_PLUS, VK_OEM_PLUS},
      {"-", SDLK_MINUS, VK_OEM_MINUS},
      {",", SDLK_COMMA, 0xBC},
      {".", SDLK_PERIOD, 0xBE},
      {"F13 is not reported", SDLK_F13, 0},
      {"Caps Lock is not reported", SDLK_CAPSLOCK, 0},
      {"the keypad's 5 is not reported", SDLK_KP_5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.vk, virtualKeyOfSdlKey(c.sdl));
  }
}

}  // namespace
