#pragma once
// The SDL backend's key table (sdl_key_table_sdl.cc), apart from the backend so that a test can
// go through it. Keys the window system has no virtual key for give 0 and are not reported.
#include <cstdint>

namespace winsys {

// The virtual key (VK_*, 'A' to 'Z', '0' to '9') of an SDL key code (SDL_Keycode, SDLK_*).
uint32_t virtualKeyOfSdlKey(int32_t sdlKey);

}  // namespace winsys
