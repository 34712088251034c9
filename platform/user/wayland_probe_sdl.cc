// The Wayland compositor's globals, read with one round trip over a connection of our own that
// is closed again before SDL opens its own.
#include "platform/user/wayland_probe.h"

#ifdef VORN_HAVE_WAYLAND
#include <wayland-client.h>

#include <cstring>
#include <set>
#endif

namespace winsys {

std::string waylandShortcoming() {
#ifdef VORN_HAVE_WAYLAND
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr)
    return "the Wayland compositor named by WAYLAND_DISPLAY cannot be reached";
  std::set<std::string> globals;
  wl_registry* registry = wl_display_get_registry(display);
  static const wl_registry_listener listener = {
      [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
        static_cast<std::set<std::string>*>(data)->insert(interface);
      },
      [](void*, wl_registry*, uint32_t) {},
  };
  wl_registry_add_listener(registry, &listener, &globals);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!answered) return "the Wayland compositor does not answer";
  struct Need {
    const char* global;
    const char* what;
  };
  static const Need needs[] = {
      {"wl_seat", "the Wayland compositor offers no seat (no keyboard or pointer)"},
      {"wl_compositor", "the Wayland compositor offers no surfaces (wl_compositor)"},
      {"wl_shm", "the Wayland compositor offers no shared memory (wl_shm)"},
      {"xdg_wm_base", "the Wayland compositor offers no window shell (xdg_wm_base)"},
  };
  for (const Need& n : needs)
    if (!globals.count(n.global)) return n.what;
#endif
  return "";
}

}  // namespace winsys
