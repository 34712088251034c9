#include "app/main_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/globals.h"
#include "app/program_test_fixture.h"
#include "database/database.h"

namespace {

class MainWindowTest : public ProgramTest {};

TEST_F(MainWindowTest, WindowsAndControlsInTheirStartState) {
  ASSERT_TRUE(start());
  EXPECT_EQ("Vornalis 1.19", windowText(MainWindow));
  EXPECT_EQ(dialogStyle, getWindowStyle(MainWindow) & ~WS_VISIBLE);
  const Rect outer = windowRect(MainWindow);
  EXPECT_EQ((Rect{320 - 310, 240 - 185, 320 - 310 + 620, 240 - 185 + 374 + lineHeight}), outer);
  EXPECT_GT(lineHeight, 0);
  EXPECT_TRUE(isVisible(MainWindow));
  EXPECT_FALSE(isVisible(ViewerWindow));
  EXPECT_EQ("VORN", windowText(ViewerWindow));
  EXPECT_EQ(mainControl(IdExit), focusedWindow());

  const int L = lineHeight;
  struct Case {
    int id;
    const char* className;
    const char* text;
    uint32_t type;
    Rect rect;  // Client coordinates.
    bool visible;
  };
  const Case cases[] = {
      {IdDatabaseGroup, "button", " Database ", BS_GROUPBOX, {10, 5, 176, 75}, true},
      {IdLoad, "button", "LOAD", BS_OWNERDRAW, {20, 25, 44, 47}, true},
      {IdSave, "button", "SAVE", BS_OWNERDRAW, {50, 25, 74, 47}, false},
      {IdScan, "button", "SCAN", BS_OWNERDRAW, {80, 25, 104, 47}, true},
      {IdInfo, "button", "INFO", BS_OWNERDRAW, {120, 25, 144, 47}, true},
      {IdDatabaseLabel, "static", "", SS_CENTER, {20, 50, 170, 70}, true},
      {IdDisplayGroup, "button", " Display ", BS_GROUPBOX, {10, 80, 176, 170}, true},
      {IdWav, "button", "&WAV", BS_AUTORADIOBUTTON, {20, 100, 90, 120}, true},
      {IdMid, "button", "&MID", BS_AUTORADIOBUTTON, {20, 120, 90, 140}, true},
      {IdAvi, "button", "&AVI", BS_AUTORADIOBUTTON, {20, 140, 90, 160}, true},
      {IdPics, "button", "&Pics", BS_AUTORADIOBUTTON, {100, 100, 170, 120}, true},
      {IdAll, "button", "A&ll", BS_AUTORADIOBUTTON, {100, 140, 170, 160}, true},
      {IdPlayerGroup, "button", " Player ", BS_GROUPBOX, {10, 175, 176, 255}, true},
      {IdPlay, "button", "Play", BS_OWNERDRAW, {20, 195, 68, 227}, false},
      {IdPause, "button", "Stop", BS_OWNERDRAW, {70, 195, 118, 227}, false},
      {IdEnd, "button", "End ", BS_OWNERDRAW, {120, 195, 168, 227}, false},
      {IdEndlessLoop, "button", "Endless-Loop", BS_AUTOCHECKBOX, {20, 230, 150, 250}, true},
      {IdFileList, "listbox", "", 0, {185, 5, 584, 340}, true},
      {IdSwap, "button", "Swap", BS_OWNERDRAW, {590, 5, 610, 69}, false},
      {IdStatusLine, "static", "", SS_LEFT, {10, 330 + L, 520, 350 + L}, true},
      {IdAbort, "button", "&Abort", BS_OWNERDRAW, {530, 330 + L, 580, 350 + L}, false},
      {IdExit, "button", "E&xit", BS_OWNERDRAW, {10, 294, 175, 326}, true},
  };
  const std::vector<Hwnd> controls = dialogControls(MainWindow);
  ASSERT_EQ(std::size(cases), controls.size());
  const Point origin = clientToScreen(MainWindow, {0, 0});
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.text);
    const Hwnd w = controls[i];  // Creation (tab) order.
    EXPECT_EQ(c.id, getDlgCtrlId(w));
    EXPECT_EQ(c.className, getClassName(w));
    EXPECT_EQ(c.text, windowText(w));
    if (c.className == std::string("button")) {
      EXPECT_EQ(c.type, getWindowStyle(w) & BS_TYPEMASK);
    }
    const Rect r = windowRect(w);
    EXPECT_EQ(c.rect,
              (Rect{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y}));
    EXPECT_EQ(c.visible, isVisible(w));
    EXPECT_TRUE(isEnabled(w));
  }
  const uint32_t listStyle = getWindowStyle(mainControl(IdFileList));
  EXPECT_EQ(WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_HASSTRINGS | LBS_MULTICOLUMN,
            listStyle & (WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_HASSTRINGS |
                         LBS_MULTICOLUMN | LBS_SORT));
  EXPECT_TRUE(isChecked(mainControl(IdAll)));
  EXPECT_FALSE(isChecked(mainControl(IdEndlessLoop)));
  EXPECT_EQ(KindAll, kindFilter);
  EXPECT_TRUE(listRows(mainControl(IdFileList)).empty());
}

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
  setButtonImages(mainControl(IdLoad), toolbarImages[Open1], toolbarImages[Open0]);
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

TEST_F(MainWindowTest, MainCaption) {
  ASSERT_TRUE(start());
  setMainCaption("c:\\vorn\\a.vdb");
  EXPECT_EQ("VORN: c:\\vorn\\a.vdb", windowText(MainWindow));
  if (const char* dir = std::getenv("VORN_SNAPSHOT_DIR")) {
    ASSERT_TRUE(snapshotPng(MainWindow, std::string(dir) + "/main_window.png").isOk());
  }
}

TEST_F(MainWindowTest, DialogWindowsShareTheLook) {
  ASSERT_TRUE(start());
  const Hwnd dialog = openDialogWindow(DialogDrive, "Drives", 10, 10, 200, 100);
  ASSERT_NE(NoWindow, dialog);
  EXPECT_EQ(dialogStyle, getWindowStyle(dialog));
  const Hwnd ok = createFaceButton(dialog, "&Scan", WS_TABSTOP, 1, 10, 10, 60, 20);
  EXPECT_EQ(BS_OWNERDRAW, getWindowStyle(ok) & BS_TYPEMASK);
  EXPECT_TRUE(isPushButton(ok));
  EXPECT_EQ((std::vector<Hwnd>{MainWindow, dialog}), openDialogWindows());
  // Opening the same number again replaces the old window.
  const Hwnd again = openDialogWindow(DialogDrive, "Drives", 10, 10, 200, 100);
  EXPECT_FALSE(isWindow(dialog));
  EXPECT_EQ((std::vector<Hwnd>{MainWindow, again}), openDialogWindows());
  closeDialogWindow(again);
  EXPECT_EQ((std::vector<Hwnd>{MainWindow}), openDialogWindows());
}

}  // namespace
