#include "platform/testing/x_desktop_testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/testing/private_x_server_testing.h"

std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) out.clear();
  }
  return out;
}

std::string startOpenbox(const PrivateXServer& x) {
  const std::string pidFile = ::testing::TempDir() + "/openbox" + x.display().substr(1) + ".pid";
  if (std::system(("openbox --sm-disable >/dev/null 2>&1 & echo $! > " + pidFile).c_str()) != 0)
    return "";
  for (int i = 0; i < 200; ++i) {
    if (commandOutput("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
        std::string::npos)
      return pidFile;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

OpenboxDesktop::OpenboxDesktop() : server_(std::make_unique<PrivateXServer>()) {}

OpenboxDesktop::~OpenboxDesktop() {
  if (!pidFile_.empty()) std::system(("kill $(cat " + pidFile_ + ") 2>/dev/null").c_str());
}

bool OpenboxDesktop::start(int width, int height) {
  if (!server_->start(width, height)) return false;
  setenv("DISPLAY", server_->display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  pidFile_ = startOpenbox(*server_);
  return !pidFile_.empty();
}

const std::string& OpenboxDesktop::display() const { return server_->display(); }

unsigned long xWindowNamed(const std::string& title) {
  const std::string out = commandOutput("xdotool search --name '^" + title + "$' | head -1");
  return out.empty() ? 0 : std::stoul(out);
}

std::vector<unsigned long> windowsInProperty(const std::string& where, const char* property) {
  std::vector<unsigned long> ids;
  const std::string out = commandOutput("xprop " + where + " " + property + " 2>/dev/null");
  for (size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 2))
    ids.push_back(std::stoul(out.substr(at), nullptr, 16));
  return ids;
}

unsigned long focusedXWindow() {
  const std::string out = commandOutput("xdotool getwindowfocus 2>/dev/null");
  return out.empty() ? 0ul : std::stoul(out);
}

std::optional<Point> xWindowPosition(unsigned long window) {
  const std::string out = commandOutput("xwininfo -id " + std::to_string(window) + " 2>/dev/null");
  const size_t x = out.find("Absolute upper-left X:");
  const size_t y = out.find("Absolute upper-left Y:");
  if (x == std::string::npos || y == std::string::npos) return std::nullopt;
  return Point{std::atoi(out.c_str() + x + 22), std::atoi(out.c_str() + y + 22)};
}
