#include "app/main_loop.h"

#include <gtest/gtest.h>

#include "app/program_test_fixture.h"
#include "database/database.h"
#include "database_commands/list_display.h"
#include "platform/testing/dialog_script.h"
#include "shell/dialog_windows.h"
#include "shell/globals.h"
#include "shell/status_line.h"

namespace {

class EventLoopTest : public ProgramTest {};

TEST_F(EventLoopTest, ExitAndCloseEndTheLoop) {
  ASSERT_TRUE(start());
  clickControl(mainControl(IdExit));
  quitRequested = false;
  runMainLoop();  // Returns by itself.
  EXPECT_TRUE(quitRequested);

  quitRequested = false;
  postMessage(MainWindow, WM_CLOSE);
  runMainLoop();
  EXPECT_TRUE(quitRequested);
  EXPECT_TRUE(isWindow(MainWindow));

  // A close request for the viewer is ignored.
  quitRequested = false;
  postMessage(ViewerWindow, WM_CLOSE);
  runUntilIdle();
  EXPECT_TRUE(isWindow(ViewerWindow));
}

// A click on the main window's system-menu box opens its menu and keeps the program (and an
// unsaved scan); a double click is Close and ends the loop.
TEST_F(EventLoopTest, TheSystemMenuBoxOpensTheMenuAndADoubleClickCloses) {
  ASSERT_TRUE(start());
  const Rect r = windowRect(MainWindow);
  {
    DialogScript script;
    bool quitBeforeMenu = true;
    script.expectMenu()
        .inspect([&](const RunningDialog&) {
          quitBeforeMenu = quitRequested;
          quitRequested = true;  // Ends the loop after the menu.
        })
        .dismiss();
    quitRequested = false;
    clickAt({r.left + 8, r.top + 8});
    runMainLoop();
    EXPECT_TRUE(script.finished()) << script.report();
    EXPECT_FALSE(quitBeforeMenu);
  }
  EXPECT_TRUE(isVisible(MainWindow));
  doubleClickAt({r.left + 8, r.top + 8});
  quitRequested = false;
  runMainLoop();  // Returns by itself.
  EXPECT_TRUE(quitRequested);
}

TEST_F(EventLoopTest, KeysOfMainWindow) {
  ASSERT_TRUE(start());
  setEntries({"c:\\a.wav", "c:\\b.mid"});
  refreshList();
  showWindow(mainControl(IdSwap), SW_SHOW);
  // Alt+Y clicks the Swap button like the mouse.
  pressKey('Y', Modifiers{.alt = true});
  runUntilIdle();
  EXPECT_FALSE(showNamesOnly);
  EXPECT_EQ((std::vector<std::string>{"c:\\a.wav", "c:\\b.mid"}),
            listRows(mainControl(IdFileList)));
  // Escape is the Abort button's command: nothing happens in the main loop.
  pressKey(VK_ESCAPE);
  runUntilIdle();
  EXPECT_FALSE(quitRequested);
  EXPECT_TRUE(isWindow(MainWindow));
  // Alt+X is Exit.
  pressKey('X', Modifiers{.alt = true});
  quitRequested = false;
  runMainLoop();
  EXPECT_TRUE(quitRequested);
}

TEST_F(EventLoopTest, RadioButtonsFilterAndKeepTheirKind) {
  ASSERT_TRUE(start());
  setEntries({"c:\\a.wav", "c:\\b.mid", "c:\\c.avi", "c:\\d.bmp", "c:\\e.wav"});
  refreshList();
  struct Case {
    int id;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {IdWav, {"a.wav", "e.wav"}},
      {IdMid, {"b.mid"}},
      {IdAvi, {"c.avi"}},
      {IdPics, {"d.bmp"}},
      {IdAll, {"a.wav", "b.mid", "c.avi", "d.bmp", "e.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    click(c.id);
    EXPECT_EQ(c.id - 110, kindFilter);
    EXPECT_EQ(c.rows, listRows(mainControl(IdFileList)));
    EXPECT_EQ(std::to_string(c.rows.size()) + " files available", status());
  }
  // Clicking the kind that is shown again does not rebuild the list: the selection stays.
  sendMessage(mainControl(IdFileList), LB_SETCURSEL, 2);
  click(IdAll);
  EXPECT_EQ(2, listSelection(mainControl(IdFileList)));
}

TEST_F(EventLoopTest, DispatchRowsOfOtherParts) {
  ASSERT_TRUE(start());
  setEntries({"c:\\a.wav", "c:\\b.bmp"});
  refreshList();
  {
    SCOPED_TRACE("Scan opens the drive dialog; Escape cancels it");
    bool opened = false;
    clickControl(mainControl(IdScan));
    runUntilIdle([&] {
      const bool open = openDialogWindows().size() == 2;
      if (open && !opened) {
        opened = true;
        pressKey(VK_ESCAPE);
      }
      return open;
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(1u, openDialogWindows().size());
  }
  {
    SCOPED_TRACE("Load and Save open their file dialogs; the loop goes on after them");
    showWindow(mainControl(IdSave), SW_SHOW);
    // The scripted answers need the queue to themselves: each loop ends from the dialog.
    const auto endTheLoop = [](const RunningDialog&) { quitRequested = true; };
    DialogScript script;
    script.expectOpen().inspect(endTheLoop).pressCancel();
    script.expectSaveAs().inspect(endTheLoop).pressCancel();
    clickControl(mainControl(IdLoad));
    runMainLoop();
    clickControl(mainControl(IdSave));
    quitRequested = false;
    runMainLoop();
    quitRequested = false;
    EXPECT_TRUE(script.finished()) << script.report();
    ASSERT_EQ(2u, script.recorded().size());
    EXPECT_EQ("Open Database", script.recorded()[0].title);
    EXPECT_EQ("Save Database As", script.recorded()[1].title);
  }
  {
    SCOPED_TRACE("selecting a row: selectionChanged, then the list's menu command only");
    const Rect list = windowRect(mainControl(IdFileList));
    clickAt({list.left + 10, list.top + 6});
    runUntilIdle();
    EXPECT_EQ("Play: c:\\a.wav", status());
    EXPECT_TRUE(isVisible(mainControl(IdPlay)));
  }
  {
    SCOPED_TRACE("buttons without a row only close the viewer");
    for (int id : {IdPause, IdEnd, IdAbort}) showWindow(mainControl(id), SW_SHOW);
    for (int id : {IdPause, IdEnd, IdAbort, IdEndlessLoop}) {
      SCOPED_TRACE(id);
      showWindow(ViewerWindow, SW_SHOW);
      showStatus("unchanged");
      clickControl(mainControl(id));
      runUntilIdle();
      EXPECT_FALSE(isVisible(ViewerWindow));
      EXPECT_FALSE(quitRequested);
      EXPECT_TRUE(isWindow(MainWindow));
    }
  }
  {
    SCOPED_TRACE("Play without a selection");
    sendMessage(mainControl(IdFileList), LB_SETCURSEL, static_cast<WParam>(-1));
    showWindow(mainControl(IdPlay), SW_SHOW);
    click(IdPlay);
    EXPECT_EQ(noSelectionText, status());
    EXPECT_FALSE(isVisible(mainControl(IdPlay)));
  }
}

TEST_F(EventLoopTest, RightButtonReleaseOpensTheContextMenu) {
  ASSERT_TRUE(start());
  setEntries({"c:\\a.wav"});
  refreshList();
  DialogScript script;
  script.expectMenu().inspect([](const RunningDialog&) { quitRequested = true; }).dismiss();
  const Rect list = windowRect(mainControl(IdFileList));
  rightClickAt({list.left + 10, list.top + 6});
  runMainLoop();
  EXPECT_TRUE(script.finished()) << script.report();
}

// The letter that chooses a context-menu item is the menu's: it does not also reach the file
// list afterwards (which would select the next row starting with that letter).
TEST_F(EventLoopTest, TheMenuLetterDoesNotReachTheList) {
  ASSERT_TRUE(start());
  setEntries({"c:\\a.wav", "c:\\b.wav", "c:\\l1.wav", "c:\\l2.wav"});
  refreshList();
  const Hwnd list = mainControl(IdFileList);
  const Rect r = windowRect(list);
  clickAt({r.left + 10, r.top + 6});
  runUntilIdle();
  ASSERT_EQ(0, listSelection(list));
  const std::string row = listRows(list)[0];
  {
    DialogScript script;
    // The main loop ends after the menu; what the menu left queued is handled next.
    script.expectMenu().inspect([](const RunningDialog&) { quitRequested = true; }).pressKey('L');
    rightClickAt({r.left + 10, r.top + 6});
    runMainLoop();
    EXPECT_TRUE(script.finished()) << script.report();
  }
  runUntilIdle();
  EXPECT_EQ(3, entryCount);
  EXPECT_EQ("Deleting " + row + ": done", status());
  EXPECT_EQ(-1, listSelection(list)) << "the letter moved the selection after the deletion";
}

}  // namespace
