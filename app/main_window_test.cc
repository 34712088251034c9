#include "app/main_window.h"

#include <gtest/gtest.h>

#include "app/program_test_fixture.h"
#include "database/database.h"
#include "database/media_kinds.h"
#include "shell/dialog_windows.h"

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

// Tab and Shift+Tab through the real keyboard path walk the main window's tab stops in creation
// order and come back: the kind radio group (at its checked button), Endless-Loop, the file
// list, Exit. The arrows move inside the radio group only.
TEST_F(MainWindowTest, TabWalksEveryTabStopInCreationOrder) {
  ASSERT_TRUE(start());
  setFocus(mainControl(IdExit));
  auto walk = [&](bool backwards) {
    std::vector<int> ids;
    for (int k = 0; k < 5; ++k) {
      pressKey(VK_TAB, {backwards, false, false});
      runUntilIdle();
      ids.push_back(getDlgCtrlId(getFocus()));
    }
    return ids;
  };
  EXPECT_EQ((std::vector<int>{IdAll, IdEndlessLoop, IdFileList, IdExit, IdAll}), walk(false));
  EXPECT_EQ((std::vector<int>{IdExit, IdFileList, IdEndlessLoop, IdAll, IdExit}), walk(true));
  setFocus(mainControl(IdAll));
  pressKey(VK_DOWN);
  runUntilIdle();
  EXPECT_EQ(IdWav, getDlgCtrlId(getFocus())) << "Down from the last radio button wraps to WAV";
  EXPECT_TRUE(isChecked(mainControl(IdWav)));
  pressKey(VK_UP);
  runUntilIdle();
  EXPECT_EQ(IdAll, getDlgCtrlId(getFocus()));
}

}  // namespace
