// The video window's size and place, on the screens and main-window positions a user meets.
#include "platform/mci/video_placement.h"

#include <gtest/gtest.h>

namespace {

bool intersects(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(VideoPlacementTest, LargeVideosAreScaledDownKeepingTheirProportion) {
  struct Case {
    const char* name;
    Point video, screen, expected;
  };
  const Point frame{2, 20};
  const Case cases[] = {
      {"fits", {640, 480}, {1024, 768}, {640, 480}},
      {"exactly the screen less the frame", {1022, 748}, {1024, 768}, {1022, 748}},
      {"too wide", {2000, 500}, {1024, 768}, {1022, 256}},
      {"too high", {400, 1600}, {1024, 768}, {187, 748}},
      {"both, on a small screen", {1920, 1080}, {640, 480}, {638, 359}},
      {"an empty frame size", {0, 0}, {640, 480}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Point shown = fitVideoToScreen(c.video, c.screen, frame);
    EXPECT_EQ(c.expected.x, shown.x);
    EXPECT_EQ(c.expected.y, shown.y);
  }
}

TEST(VideoPlacementTest, TheWindowGoesBesideTheOwnerElseWhereItHidesLeastOfThePlayer) {
  const Rect screen{0, 0, 1024, 768};
  // The main window centred as the program places it, its player group on its left.
  const Rect centred{202, 199, 822, 589};
  const Rect group{213, 394, 379, 474};
  struct Case {
    const char* name;
    Point size;
    Rect owner, keep;
    bool besideOwner;  // Covers nothing of the owner.
  };
  const Case cases[] = {
      {"small, room on the right", {162, 140}, centred, group, true},
      {"room below only", {642, 150}, Rect{0, 0, 1024, 600}, Rect{10, 200, 170, 280}, true},
      {"room on the left only",
       {202, 300},
       Rect{210, 100, 1024, 500},
       Rect{220, 300, 380, 380},
       true},
      {"640 x 480 over the centred window", {642, 501}, centred, group, false},
      {"the whole screen but the group's width", {645, 768}, centred, group, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Point at = placeVideoWindow(c.size, screen, c.owner, c.keep);
    Rect placed{at.x, at.y, at.x + c.size.x, at.y + c.size.y};
    EXPECT_GE(placed.left, screen.left);
    EXPECT_GE(placed.top, screen.top);
    EXPECT_LE(placed.right, screen.right);
    EXPECT_LE(placed.bottom, screen.bottom);
    EXPECT_FALSE(intersects(placed, c.keep));
    EXPECT_EQ(c.besideOwner, !intersects(placed, c.owner));
  }
  // To the right, lined up with the owner's top edge.
  Point right = placeVideoWindow({162, 140}, screen, centred, group);
  EXPECT_EQ(822, right.x);
  EXPECT_EQ(199, right.y);
  // No place keeps the group clear: the least of it is covered, and the window is on the screen.
  Point big = placeVideoWindow({900, 700}, screen, centred, group);
  EXPECT_EQ(1024 - 900, big.x);
  // Larger than the screen: its top-left corner.
  Point huge = placeVideoWindow({2000, 1000}, screen, centred, group);
  EXPECT_EQ(0, huge.x);
  EXPECT_EQ(0, huge.y);
}

// The main window as the program places it (centred, 620 x 390), its player group at its place
// in the window, on the screens a user meets.
TEST(VideoPlacementTest, AVideoTooLargeToKeepThePlayerGroupClearIsScaledDownBesideTheGroup) {
  const Point frame{2, 20};
  struct Case {
    const char* name;
    Point video, screen, client;
  };
  const Case cases[] = {
      {"small, beside the main window", {160, 120}, {1024, 768}, {160, 120}},
      {"640 x 480 on 1024 x 768: full size, over the list", {640, 480}, {1024, 768}, {640, 480}},
      {"640 x 480 on 800 x 600", {640, 480}, {800, 600}, {531, 398}},
      {"1280 x 1024 on 1024 x 768", {1280, 1024}, {1024, 768}, {643, 514}},
      {"1920 x 1080 on 640 x 480", {1920, 1080}, {640, 480}, {451, 254}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect screen{0, 0, c.screen.x, c.screen.y};
    const Rect owner{c.screen.x / 2 - 310, c.screen.y / 2 - 185, c.screen.x / 2 + 310,
                     c.screen.y / 2 + 205};
    const Rect group{owner.left + 11, owner.top + 195, owner.left + 177, owner.top + 275};
    const VideoWindowPlace place = chooseVideoWindowPlace(c.video, frame, screen, owner, group);
    EXPECT_EQ(c.client.x, place.client.x);
    EXPECT_EQ(c.client.y, place.client.y);
    const Rect window{place.at.x, place.at.y, place.at.x + place.client.x + frame.x,
                      place.at.y + place.client.y + frame.y};
    EXPECT_FALSE(intersects(window, group)) << "the video covers the player group";
    EXPECT_GE(window.left, 0);
    EXPECT_GE(window.top, 0);
    EXPECT_LE(window.right, c.screen.x);
    EXPECT_LE(window.bottom, c.screen.y);
  }
}

}  // namespace
