// The message box on the headless backend, answered through real clicks and keys.
#include "platform/dialogs/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/gdi/gdi.h"
#include "platform/testing/dialog_script.h"
#include "platform/testing/files_testing.h"
#include "platform/testing/test_driver.h"

namespace {

int ownerPaints = 0;
int ownerClicks = 0;

LResult ownerProcedure(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam) {
  if (message == WM_PAINT) {
    ++ownerPaints;
    PaintStruct ps;
    beginPaint(hwnd, &ps);
    endPaint(hwnd, ps);
    return 0;
  }
  if (message == WM_LBUTTONDOWN) ++ownerClicks;
  return defWindowProc(hwnd, message, wParam, lParam);
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startHeadlessForTesting());
    registerClass({"MessageBoxTestOwner", &ownerProcedure, Color{192, 192, 192}});
    owner_ = createWindow("MessageBoxTestOwner", "Owner", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 40,
                          60, 400, 300);
    ownerButton_ = createWindow("button", "&Exit", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 80,
                                26, owner_, 1);
    setFocus(ownerButton_);
    pumpMessages();
    ownerPaints = 0;
    ownerClicks = 0;
  }
  void TearDown() override { stopHeadlessForTesting(); }

  Hwnd owner_ = NoWindow;
  Hwnd ownerButton_ = NoWindow;
};

// On the headless backend a box that gets no input for 30 seconds gives up as if closed, so that
// a test which forgot to answer it fails instead of hanging. Each empty poll here moves the fake
// clock on by a second: the box gives up at the thirtieth.
TEST_F(MessageBoxTest, AnUnansweredBoxGivesUpAfterThirtySecondsWithoutInput) {
  useFakeClockForTesting();
  struct Case {
    const char* name;
    uint32_t type;
    int want;
  };
  const Case cases[] = {
      {"OK and Cancel: cancelled", MB_OKCANCEL, IDCANCEL},
      {"a lone OK", MB_OK, IDOK},
      {"Yes and No: the last button", MB_YESNO, IDNO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int idleSeconds = 0;
    setIdleHookForTesting([&] {
      ++idleSeconds;
      advanceClockForTesting(1000);
    });
    EXPECT_EQ(c.want, messageBox(owner_, "Nobody reads this.", "Unattended", c.type));
    setIdleHookForTesting(nullptr);
    EXPECT_EQ(30, idleSeconds);
    pumpMessages();
  }
}

TEST_F(MessageBoxTest, AnswersByMouseAndKeyboard) {
  const Modifiers alt{false, false, true};
  struct Case {
    const char* name;
    uint32_t type;
    std::function<void(DialogScript&)> answer;
    int want;
  };
  const Case cases[] = {
      {"click No", MB_YESNO | MB_ICONQUESTION, [](auto& s) { s.expectMessageBox().press(IDNO); },
       IDNO},
      {"click Yes", MB_YESNO | MB_ICONQUESTION, [](auto& s) { s.expectMessageBox().press(IDYES); },
       IDYES},
      {"Enter takes the first button", MB_YESNO,
       [](auto& s) { s.expectMessageBox().pressKey(VK_RETURN); }, IDYES},
      {"Tab then Enter takes the second", MB_YESNO,
       [](auto& s) { s.expectMessageBox().pressKey(VK_TAB).pressKey(VK_RETURN); }, IDNO},
      {"N", MB_YESNOCANCEL, [](auto& s) { s.expectMessageBox().pressKey('N'); }, IDNO},
      {"Alt+Y", MB_YESNO, [&](auto& s) { s.expectMessageBox().pressKey('Y', alt); }, IDYES},
      {"Escape on a lone OK", MB_OK | MB_ICONHAND,
       [](auto& s) { s.expectMessageBox().pressKey(VK_ESCAPE); }, IDOK},
      {"Escape with Cancel", MB_OKCANCEL, [](auto& s) { s.expectMessageBox().pressKey(VK_ESCAPE); },
       IDCANCEL},
      {"Escape is ignored without Cancel", MB_YESNO,
       [](auto& s) { s.expectMessageBox().pressKey(VK_ESCAPE).press(IDNO); }, IDNO},
      {"Space on the focused button", MB_OKCANCEL,
       [](auto& s) { s.expectMessageBox().pressKey(VK_TAB).pressKey(VK_SPACE); }, IDCANCEL},
      {"Alt+F4 with Cancel", MB_YESNOCANCEL,
       [&](auto& s) { s.expectMessageBox().pressKey(VK_F4, alt); }, IDCANCEL},
      {"Alt+Space, then Close from the system menu", MB_OKCANCEL,
       [&](auto& s) {
         s.expectMessageBox().pressKey(VK_SPACE, alt);
         s.expectMenu().chooseText("&Close\tAlt+F4");
       },
       IDCANCEL},
      {"click Cancel", MB_YESNOCANCEL | MB_ICONEXCLAMATION,
       [](auto& s) { s.expectMessageBox().press(IDCANCEL); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogScript script;
    c.answer(script);
    EXPECT_EQ(c.want, messageBox(owner_, "Question?", "VORN: Message", c.type));
    EXPECT_TRUE(script.finished()) << script.report();
  }
}

TEST_F(MessageBoxTest, RecordsTitleAndTextAndLocksTheOwner) {
  DialogScript script;
  script.expectMessageBox()
      .inspect([&](const RunningDialog& d) {
        EXPECT_FALSE(isEnabled(owner_));
        EXPECT_EQ("VORN: Error", windowText(d.window));
        // The box is centred on its owner.
        const Rect box = windowRect(d.window);
        const Rect o = windowRect(owner_);
        EXPECT_NEAR((box.left + box.right) / 2, (o.left + o.right) / 2, 1);
        EXPECT_NEAR((box.top + box.bottom) / 2, (o.top + o.bottom) / 2, 1);
        // Input to the owner is refused; its repaints still happen.
        clickControl(ownerButton_);
        invalidateRect(owner_);
      })
      .press(IDOK);
  messageBox(owner_, "Error while reading database!\rDatabase corrupted?", "VORN: Error",
             MB_OK | MB_ICONHAND);
  ASSERT_TRUE(script.finished()) << script.report();
  ASSERT_EQ(1u, script.recorded().size());
  EXPECT_EQ(DialogKind::MessageBox, script.recorded()[0].kind);
  EXPECT_EQ("VORN: Error", script.recorded()[0].title);
  EXPECT_EQ("Error while reading database!\rDatabase corrupted?", script.recorded()[0].text);
  EXPECT_EQ(0, ownerClicks);
  EXPECT_GT(ownerPaints, 0);
  EXPECT_TRUE(isEnabled(owner_));
  EXPECT_EQ(ownerButton_, focusedWindow());
}

TEST_F(MessageBoxTest, SizedToItsTextWithinTheScreen) {
  const std::string path(200, 'x');
  Rect shortBox, longBox, manyLines;
  DialogScript script;
  script.expectMessageBox()
      .inspect([&](const RunningDialog& d) { shortBox = windowRect(d.window); })
      .press(IDOK);
  script.expectMessageBox()
      .inspect([&](const RunningDialog& d) {
        longBox = windowRect(d.window);
        EXPECT_TRUE(snapshotPng(d.window, snapshotPath("message_box_long.png")));
      })
      .press(IDOK);
  script.expectMessageBox()
      .inspect([&](const RunningDialog& d) {
        manyLines = windowRect(d.window);
        EXPECT_TRUE(snapshotPng(d.window, snapshotPath("message_box_question.png")));
      })
      .press(IDYES);
  messageBox(NoWindow, "Short.", "VORN: Message", MB_OK);
  messageBox(owner_, "The file \r'" + path + "'\ris not or no longer available!", "VORN: Error",
             MB_OK | MB_ICONHAND);
  messageBox(owner_,
             "Would you like VORN to search for _all_ multimedia-files\r\nalthough your system "
             "does not support all multimedia-extensions?\nThird line",
             "VORN: Message", MB_YESNO | MB_ICONQUESTION);
  ASSERT_TRUE(script.finished()) << script.report();
  const Point screen = screenSize();
  EXPECT_GT(longBox.width(), shortBox.width());
  EXPECT_LE(longBox.right, screen.x);
  EXPECT_GE(longBox.left, 0);
  EXPECT_GT(longBox.height(), shortBox.height());
  EXPECT_GT(manyLines.height(), shortBox.height());
  // Without an owner the box is centred on the screen.
  EXPECT_NEAR((shortBox.left + shortBox.right) / 2, screen.x / 2, 1);
}

// A double click on the system-menu box is Close (as Escape); a single click only opens the
// menu, whose Close does the same.
TEST_F(MessageBoxTest, ClosingFromTheSystemMenuActsAsEscape) {
  DialogScript script;
  script.expectMessageBox()
      .inspect([](const RunningDialog& d) {
        const Rect r = windowRect(d.window);
        doubleClickAt({r.left + 8, r.top + 8});  // The system-menu box.
      })
      .press(IDNO);
  EXPECT_EQ(IDNO, messageBox(owner_, "Overwrite?", "VORN: Conflict-Message", MB_YESNO));
  script.expectMessageBox().inspect([](const RunningDialog& d) {
    const Rect r = windowRect(d.window);
    doubleClickAt({r.left + 8, r.top + 8});
  });
  EXPECT_EQ(IDCANCEL, messageBox(owner_, "Go on?", "T", MB_OKCANCEL));
  script.expectMessageBox().inspect([](const RunningDialog& d) {
    const Rect r = windowRect(d.window);
    clickAt({r.left + 8, r.top + 8});
  });
  script.expectMenu().chooseText("&Close\tAlt+F4");
  EXPECT_EQ(IDCANCEL, messageBox(owner_, "Go on?", "T", MB_OKCANCEL));
  EXPECT_TRUE(script.finished()) << script.report();
}

}  // namespace
