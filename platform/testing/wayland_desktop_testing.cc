#include "platform/testing/wayland_desktop_testing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/testing/installation_testing.h"
#include "platform/testing/private_x_server_testing.h"

WestonDesktop::~WestonDesktop() {
  if (!pidFile_.empty()) std::system(("kill $(cat " + pidFile_ + ") 2>/dev/null").c_str());
  // weston ends its clients and XWayland with it; the folder goes once it has ended.
  for (int i = 0; i < 100 && !pidFile_.empty() &&
                  std::system(("kill -0 $(cat " + pidFile_ + ") 2>/dev/null").c_str()) == 0;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!runtimeDir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir_, ignored);
  }
}

bool WestonDesktop::start(const PrivateXServer* nestedIn, bool xwayland) {
  std::string pattern = ::testing::TempDir() + "/weston.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  runtimeDir_ = pattern;
  chmod(runtimeDir_.c_str(), 0700);
  pidFile_ = runtimeDir_ + "/weston.pid";
  const std::string log = runtimeDir_ + "/weston.log";
  const std::string backend =
      nestedIn ? "DISPLAY=" + nestedIn->display() + " weston --backend=x11-backend.so --use-pixman"
               : "env -u DISPLAY weston --backend=headless-backend.so";
  const std::string command = "XDG_RUNTIME_DIR=" + runtimeDir_ + " " + backend +
                              (xwayland ? " --xwayland" : "") + " --socket=" + socket_ +
                              " --idle-time=0 --no-config --width=1024 --height=768 --log=" + log +
                              " >/dev/null 2>&1 & echo $! > " + pidFile_;
  if (std::system(command.c_str()) != 0) return false;
  // Up to 20 seconds for the socket (and XWayland's display): a busy machine is slow.
  bool up = false;
  for (int i = 0; i < 400 && !up; ++i) {
    up = std::filesystem::exists(runtimeDir_ + "/" + socket_);
    if (up && xwayland) {
      const std::string text = readUnixFile(log);
      const std::string said = "xserver listening on display ";
      const size_t at = text.find(said);
      up = at != std::string::npos && text.find('\n', at) != std::string::npos;
      if (up) xDisplay_ = text.substr(at + said.size(), text.find('\n', at) - at - said.size());
    }
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!up)
    std::fprintf(stderr, "weston did not come up; its log:\n%s\n", readUnixFile(log).c_str());
  return up;
}
