#include "platform/user/window_clock.h"

#include <optional>

namespace winsys {
namespace {

std::optional<WindowClock::time_point> manualNow;

}  // namespace

WindowClock::time_point windowClockNow() { return manualNow ? *manualNow : WindowClock::now(); }

void useManualWindowClock(bool manual) {
  if (manual) {
    if (!manualNow) manualNow = WindowClock::now();
  } else {
    manualNow.reset();
  }
}

bool windowClockIsManual() { return manualNow.has_value(); }

void advanceWindowClock(std::chrono::milliseconds by) {
  if (manualNow) *manualNow += by;
}

}  // namespace winsys
