#pragma once
// weston as a private Wayland desktop for the tests: on its headless backend, which has no
// keyboard and no pointer (no seat), or nested in a private X server (its X11 backend, whose
// window gives it that server's keyboard and pointer), with XWayland or without. It runs in a
// runtime folder of its own and ends when the object goes out of scope.
#include <string>

class PrivateXServer;

class WestonDesktop {
 public:
  WestonDesktop() = default;
  WestonDesktop(const WestonDesktop&) = delete;
  WestonDesktop& operator=(const WestonDesktop&) = delete;
  ~WestonDesktop();
  // Starts weston with a 1024 x 768 output: headless when `nestedIn` is null, else in a window
  // on that X server. With `xwayland`, waits until XWayland takes X clients too. False when
  // weston did not come up (its log then goes to stderr).
  bool start(const PrivateXServer* nestedIn, bool xwayland);
  // XDG_RUNTIME_DIR and WAYLAND_DISPLAY for its clients.
  const std::string& runtimeDir() const { return runtimeDir_; }
  const std::string& socket() const { return socket_; }
  // XWayland's DISPLAY (":N"); "" without XWayland.
  const std::string& xDisplay() const { return xDisplay_; }

 private:
  std::string runtimeDir_, socket_ = "wayland-vorn", xDisplay_, pidFile_;
};
