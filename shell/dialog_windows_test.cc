#include "shell/dialog_windows.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/command_testing.h"
#include "shell/globals.h"

namespace {

// The suite spans dialog_windows_test.cc and program_windows_test.cc of this binary, so both
// name the shared fixture itself.
using MainWindowTest = CommandTest;

// The pixel of a MainWindow client point in the window's snapshot.
Color clientPixel(Point client) {
  const Point screen = clientToScreen(MainWindow, client);
  const Rect outer = windowRect(MainWindow);
  return pixelAt(MainWindow, {screen.x - outer.left, screen.y - outer.top});
}

TEST_F(MainWindowTest, ImageButtonsShowTheirFirstImage) {
  ASSERT_TRUE(start());
  // The raised face of the normal images: white at the top-left corner, black at the
  // bottom-right; setButtonImages with the pair swapped shows the sunken face at once.
  EXPECT_EQ((Color{255, 255, 255}), clientPixel({20, 25}));
  EXPECT_EQ((Color{0, 0, 0}), clientPixel({43, 46}));
  setButtonImages(mainControl(IdLoad), toolbarImages[Load1], toolbarImages[Load0]);
  EXPECT_EQ((Color{0, 0, 0}), clientPixel({20, 25}));
  EXPECT_EQ((Color{255, 255, 255}), clientPixel({43, 46}));
}

TEST_F(MainWindowTest, FaceButtonIsARaisedKey) {
  ASSERT_TRUE(start());
  // Exit at (10, 294), 165 x 32: white bevel top and left, dark grey bottom and right.
  struct Case {
    const char* name;
    Point p;
    Color want;
  };
  const Case cases[] = {
      {"top edge", {60, 294}, {255, 255, 255}},    {"second top row", {60, 295}, {255, 255, 255}},
      {"left edge", {10, 310}, {255, 255, 255}},   {"bottom edge", {60, 325}, {128, 128, 128}},
      {"right edge", {174, 310}, {128, 128, 128}}, {"face", {14, 298}, {192, 192, 192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, clientPixel(c.p));
  }
}

// Draws the Exit face button in the given state into a bitmap of its size.
std::vector<Color> drawExit(uint32_t state) {
  const Hwnd exit = mainControl(IdExit);
  const Rect client = getClientRect(exit);
  Hdc memory = createCompatibleDC(Hdc{});
  Hbitmap bitmap = createCompatibleBitmap(Hdc{}, client.width(), client.height());
  Hbitmap old = selectObject(memory, bitmap);
  DrawItemStruct item;
  item.ctlId = IdExit;
  item.itemAction = ODA_DRAWENTIRE;
  item.itemState = state;
  item.hwndItem = exit;
  item.hdc = memory;
  item.rcItem = client;
  EXPECT_TRUE(drawOwnerButton(item));
  std::vector<Color> pixels;
  for (int y = 0; y < client.height(); ++y)
    for (int x = 0; x < client.width(); ++x) pixels.push_back(getPixel(memory, x, y));
  selectObject(memory, old);
  deleteObject(bitmap);
  deleteDC(memory);
  return pixels;
}

TEST_F(MainWindowTest, PressedFaceButtonIsSunkenWithTheCaptionShifted) {
  ASSERT_TRUE(start());
  const int w = 165, h = 32;
  const std::vector<Color> normal = drawExit(ODS_FOCUS);
  const std::vector<Color> pressed = drawExit(ODS_FOCUS | ODS_SELECTED);
  const auto at = [w](const std::vector<Color>& p, int x, int y) { return p[y * w + x]; };
  EXPECT_EQ((Color{255, 255, 255}), at(normal, 0, 0));
  EXPECT_EQ((Color{128, 128, 128}), at(normal, w - 1, h - 1));
  EXPECT_EQ((Color{128, 128, 128}), at(pressed, 0, 0));
  EXPECT_EQ((Color{255, 255, 255}), at(pressed, w - 1, h - 1));
  // Inside the bevel, the pressed look is the normal look moved 2 pixels right and down:
  // caption and focus rectangle alike.
  int differing = 0;
  for (int y = 2; y < h - 4; ++y)
    for (int x = 2; x < w - 4; ++x)
      if (!(at(pressed, x + 2, y + 2) == at(normal, x, y))) ++differing;
  EXPECT_EQ(0, differing);
  // The focus rectangle is drawn only with the focus.
  EXPECT_NE(drawExit(0), normal);
}

TEST_F(MainWindowTest, DialogWindowsShareTheLook) {
  ASSERT_TRUE(start());
  const Hwnd dialog = openDialogWindow(DialogNumber::Drive, "Drives", 10, 10, 200, 100);
  ASSERT_NE(NoWindow, dialog);
  EXPECT_EQ(dialogStyle, getWindowStyle(dialog));
  const Hwnd ok = createFaceButton(dialog, "&Scan", WS_TABSTOP, 1, 10, 10, 60, 20);
  EXPECT_EQ(BS_OWNERDRAW, getWindowStyle(ok) & BS_TYPEMASK);
  EXPECT_TRUE(isPushButton(ok));
  EXPECT_EQ((std::vector<Hwnd>{MainWindow, dialog}), openDialogWindows());
  // Opening the same number again replaces the old window.
  const Hwnd again = openDialogWindow(DialogNumber::Drive, "Drives", 10, 10, 200, 100);
  EXPECT_FALSE(isWindow(dialog));
  EXPECT_EQ((std::vector<Hwnd>{MainWindow, again}), openDialogWindows());
  closeDialogWindow(again);
  EXPECT_EQ((std::vector<Hwnd>{MainWindow}), openDialogWindows());
}

}  // namespace
