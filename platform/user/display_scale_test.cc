#include "platform/user/display_scale.h"

#include <gtest/gtest.h>

namespace winsys {
namespace {

TEST(DisplayScale, FromTheUserThenTheDesktop) {
  struct Case {
    const char* name;
    const char* vornScale;
    std::optional<double> dpi;
    const char* gdkScale;
    int scale;
  };
  const Case cases[] = {
      {"nothing set", nullptr, std::nullopt, nullptr, 1},
      {"VORN_SCALE wins over the desktop", "3", 96.0, "2", 3},
      {"VORN_SCALE 1 keeps a HiDPI desktop at 1", "1", 192.0, nullptr, 1},
      {"VORN_SCALE out of range", "5", std::nullopt, nullptr, 1},
      {"VORN_SCALE zero", "0", 144.0, nullptr, 2},
      {"VORN_SCALE not whole", "1.5", std::nullopt, nullptr, 1},
      {"VORN_SCALE empty", "", std::nullopt, "2", 2},
      {"96 dpi", nullptr, 96.0, nullptr, 1},
      {"143 dpi", nullptr, 143.9, nullptr, 1},
      {"144 dpi", nullptr, 144.0, nullptr, 2},
      {"239 dpi", nullptr, 239.0, nullptr, 2},
      {"240 dpi", nullptr, 240.0, nullptr, 3},
      {"384 dpi stays at 3", nullptr, 384.0, nullptr, 3},
      {"Xft.dpi wins over GDK_SCALE", nullptr, 96.0, "2", 1},
      {"GDK_SCALE", nullptr, std::nullopt, "2", 2},
      {"GDK_SCALE nonsense", nullptr, std::nullopt, "x", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(displayScaleFrom(c.vornScale, c.dpi, c.gdkScale), c.scale);
  }
}

// The factor goes down until the screen the window system sees is 640 x 480 at least; the
// texts that are passed over are the ones reported.
TEST(DisplayScale, AtMostWhatTheScreenHolds) {
  struct Case {
    const char* name;
    int wanted, width, height, scale;
  };
  const Case cases[] = {
      {"4 on 2048 x 1536 is 3", 4, 2048, 1536, 3},
      {"4 on 3840 x 2160 stays", 4, 3840, 2160, 4},
      {"3 on 1920 x 1080 is 2", 3, 1920, 1080, 2},
      {"2 on exactly 1280 x 960 stays", 2, 1280, 960, 2},
      {"2 on 1279 x 960 is 1", 2, 1279, 960, 1},
      {"2 on a screen one line too low is 1", 2, 1280, 959, 1},
      {"1 on a screen smaller than VGA stays 1", 1, 320, 200, 1},
      {"4 on a screen smaller than VGA is 1", 4, 320, 200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fittingScale(c.wanted, c.width, c.height), c.scale);
  }
  for (const char* usable : {static_cast<const char*>(nullptr), "", "1", "4"})
    EXPECT_TRUE(vornScaleUsable(usable)) << (usable ? usable : "unset");
  for (const char* passedOver : {"5", "0", "abc", "1.5", "-2", "22"})
    EXPECT_FALSE(vornScaleUsable(passedOver)) << passedOver;
}

TEST(DisplayScale, XftDpiFromTheResources) {
  EXPECT_EQ(xftDpiIn("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n"), 192.0);
  EXPECT_EQ(xftDpiIn("Xft.dpi:\t144.5"), 144.5);
  EXPECT_EQ(xftDpiIn("Xcursor.size:\t24\n"), std::nullopt);
  EXPECT_EQ(xftDpiIn("Xft.dpi:\tlarge\n"), std::nullopt);
  EXPECT_EQ(xftDpiIn("XXft.dpi:\t192\n"), std::nullopt);
  EXPECT_EQ(xftDpiIn(""), std::nullopt);
}

}  // namespace
}  // namespace winsys
