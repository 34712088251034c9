#pragma once
// What the Wayland compositor named by WAYLAND_DISPLAY lacks that the SDL backend needs, asked
// of the compositor itself before SDL is started on it: SDL ends the process (a null pointer)
// in its start-up on a compositor without an input seat, as weston's headless backend is.
#include <string>

namespace winsys {

// One sentence naming what the compositor lacks (it cannot be reached; it offers no seat,
// compositor, shared memory or window shell); "" when it offers all of it, or when this build
// cannot ask (no Wayland client library).
std::string waylandShortcoming();

}  // namespace winsys
