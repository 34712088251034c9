#pragma once
// The whole factor by which the SDL backend enlarges every window on a high-density screen. The
// window system keeps its own world of pixels (the screen it sees is the real one divided by the
// factor); only the backend knows the factor.
#include <optional>
#include <string_view>

namespace winsys {

// The factor from the user's and the desktop's settings: `vornScale` (VORN_SCALE) when it is a
// whole number from 1 to 4; else from `xftDpi` (Xft.dpi of the X resources): 240 or more gives
// 3, 144 or more 2; else `gdkScale` (GDK_SCALE) when it is a whole number from 1 to 4; else 1.
// A null text counts as unset.
int displayScaleFrom(const char* vornScale, std::optional<double> xftDpi, const char* gdkScale);
// Whether a VORN_SCALE text can be used as it is: a whole number from 1 to 4, or not given at
// all (null or empty). displayScaleFrom passes over any other text.
bool vornScaleUsable(const char* vornScale);
// The smallest screen the window system is given, in its own pixels: that of a VGA machine, on
// which every window of the program fits (the largest, the main window, is 620 x 390).
inline constexpr int LeastScreenWidth = 640, LeastScreenHeight = 480;
// `wanted` lowered to the largest factor at which the desktop's screen of `width` x `height`
// pixels, divided by it, still gives the least screen; at least 1.
int fittingScale(int wanted, int width, int height);
// The value of Xft.dpi in an X resource database text (XResourceManagerString), if any.
std::optional<double> xftDpiIn(std::string_view resources);
// Xft.dpi from the resources of the X server named by DISPLAY, if it has any.
std::optional<double> serverXftDpi();

}  // namespace winsys
