#include "shell/event_poll.h"

#include <gtest/gtest.h>

#include "shell/command_testing.h"
#include "shell/dialog_windows.h"

namespace {

class EventLoopTest : public CommandTest {
 protected:
  // Polls until an event with a command or a kind arrives (or the queue is empty).
  Event pollUntil(EventKind kind) {
    for (int i = 0; i < 1000; ++i) {
      Event e = pollEvent();
      if (e.kind == kind) return e;
    }
    return {};
  }
};

TEST_F(EventLoopTest, EmptyPollIsAllZero) {
  ASSERT_TRUE(start());
  const Event e = pollEvent();
  EXPECT_EQ(EventKind::None, e.kind);
  EXPECT_EQ(0u, e.message);
  EXPECT_EQ(NoWindow, e.window);
  EXPECT_EQ(NoWindow, e.source);
  EXPECT_EQ(0, e.id);
  EXPECT_EQ(NoWindow, e.control);
  EXPECT_EQ(0u, e.notification);
}

TEST_F(EventLoopTest, KindsOfEvents) {
  ASSERT_TRUE(start());
  for (const char* row : {"a.wav", "b.wav"})
    sendMessage(mainControl(IdFileList), LB_ADDSTRING, 0, reinterpret_cast<LParam>(row));

  clickControl(mainControl(IdLoad));
  Event click = pollUntil(EventKind::ControlCommand);
  EXPECT_EQ(WM_COMMAND, click.message);
  EXPECT_EQ(IdLoad, click.id);
  EXPECT_EQ(mainControl(IdLoad), click.control);
  EXPECT_EQ(MainWindow, click.source);
  EXPECT_EQ(MainWindow, click.window);
  EXPECT_EQ(BN_CLICKED, click.notification);

  const Rect list = windowRect(mainControl(IdFileList));
  clickAt({list.left + 10, list.top + 6});  // The first row.
  Event select = pollUntil(EventKind::MenuCommand);
  EXPECT_EQ(IdFileList, select.id);
  EXPECT_EQ(LBN_SELCHANGE, select.notification);
  EXPECT_EQ(MainWindow, select.source);

  postMessage(MainWindow, WM_COMMAND, 5, 0);  // A menu item.
  Event menu = pollUntil(EventKind::MenuCommand);
  EXPECT_EQ(5, menu.id);
  EXPECT_EQ(NoWindow, menu.control);
  EXPECT_EQ(MainWindow, menu.source);

  postMessage(MainWindow, WM_CLOSE);
  Event close = pollUntil(EventKind::CloseRequest);
  EXPECT_EQ(MainWindow, close.window);
  EXPECT_TRUE(isWindow(MainWindow));

  moveWindow(ViewerWindow, 10, 10, 200, 100);
  showWindow(ViewerWindow, SW_SHOW);
  invalidateRect(ViewerWindow);
  Event paint = pollUntil(EventKind::RepaintRequest);
  EXPECT_EQ(ViewerWindow, paint.window);
  EXPECT_EQ(WM_PAINT, paint.message);
}

TEST_F(EventLoopTest, CommandWithIdZeroGoesToAButton) {
  ASSERT_TRUE(start());
  // The focus is on Exit, a push button: the command becomes Exit's.
  postMessage(MainWindow, WM_COMMAND, 0, 0);
  Event e = pollUntil(EventKind::ControlCommand);
  EXPECT_EQ(IdExit, e.id);
  EXPECT_EQ(mainControl(IdExit), e.control);
  // With the focus on the list, the first push button in creation order: Load (owner-drawn).
  setFocus(mainControl(IdFileList));
  postMessage(MainWindow, WM_COMMAND, 0, 0);
  e = pollUntil(EventKind::ControlCommand);
  EXPECT_EQ(IdLoad, e.id);
  // In another dialog with a default push button, that one.
  const Hwnd dialog = openDialogWindow(DialogNumber::Compress, "x", 0, 0, 200, 100);
  createControl(dialog, "edit", "", WS_TABSTOP, 5, 0, 0, 50, 20);
  createControl(dialog, "button", "A", BS_PUSHBUTTON, 7, 0, 30, 50, 20);
  const Hwnd def = createControl(dialog, "button", "B", BS_DEFPUSHBUTTON, 8, 60, 30, 50, 20);
  showWindow(dialog, SW_SHOW);
  setFocus(getDlgItem(dialog, 5));
  postMessage(dialog, WM_COMMAND, 0, 0);
  e = pollUntil(EventKind::ControlCommand);
  EXPECT_EQ(8, e.id);
  EXPECT_EQ(def, e.control);
  EXPECT_EQ(dialog, e.source);
  closeDialogWindow(dialog);
}

}  // namespace
