// Behaviour of the built-in controls and of the dialog keyboard handling on real windows
// (headless backend): buttons with their owner-draw states, radio groups, list boxes and their
// notifications, edits.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/testing/test_driver.h"
#include "platform/user/scroll_bar.h"
#include "platform/user/user.h"

namespace {

constexpr uint32_t DialogStyle = 0x00080002;
constexpr uint32_t Child = WS_CHILD | WS_VISIBLE;

struct Recorded {
  std::vector<Msg> messages;
  std::vector<uint32_t> drawStates;  // itemState of each WM_DRAWITEM.
};
Recorded* recorded = nullptr;

LResult dialogProcedure(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam) {
  if (recorded) {
    recorded->messages.push_back(Msg{hwnd, message, wParam, lParam, 0, {}});
    if (message == WM_DRAWITEM)
      recorded->drawStates.push_back(reinterpret_cast<const DrawItemStruct*>(lParam)->itemState);
  }
  return defWindowProc(hwnd, message, wParam, lParam);
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startHeadlessForTesting());
    recorded = &rec_;
    registerClass(WindowClass{"TestDialog", dialogProcedure, Color{192, 192, 192}});
    dialog_ = createWindow("TestDialog", "Dialog", DialogStyle | WS_VISIBLE, 10, 10, 400, 300);
    font_ = createFont(LogFont{-10, 0, 0, FW_NORMAL, false, false, false, "MS Sans Serif"});
  }
  void TearDown() override {
    recorded = nullptr;
    stopHeadlessForTesting();
  }
  Hwnd add(const char* cls, const char* text, uint32_t style, Rect r, int id) {
    Hwnd c =
        createWindow(cls, text, Child | style, r.left, r.top, r.width(), r.height(), dialog_, id);
    sendMessage(c, WM_SETFONT, static_cast<WParam>(font_), 0);
    return c;
  }
  // A dialog's loop: every message is offered to the dialog keyboard handling first.
  void pumpDialog() {
    Msg m;
    for (int i = 0; i < 10000 && peekMessage(&m, PM_REMOVE); ++i)
      if (!isDialogMessage(dialog_, m)) {
        translateMessage(m);
        dispatchMessage(m);
      }
  }
  // WM_COMMANDs the dialog received, as (id, notification, control).
  struct Command {
    int id;
    int code;
    Hwnd control;
    bool operator==(const Command&) const = default;
  };
  std::vector<Command> commands() const {
    std::vector<Command> out;
    for (const Msg& m : rec_.messages)
      if (m.message == WM_COMMAND && m.hwnd == dialog_)
        out.push_back(Command{loWord(m.wParam), hiWord(m.wParam), static_cast<Hwnd>(m.lParam)});
    return out;
  }
  Recorded rec_;
  Hwnd dialog_{};
  Hfont font_{};
};

TEST_F(ControlsTest, OwnerDrawStatesFollowPressFocusAndDisable) {
  Hwnd b = add("button", "Play", BS_OWNERDRAW, Rect{20, 20, 68, 52}, 121);
  pumpMessages();
  ASSERT_FALSE(rec_.drawStates.empty());
  EXPECT_EQ(0u, rec_.drawStates.back());
  Rect r = controlScreenRect(b);
  Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  moveMouse(centre);
  pumpMessages();
  // Press without release: drawn selected and focused.
  rec_.drawStates.clear();
  dragFromTo(centre, Point{r.right + 20, centre.y});  // Pressed, then dragged off and released.
  pumpMessages();
  ASSERT_GE(rec_.drawStates.size(), 2u);
  EXPECT_EQ(ODS_SELECTED | ODS_FOCUS, rec_.drawStates.front());
  EXPECT_EQ(ODS_FOCUS, rec_.drawStates.back());
  EXPECT_TRUE(commands().empty());  // Released outside: no click.
  clickControl(b);
  pumpMessages();
  EXPECT_EQ((std::vector<Command>{{121, BN_CLICKED, b}}), commands());
  rec_.drawStates.clear();
  enableWindow(b, false);
  pumpMessages();
  ASSERT_FALSE(rec_.drawStates.empty());
  EXPECT_EQ(ODS_DISABLED, rec_.drawStates.back() & ODS_DISABLED);
}

TEST_F(ControlsTest, RadioGroupsAndCheckBoxes) {
  Hwnd wav =
      add("button", "&WAV", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, Rect{20, 20, 90, 40}, 111);
  Hwnd mid = add("button", "&MID", BS_AUTORADIOBUTTON, Rect{20, 40, 90, 60}, 112);
  Hwnd all = add("button", "A&ll", BS_AUTORADIOBUTTON, Rect{20, 60, 90, 80}, 115);
  Hwnd loop = add("button", "Endless-Loop", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP,
                  Rect{20, 90, 150, 110}, 124);
  Hwnd other = add("button", "Other", BS_AUTORADIOBUTTON | WS_GROUP, Rect{200, 20, 260, 40}, 200);
  sendMessage(all, BM_SETCHECK, 1);
  sendMessage(other, BM_SETCHECK, 1);
  clickControl(mid);
  pumpDialog();
  EXPECT_TRUE(isChecked(mid));
  EXPECT_FALSE(isChecked(all));
  EXPECT_FALSE(isChecked(wav));
  EXPECT_TRUE(isChecked(other));  // Another group is left alone.
  clickControl(mid);              // Clicking the checked one keeps it checked and still reports.
  pumpDialog();
  EXPECT_TRUE(isChecked(mid));
  EXPECT_EQ(2u, commands().size());
  pressKey(VK_DOWN);
  pumpDialog();
  EXPECT_TRUE(isChecked(all));
  EXPECT_EQ(all, focusedWindow());
  pressKey(VK_DOWN);  // Wraps to the group's first.
  pumpDialog();
  EXPECT_TRUE(isChecked(wav));
  clickControl(loop);
  pumpDialog();
  EXPECT_TRUE(isChecked(loop));
  setFocus(loop);
  pressKey(VK_SPACE);  // Space clicks the focused button.
  pumpDialog();
  EXPECT_FALSE(isChecked(loop));
  EXPECT_EQ(124, commands().back().id);
}

TEST_F(ControlsTest, DialogKeysOnRealControls) {
  Hwnd load = add("button", "LOAD", BS_OWNERDRAW, Rect{20, 20, 44, 42}, 101);
  setButtonMnemonic(load, 'o');
  Hwnd swap = add("button", "Swap", BS_OWNERDRAW, Rect{50, 20, 70, 84}, 131);
  setButtonMnemonic(swap, 'Y');
  Hwnd wav = add("button", "&Mid", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP,
                 Rect{100, 20, 170, 40}, 111);
  Hwnd list = add("listbox", "", WS_BORDER | WS_TABSTOP | LBS_NOTIFY | LBS_HASSTRINGS | WS_GROUP,
                  Rect{100, 50, 250, 150}, 130);
  Hwnd exitButton =
      add("button", "E&xit", BS_OWNERDRAW | WS_TABSTOP | WS_GROUP, Rect{20, 160, 185, 192}, 1);
  Hwnd play = add("button", "Play", BS_OWNERDRAW, Rect{200, 160, 248, 192}, 121);
  setButtonMnemonic(play, '+');
  Hwnd pause = add("button", "Stop", BS_OWNERDRAW, Rect{250, 160, 298, 192}, 122);
  setButtonMnemonic(pause, '-');
  Hwnd end = add("button", "End", BS_OWNERDRAW, Rect{300, 160, 348, 192}, 123);
  setButtonMnemonic(end, '*');
  const Modifiers altShift{true, false, true};
  struct Step {
    const char* name;
    Hwnd focus;
    uint32_t vk;
    Modifiers mods;
    std::vector<Command> want;
    Hwnd wantFocus;
  };
  const std::vector<Step> steps = {
      {"alt+y clicks the image button",
       list,
       'Y',
       {false, false, true},
       {{131, BN_CLICKED, swap}},
       list},
      {"y alone goes to the list, which takes characters", list, 'Y', {}, {}, list},
      {"o alone clicks Load when the focus is on a button",
       exitButton,
       'O',
       {},
       {{101, BN_CLICKED, load}},
       exitButton},
      {"enter reports id 0 without a control", list, VK_RETURN, {}, {{0, 0, NoWindow}}, list},
      {"escape reports IDCANCEL", exitButton, VK_ESCAPE, {}, {{2, 0, NoWindow}}, exitButton},
      {"tab moves to the next tab stop", wav, VK_TAB, {}, {}, list},
      {"shift+tab moves back", list, VK_TAB, {true, false, false}, {}, wav},
      {"alt+m clicks and focuses a radio button",
       exitButton,
       'M',
       {false, false, true},
       {{111, BN_CLICKED, wav}},
       wav},
      {"alt+x clicks Exit", wav, 'X', {false, false, true}, {{1, BN_CLICKED, exitButton}}, wav},
      // The symbol keys of a US keyboard, with Shift where the symbol needs it.
      {"alt+shift+= is +", list, VK_OEM_PLUS, altShift, {{121, BN_CLICKED, play}}, list},
      {"alt+shift+8 is *", list, '8', altShift, {{123, BN_CLICKED, end}}, list},
      {"alt+- of the main keyboard",
       list,
       VK_OEM_MINUS,
       {false, false, true},
       {{122, BN_CLICKED, pause}},
       list},
      {"alt+keypad +", list, VK_ADD, {false, false, true}, {{121, BN_CLICKED, play}}, list},
      {"alt+8 without shift is no *", list, '8', {false, false, true}, {}, list},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    setFocus(s.focus);
    pumpDialog();
    rec_.messages.clear();
    pressKey(s.vk, s.mods);
    pumpDialog();
    EXPECT_EQ(s.want, commands());
    EXPECT_EQ(s.wantFocus, focusedWindow());
  }
}

LResult destroyingProcedure(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam) {
  if (message == WM_COMMAND) destroyWindow(hwnd);  // Like a dialog closing on its button.
  return defWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(ControlsTest, AParentMayDestroyItselfFromAControlsNotification) {
  registerClass(WindowClass{"Closing", destroyingProcedure, Color{192, 192, 192}});
  struct Case {
    const char* name;
    const char* cls;
    uint32_t style;
    std::function<void(Hwnd)> act;
  };
  const Case cases[] = {
      {"button click", "button", BS_PUSHBUTTON, [](Hwnd c) { clickControl(c); }},
      {"space on a button", "button", BS_OWNERDRAW,
       [](Hwnd c) {
         setFocus(c);
         pressKey(VK_SPACE);
       }},
      {"list selection", "listbox", LBS_NOTIFY | LBS_HASSTRINGS, [](Hwnd c) { clickControl(c); }},
      {"list key", "listbox", LBS_NOTIFY | LBS_HASSTRINGS,
       [](Hwnd c) {
         setFocus(c);
         pressKey(VK_END);
       }},
      {"check box", "button", BS_AUTOCHECKBOX, [](Hwnd c) { clickControl(c); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hwnd w = createWindow("Closing", "C", DialogStyle | WS_VISIBLE, 20, 20, 200, 150);
    Hwnd control = createWindow(c.cls, "x", Child | c.style, 10, 10, 100, 100, w, 7);
    for (int i = 0; i < 20; ++i)
      sendMessage(control, LB_ADDSTRING, 0, reinterpret_cast<LParam>("row"));
    c.act(control);
    pumpMessages();
    EXPECT_FALSE(isWindow(w));
    EXPECT_FALSE(isWindow(control));
  }
}

TEST_F(ControlsTest, StatusTextIsDrawnAtTheSpeedOfTheScreenWithoutPolling) {
  Hwnd status = add("static", "", SS_LEFT, Rect{10, 200, 300, 220}, 140);
  pumpMessages();
  const Point inside = clientToScreen(status, Point{3, 8});
  const Point inWindow{inside.x - windowRect(dialog_).left, inside.y - windowRect(dialog_).top};
  auto inkInStatus = [&] {
    int ink = 0;
    for (int x = 0; x < 120; ++x)
      if (pixelAtNoPaint(dialog_, Point{inWindow.x + x, inWindow.y}) == Color{0, 0, 0}) ++ink;
    return ink;
  };
  auto waitAFrame = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  EXPECT_EQ(0, inkInStatus());
  waitAFrame();
  // A frame has passed since the last present: the text goes to the screen at once.
  setWindowText(status, "WWWWWWWW");
  const int wide = inkInStatus();
  EXPECT_GT(wide, 0);
  // Texts that follow within the same frame are only stored ...
  setWindowText(status, "i");
  setWindowText(status, "WWWWWWWW WWWWWWWW");
  EXPECT_EQ(wide, inkInStatus());
  EXPECT_EQ("WWWWWWWW WWWWWWWW", windowText(status));
  // ... until the next frame, which draws the last one only, also without a poll.
  waitAFrame();
  setWindowText(status, "WWWWWWWW WWWWWWWW WW");
  const int longest = inkInStatus();
  EXPECT_GT(longest, wide);
  // Updating the window draws its text at once (a caller about to pause does).
  setWindowText(status, "i");
  EXPECT_EQ(longest, inkInStatus());
  updateWindow(status);
  EXPECT_LT(inkInStatus(), wide);
}

TEST_F(ControlsTest, DefaultFrameFollowsTheFocusAmongPushButtons) {
  Hwnd ok = add("button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, Rect{10, 10, 90, 36}, 1);
  Hwnd cancel = add("button", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, Rect{100, 10, 180, 36}, 2);
  Hwnd check = add("button", "Check", BS_AUTOCHECKBOX | WS_TABSTOP, Rect{10, 50, 120, 70}, 3);
  // The second pixel of a button's left edge is black only with the thick default frame.
  auto thick = [&](Hwnd button) {
    const Point p = clientToScreen(button, Point{1, 13});
    const Rect outer = windowRect(dialog_);
    return pixelAt(dialog_, Point{p.x - outer.left, p.y - outer.top}) == Color{0, 0, 0};
  };
  struct Case {
    const char* name;
    Hwnd focus;
    bool okThick, cancelThick;
  };
  const Case cases[] = {
      {"focus on the default button", ok, true, false},
      {"focus on another push button takes the frame", cancel, false, true},
      {"focus elsewhere gives it back to the default button", check, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setFocus(c.focus);
    pumpMessages();
    EXPECT_EQ(c.okThick, thick(ok));
    EXPECT_EQ(c.cancelThick, thick(cancel));
  }
}

TEST_F(ControlsTest, HidingAControlRepaintsWhatWasUnderIt) {
  add("button", " Player ", BS_GROUPBOX, Rect{10, 10, 176, 90}, 120);
  Hwnd play = add("button", "Play", BS_PUSHBUTTON, Rect{5, 40, 60, 72}, 121);  // Over the frame.
  pumpMessages();
  const Rect r = windowRect(dialog_);
  const Point frameLeft = [&] {
    Point p = clientToScreen(dialog_, Point{10, 55});
    return Point{p.x - r.left, p.y - r.top};
  }();
  EXPECT_NE((Color{0, 0, 0}), pixelAt(dialog_, frameLeft));  // The button covers the frame.
  showWindow(play, SW_HIDE);
  pumpMessages();
  EXPECT_EQ((Color{0, 0, 0}), pixelAt(dialog_, frameLeft));  // The group box's frame is back.
  EXPECT_EQ((Color{192, 192, 192}), pixelAt(dialog_, Point{frameLeft.x + 20, frameLeft.y}));
}

class ListBoxTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    list_ = add("listbox", "", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_HASSTRINGS,
                Rect{10, 10, 210, 112}, 130);  // 100 client pixels: 7 rows of 13.
  }
  void fill(int n, const char* prefix = "row") {
    for (int i = 0; i < n; ++i) {
      std::string s = std::string(prefix).append(std::to_string(i));
      sendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LParam>(s.c_str()));
    }
  }
  Point rowPoint(int visibleRow) {
    Point p = clientToScreen(list_, Point{20, visibleRow * 13 + 6});
    return p;
  }
  int selChanges() const {
    int n = 0;
    for (const Command& c : commands())
      if (c.id == 130 && c.code == LBN_SELCHANGE) ++n;
    return n;
  }
  Hwnd list_{};
};

TEST_F(ListBoxTest, MouseSelectsAndNotifies) {
  fill(20);
  EXPECT_EQ(20u, listRows(list_).size());
  EXPECT_EQ(-1, listSelection(list_));
  clickAt(rowPoint(2));
  pumpMessages();
  EXPECT_EQ(2, listSelection(list_));
  EXPECT_EQ(1, selChanges());
  EXPECT_EQ(list_, focusedWindow());
  clickAt(rowPoint(2));  // Same row: no change, no notification.
  pumpMessages();
  EXPECT_EQ(1, selChanges());
  doubleClickAt(rowPoint(3));
  pumpMessages();
  EXPECT_EQ(3, listSelection(list_));
  ASSERT_FALSE(commands().empty());
  EXPECT_EQ((Command{130, LBN_DBLCLK, list_}), commands().back());
  rec_.messages.clear();
  EXPECT_EQ(5, sendMessage(list_, LB_SETCURSEL, 5));  // Programmatic: no notification.
  pumpMessages();
  EXPECT_EQ(5, listSelection(list_));
  EXPECT_EQ(0, selChanges());
  char buffer[16];
  EXPECT_EQ(4, sendMessage(list_, LB_GETTEXTLEN, 5));
  sendMessage(list_, LB_GETTEXT, 5, reinterpret_cast<LParam>(buffer));
  EXPECT_STREQ("row5", buffer);
  EXPECT_EQ(LB_ERR, sendMessage(list_, LB_GETTEXTLEN, 20));
  sendMessage(list_, LB_RESETCONTENT);
  EXPECT_EQ(-1, listSelection(list_));
  EXPECT_EQ(LB_ERR, sendMessage(list_, LB_GETCURSEL));
}

// One step at the press, the first repeat after RepeatDelayMs, then one every RepeatIntervalMs
// while the button is held, none after the release: on the fake clock, to the millisecond.
TEST_F(ListBoxTest, AHeldScrollArrowRepeats) {
  useFakeClockForTesting();
  fill(40);
  // The down arrow of the bar at the list's right edge, bottom.
  Rect r = controlScreenRect(list_);
  Point arrow{r.right - 8, r.bottom - 8};
  moveMouse(arrow);
  pressAndHoldForTesting(arrow);
  pumpMessages();
  const LResult pressed = sendMessage(list_, LB_GETTOPINDEX);
  EXPECT_EQ(1, pressed);
  advanceClockForTesting(winsys::RepeatDelayMs - 1);
  pumpMessages();
  EXPECT_EQ(pressed, sendMessage(list_, LB_GETTOPINDEX));
  advanceClockForTesting(1);
  pumpMessages();
  EXPECT_EQ(pressed + 1, sendMessage(list_, LB_GETTOPINDEX));
  for (int k = 2; k <= 4; ++k) {
    advanceClockForTesting(winsys::RepeatIntervalMs - 1);
    pumpMessages();
    EXPECT_EQ(pressed + k - 1, sendMessage(list_, LB_GETTOPINDEX));
    advanceClockForTesting(1);
    pumpMessages();
    EXPECT_EQ(pressed + k, sendMessage(list_, LB_GETTOPINDEX));
  }
  const LResult held = sendMessage(list_, LB_GETTOPINDEX);
  releaseForTesting(arrow);
  pumpMessages();
  advanceClockForTesting(10 * winsys::RepeatIntervalMs);
  pumpMessages();
  EXPECT_EQ(held, sendMessage(list_, LB_GETTOPINDEX));
}

TEST_F(ListBoxTest, ALongRowStaysInItsColumn) {
  Hwnd multi = add("listbox", "", WS_BORDER | LBS_HASSTRINGS | LBS_MULTICOLUMN,
                   Rect{10, 120, 210, 200}, 131);
  sendMessage(multi, LB_SETCOLUMNWIDTH, 40);
  sendMessage(multi, LB_ADDSTRING, 0, reinterpret_cast<LParam>("WWWWWWWWWWWWWWWWWWWW"));
  pumpMessages();
  const Rect frame = windowRect(dialog_);
  int inkBeyond = 0;
  for (int x = 41; x < 120; ++x) {
    Point p = clientToScreen(multi, Point{x, 6});
    if (pixelAt(dialog_, Point{p.x - frame.left, p.y - frame.top}) != Color{255, 255, 255})
      ++inkBeyond;
  }
  EXPECT_EQ(0, inkBeyond);
}

TEST_F(ListBoxTest, Keyboard) {
  fill(20);
  sendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LParam>("banana"));
  sendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LParam>("Berry"));
  setFocus(list_);
  struct Step {
    const char* name;
    uint32_t vk;
    int want;
  };
  const Step steps[] = {
      {"down from nothing selects the first", VK_DOWN, 0},
      {"down", VK_DOWN, 1},
      {"end", VK_END, 21},
      {"up", VK_UP, 20},
      {"home", VK_HOME, 0},
      {"page down: a page less one row", VK_NEXT, 6},
      {"page up", VK_PRIOR, 0},
      {"up at the top stays", VK_UP, 0},
      {"type-ahead b", 'B', 20},
      {"type-ahead b again", 'B', 21},
      {"type-ahead wraps", 'B', 20},
      {"type-ahead r", 'R', 0},
  };
  int changes = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    int before = listSelection(list_);
    pressKey(s.vk);
    pumpMessages();
    EXPECT_EQ(s.want, listSelection(list_));
    if (s.want != before) ++changes;
    EXPECT_EQ(changes, selChanges());
  }
  EXPECT_EQ(0, sendMessage(list_, LB_GETTOPINDEX));
  sendMessage(list_, LB_SETCURSEL, 21);
  EXPECT_EQ(15, sendMessage(list_, LB_GETTOPINDEX));  // Scrolled so that row 21 is the last shown.
}

TEST_F(ListBoxTest, MultiColumnFillsTopToBottomAndScrollsSideways) {
  Hwnd multi =
      add("listbox", "", WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS | LBS_MULTICOLUMN,
          Rect{10, 120, 409, 200}, 131);  // 397 x 78: 4 rows with the sideways bar.
  sendMessage(multi, LB_SETCOLUMNWIDTH, 133);
  for (int i = 0; i < 30; ++i) {
    std::string s = std::string("f").append(std::to_string(i));
    sendMessage(multi, LB_ADDSTRING, 0, reinterpret_cast<LParam>(s.c_str()));
  }
  // Four rows a column once the sideways bar shows: column 1, row 1 is row 5.
  clickAt(clientToScreen(multi, Point{133 + 20, 13 + 6}));
  pumpMessages();
  EXPECT_EQ(5, listSelection(multi));
  pressKey(VK_RIGHT);  // One column on.
  pumpMessages();
  EXPECT_EQ(9, listSelection(multi));
  pressKey(VK_END);
  pumpMessages();
  EXPECT_EQ(29, listSelection(multi));
  EXPECT_EQ(24, sendMessage(multi, LB_GETTOPINDEX));  // The last column is the second fully shown.
  sendMessage(multi, WM_MOUSEWHEEL, static_cast<WParam>(120) << 16);  // One notch back: a column.
  EXPECT_EQ(20, sendMessage(multi, LB_GETTOPINDEX));
  Msg m;
  (void)m;
  // The wheel scrolls whole columns.
  EXPECT_TRUE(snapshotPng(dialog_, ::testing::TempDir() + "/multicolumn.png"));
}

// Full paths: one column wider than the box. While every row is in view no sideways bar is
// shown (the rows reach the bottom); with more rows than fit, it is.
TEST_F(ListBoxTest, AColumnWiderThanTheBoxNeedsNoBarWhileEveryRowFits) {
  Hwnd multi =
      add("listbox", "", WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS | LBS_MULTICOLUMN,
          Rect{10, 120, 409, 200}, 131);  // 397 x 78 inside.
  sendMessage(multi, LB_SETCOLUMNWIDTH, 399);
  const Rect frame = windowRect(dialog_);
  auto bottomPixel = [&] {
    const Point p = clientToScreen(multi, Point{200, 74});
    return pixelAt(dialog_, Point{p.x - frame.left, p.y - frame.top});
  };
  for (int i = 0; i < 2; ++i)
    sendMessage(multi, LB_ADDSTRING, 0, reinterpret_cast<LParam>("c:\\a\\b.wav"));
  pumpMessages();
  EXPECT_EQ((Color{255, 255, 255}), bottomPixel()) << "no bar while every row fits";
  for (int i = 0; i < 20; ++i)
    sendMessage(multi, LB_ADDSTRING, 0, reinterpret_cast<LParam>("c:\\a\\b.wav"));
  pumpMessages();
  EXPECT_NE((Color{255, 255, 255}), bottomPixel()) << "the bar when the rows do not fit";
}

TEST_F(ControlsTest, SingleLineEditTypingSelectionAndClipboard) {
  Hwnd edit = add("edit", "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, Rect{10, 10, 200, 30}, 5);
  clickControl(edit);
  typeText("hello.wav");
  pumpMessages();
  EXPECT_EQ("hello.wav", windowText(edit));
  pressKey(VK_HOME);
  pressKey(VK_RIGHT, {true, false, false});
  pressKey(VK_RIGHT, {true, false, false});
  pressKey('C', {false, true, false});
  pressKey(VK_END);
  pressKey('V', {false, true, false});
  pressKey(VK_BACK);
  pumpMessages();
  EXPECT_EQ("hello.wavh", windowText(edit));
  setWindowText(edit, "one two three");
  pressKey(VK_END);
  pressKey(VK_LEFT, {true, true, false});  // Ctrl+Shift+Left: select "three".
  pressKey(VK_DELETE);
  pumpMessages();
  EXPECT_EQ("one two ", windowText(edit));
  doubleClickAt(clientToScreen(edit, Point{5, 8}));  // Selects "one".
  typeText("1");
  pumpMessages();
  EXPECT_EQ("1 two ", windowText(edit));
  sendMessage(edit, EM_SETSEL, 0, -1);
  typeText("x");
  pumpMessages();
  EXPECT_EQ("x", windowText(edit));
  int changes = 0;
  for (const Command& c : commands())
    if (c.id == 5 && c.code == EN_CHANGE) ++changes;
  EXPECT_GT(changes, 0);
}

TEST_F(ControlsTest, ReadOnlyMultiLineEditKeepsItsText) {
  Hwnd note = add("edit", "", WS_BORDER | WS_VSCROLL | ES_MULTILINE, Rect{10, 10, 300, 80}, 5);
  std::string text;
  for (int i = 0; i < 40; ++i)
    text.append("Line ").append(std::to_string(i)).append(" of the note\r\n");
  setWindowText(note, text);
  sendMessage(note, EM_SETREADONLY, 1);
  clickControl(note);
  typeText("zzz");
  pressKey(VK_BACK);
  pressKey(VK_NEXT);
  pumpMessages();
  EXPECT_EQ(text, windowText(note));
  // Still scrollable and selectable: back to the top, select the first line's start, copy it
  // and paste it into a single-line edit.
  setFocus(note);
  pressKey(VK_HOME, {false, true, false});
  pumpMessages();
  dragFromTo(clientToScreen(note, Point{2, 6}), clientToScreen(note, Point{2 + 200, 6}));
  pressKey('C', {false, true, false});
  Hwnd field = add("edit", "", WS_BORDER, Rect{10, 100, 300, 120}, 6);
  clickControl(field);
  pressKey('V', {false, true, false});
  pumpMessages();
  EXPECT_EQ("Line 0 of the note", windowText(field));
  EXPECT_TRUE(snapshotPng(dialog_, ::testing::TempDir() + "/note.png"));
}

}  // namespace
