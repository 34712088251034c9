#include "platform/user/display_scale.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define VORN_READ_X_RESOURCES 1
#endif

namespace winsys {
namespace {

// A whole number from 1 to 4, else 0.
int wholeScale(const char* text) {
  if (text == nullptr || text[0] < '1' || text[0] > '4' || text[1] != '\0') return 0;
  return text[0] - '0';
}

}  // namespace

int displayScaleFrom(const char* vornScale, std::optional<double> xftDpi, const char* gdkScale) {
  if (const int s = wholeScale(vornScale)) return s;
  if (xftDpi) {
    if (*xftDpi >= 240) return 3;
    if (*xftDpi >= 144) return 2;
    return 1;
  }
  if (const int s = wholeScale(gdkScale)) return s;
  return 1;
}

bool vornScaleUsable(const char* vornScale) {
  return vornScale == nullptr || vornScale[0] == '\0' || wholeScale(vornScale) != 0;
}

int fittingScale(int wanted, int width, int height) {
  int scale = wanted;
  while (scale > 1 && (width / scale < LeastScreenWidth || height / scale < LeastScreenHeight))
    --scale;
  return std::max(1, scale);
}

std::optional<double> xftDpiIn(std::string_view resources) {
  size_t start = 0;
  while (start < resources.size()) {
    size_t end = resources.find('\n', start);
    if (end == std::string_view::npos) end = resources.size();
    std::string_view line = resources.substr(start, end - start);
    start = end + 1;
    constexpr std::string_view key = "Xft.dpi:";
    if (line.substr(0, key.size()) != key) continue;
    const std::string value(line.substr(key.size()));
    char* rest = nullptr;
    const double dpi = std::strtod(value.c_str(), &rest);
    if (rest != value.c_str() && dpi > 0) return dpi;
  }
  return std::nullopt;
}

std::optional<double> serverXftDpi() {
#ifdef VORN_READ_X_RESOURCES
  ::Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return std::nullopt;
  std::optional<double> dpi;
  if (const char* resources = XResourceManagerString(x)) dpi = xftDpiIn(resources);
  XCloseDisplay(x);
  return dpi;
#else
  return std::nullopt;
#endif
}

}  // namespace winsys
