// Behaviour of windows, frames, focus and input routing on the headless backend.
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/test_driver.h"
#include "platform/user.h"

namespace {

std::vector<Msg>* recorded = nullptr;

LResult recordingProcedure(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam) {
  if (recorded) recorded->push_back(Msg{hwnd, message, wParam, lParam, 0, {}});
  return defWindowProc(hwnd, message, wParam, lParam);
}

class WindowSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startHeadlessForTesting());
    recorded = &messages_;
    registerClass(WindowClass{"TestWindow", recordingProcedure, Color{192, 192, 192}});
  }
  void TearDown() override {
    recorded = nullptr;
    stopHeadlessForTesting();
  }
  std::vector<Msg> messages_;
};

TEST_F(WindowSystemTest, SmokeMainWindowLayout) {
  Hwnd main = createWindow("TestWindow", "Vornalis 1.19", 0x00080002, 10, 45, 620, 390);
  ASSERT_NE(main, NoWindow);
  Hfont font = createFont(LogFont{-10, 0, 0, FW_NORMAL, false, false, false, "MS Sans Serif"});
  auto add = [&](const char* cls, const char* text, uint32_t style, int x, int y, int w, int h, int id) {
    Hwnd c = createWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, main, id);
    sendMessage(c, WM_SETFONT, static_cast<WParam>(font), 0);
    return c;
  };
  add("button", " Database ", BS_GROUPBOX, 10, 5, 166, 70, 100);
  add("static", "NOTSAVED.VDB", SS_CENTER, 20, 50, 150, 20, 105);
  add("button", " Display ", BS_GROUPBOX, 10, 80, 166, 90, 110);
  add("button", "&WAV", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 20, 100, 70, 20, 111);
  add("button", "&MID", BS_AUTORADIOBUTTON, 20, 120, 70, 20, 112);
  add("button", "&AVI", BS_AUTORADIOBUTTON, 20, 140, 70, 20, 113);
  add("button", "&Pics", BS_AUTORADIOBUTTON, 100, 100, 70, 20, 114);
  Hwnd all = add("button", "A&ll", BS_AUTORADIOBUTTON, 100, 140, 70, 20, 115);
  add("button", "Endless-Loop", BS_AUTOCHECKBOX | WS_TABSTOP, 20, 230, 130, 20, 124);
  Hwnd list = add("listbox", "", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_HASSTRINGS | LBS_MULTICOLUMN,
                  185, 5, 399, 335, 130);
  add("static", "Ready", SS_LEFT, 10, 346, 510, 20, 140);
  add("button", "&OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 294, 80, 28, 1);
  sendMessage(list, LB_SETCOLUMNWIDTH, 133);
  for (int i = 0; i < 200; ++i) {
    std::string row = "file" + std::to_string(i) + ".wav";
    sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(row.c_str()));
  }
  sendMessage(all, BM_SETCHECK, 1);
  showWindow(main, SW_SHOW);
  pumpMessages();
  Rect r = windowRect(main);
  EXPECT_EQ((Rect{10, 45, 630, 435}), r);
  Rect c = getClientRect(main);
  EXPECT_EQ(618, c.right);
  EXPECT_EQ(369, c.bottom);
  clickControl(list);
  pumpMessages();
  EXPECT_GE(listSelection(list), 0);
  EXPECT_TRUE(snapshotPng(main, "/tmp/ws/main.png"));
}

}  // namespace
