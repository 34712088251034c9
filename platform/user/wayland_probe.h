#pragma once
// What the Wayland compositor named by WAYLAND_DISPLAY lacks that the SDL backend needs, asked
// of the compositor itself before SDL is started on it: SDL ends the process (a null pointer)
// in its start-up on a compositor without an input seat, as weston's headless backend is.
#include <string>

struct SDL_Window;
struct wl_display;

namespace winsys {

// One sentence naming what the compositor lacks (it cannot be reached; it offers no seat,
// compositor, shared memory or window shell); "" when it offers all of it, or when this build
// cannot ask (no Wayland client library).
std::string waylandShortcoming();

// SDL's connection to the compositor, the same for all its windows (`window` is one of them);
// null when SDL is not on Wayland or this build cannot ask.
wl_display* sdlWaylandConnection(SDL_Window* window);
// True once `connection` has failed or the compositor has closed it (killed, crashed): nothing
// will come over it any more.
bool waylandConnectionLost(wl_display* connection);

}  // namespace winsys
