// The copy and delete commands and the context menu, on the program's windows (headless) with
// the standard dialogs answered by a script.
#include "fileops/file_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/media_kinds.h"
#include "database_commands/compression.h"
#include "database_commands/list_display.h"
#include "fileops/context_menu.h"
#include "platform/testing/dialog_script.h"
#include "platform/testing/files_testing.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/test_driver.h"
#include "platform/testing/unusual_files_testing.h"
#include "shell/command_testing.h"
#include "shell/event_poll.h"
#include "shell/globals.h"
#include "shell/program_windows.h"

namespace {

namespace fs = std::filesystem;

// The program's windows on the headless backend with the context menu; D: is an empty temporary
// folder, the Database holds d:\a\x.wav, d:\b\y.mid and d:\b\z.wav (files that exist), listed
// under All.
class FileCommandsTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    ASSERT_TRUE(writeUnixFile(installation_.driveCPath("WINDOWS/DESKTOP/NOTE.TXT"), "x"));
    d_ = installation_.mapTemporaryDrive(3);
    ASSERT_TRUE(start());
    buildListMenu();
    fs::create_directories(d_ + "/a");
    fs::create_directories(d_ + "/b");
    for (const char* name : {"a/x.wav", "b/y.mid", "b/z.wav"}) {
      ASSERT_TRUE(writeUnixFile(d_ + "/" + name, std::string("content of ") + name));
    }
    setEntries({"d:\\a\\x.wav", "d:\\b\\y.mid", "d:\\b\\z.wav"});
  }
  void setEntries(const std::vector<std::string>& paths) {
    clearEntries();
    for (const std::string& p : paths) append(p);
    kindFilter = KindAll;
    refreshList();
  }
  std::vector<std::string> entries() const {
    return {Database.begin() + 1, Database.begin() + 1 + entryCount};
  }
  void selectRow(int row) { sendMessage(mainControl(IdFileList), LB_SETCURSEL, row); }
  std::string windowsFile(const std::string& name) const {
    return installation_.driveCPath("WINDOWS/" + name);
  }

  std::string d_;
};

TEST_F(FileCommandsTest, CopiesTheSelectedFile) {
  ASSERT_EQ("c:\\windows\\", windowsDir);
  for (const size_t size : {size_t{0}, size_t{8192}, size_t{8193}}) {
    SCOPED_TRACE(size);
    const std::string content(size, 'v');
    ASSERT_TRUE(writeUnixFile(d_ + "/a/x.wav", content));
    fs::remove(windowsFile("x.wav"));
    DialogScript script;
    selectRow(0);
    copySelectedFile(2);
    EXPECT_EQ("Copying d:\\a\\x.wav: done", status());
    EXPECT_EQ("d:\\a\\x.wav", lastCopySource);
    EXPECT_TRUE(fs::exists(windowsFile("x.wav")));
    EXPECT_EQ(content, readUnixFile(windowsFile("x.wav")));
    EXPECT_TRUE(script.recorded().empty());
  }
  EXPECT_EQ(3, entryCount) << "the copy is not added to the Database";
}

// An entry whose file is a device, a FIFO or a socket is no file to copy: ": error", and no
// empty copy is left in the Windows folder.
TEST_F(FileCommandsTest, ASpecialFileIsNotCopied) {
  for (SpecialFile kind : {SpecialFile::DeviceZero, SpecialFile::Fifo, SpecialFile::Socket}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ASSERT_TRUE(makeSpecialFile(kind, d_ + "/a/x.wav"));
    DialogScript script;
    selectRow(0);
    copySelectedFile(2);
    EXPECT_EQ("Copying d:\\a\\x.wav: error", status());
    EXPECT_FALSE(fs::exists(windowsFile("x.wav")));
    removeSpecialFile(d_ + "/a/x.wav");
  }
}

TEST_F(FileCommandsTest, FullPathRowsStillCopyUnderTheFileName) {
  showNamesOnly = false;
  refreshList();
  selectRow(2);
  copySelectedFile(2);
  EXPECT_EQ("Copying d:\\b\\z.wav: done", status());
  EXPECT_EQ("content of b/z.wav", readUnixFile(windowsFile("z.wav")));
}

TEST_F(FileCommandsTest, ConflictQuestion) {
  struct Case {
    const char* name;
    int answer;
    std::string status;
    std::string target;
  };
  const Case cases[] = {
      {"yes overwrites", IDYES, "Copying d:\\a\\x.wav: done", "content of a/x.wav"},
      {"no keeps the target", IDNO, "Copying d:\\a\\x.wav: aborted", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeUnixFile(windowsFile("X.WAV"), "old"));
    DialogScript script;
    script.expectMessageBox().press(c.answer);
    selectRow(0);
    copySelectedFile(2);
    EXPECT_TRUE(script.finished()) << script.report();
    ASSERT_EQ(1u, script.recorded().size());
    EXPECT_EQ("VORN: Conflict-Message", script.recorded()[0].title);
    EXPECT_EQ("Destination file still exists. Overwrite?", script.recorded()[0].text);
    EXPECT_EQ(c.status, status());
    EXPECT_EQ(c.target, readUnixFile(windowsFile("X.WAV")));
  }
}

TEST_F(FileCommandsTest, ReadOnlyTargetAsksThenFails) {
  ASSERT_TRUE(writeUnixFile(windowsFile("X.WAV"), "old"));
  if (!makeReadOnly(windowsFile("X.WAV"))) GTEST_SKIP() << "cannot make a file read-only here";
  DialogScript script;
  script.expectMessageBox().press(IDYES);
  selectRow(0);
  copySelectedFile(2);
  makeWritable(windowsFile("X.WAV"));
  EXPECT_TRUE(script.finished()) << script.report();
  EXPECT_EQ("Copying d:\\a\\x.wav: error", status());
  EXPECT_EQ("old", readUnixFile(windowsFile("X.WAV")));
}

TEST_F(FileCommandsTest, SamePathAndNoSelection) {
  DialogScript script;
  windowsDir = "d:\\a\\";
  selectRow(0);
  copySelectedFile(2);
  EXPECT_EQ("Copying d:\\a\\x.wav: file still exists", status());
  refreshList();  // No selection afterwards.
  copySelectedFile(1);
  EXPECT_EQ("Copying : error", status());
  deleteSelectedEntry();
  EXPECT_EQ("Deleting : error", status());
  EXPECT_TRUE(script.recorded().empty());
  EXPECT_EQ(3, entryCount);
}

TEST_F(FileCommandsTest, DeleteUnderAFilterRemovesThatEntry) {
  setEntries({"d:\\a\\a.mid", "d:\\a\\b.wav", "d:\\a\\c.mid", "d:\\a\\d.wav"});
  kindFilter = KindWav;
  refreshList();
  selectRow(1);  // d.wav, the second WAV entry.
  deleteSelectedEntry();
  EXPECT_EQ((std::vector<std::string>{"d:\\a\\a.mid", "d:\\a\\b.wav", "d:\\a\\c.mid"}), entries());
  EXPECT_EQ("Deleting d.wav: done", status());
  EXPECT_EQ((std::vector<std::string>{"b.wav"}), listRows(mainControl(IdFileList)));
}

TEST_F(FileCommandsTest, DeletingTheOnlyEntry) {
  setEntries({"d:\\a\\x.wav"});
  const bool saveShown = isVisible(mainControl(IdSave));
  selectRow(0);
  deleteSelectedEntry();
  EXPECT_EQ(0, entryCount);
  EXPECT_TRUE(listRows(mainControl(IdFileList)).empty());
  EXPECT_EQ(saveShown, isVisible(mainControl(IdSave)));
  EXPECT_TRUE(fs::exists(d_ + "/a/x.wav"));
}

// ---- The context menu. ----

struct MenuState {
  std::vector<std::string> texts;
  std::vector<int> grayed;
};

MenuState menuState(const RunningDialog& menu) {
  MenuState state;
  for (const DialogMenuItem& item : menu.items) {
    state.texts.push_back(item.separator ? "-" : item.text);
    if (item.grayed) state.grayed.push_back(item.id);
  }
  return state;
}

TEST_F(FileCommandsTest, MenuStatesFollowTheSelection) {
  ASSERT_EQ("c:\\windows\\desktop\\", desktopDir);
  struct Case {
    const char* name;
    int kind;
    int row;  // -1: no selection.
    std::string desktop;
    std::vector<int> grayed;
  };
  const Case cases[] = {
      {"no selection", KindAll, -1, "c:\\windows\\desktop\\", {5, 7, 8}},
      {"a selected row", KindAll, 1, "c:\\windows\\desktop\\", {}},
      {"no desktop folder", KindAll, 1, "", {7}},
      {"a kind without rows", KindAvi, -1, "c:\\windows\\desktop\\", {5, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktopDir = c.desktop;
    kindFilter = c.kind;
    refreshList();
    if (c.row >= 0) selectRow(c.row);
    showWindow(mainControl(IdPlay), SW_SHOW);
    MenuState state;
    DialogScript script;
    script.expectMenu()
        .inspect([&](const RunningDialog& menu) { state = menuState(menu); })
        .dismiss();
    showContextMenu();
    EXPECT_TRUE(script.finished()) << script.report();
    EXPECT_EQ(c.grayed, state.grayed);
    EXPECT_FALSE(isVisible(mainControl(IdPlay)));
    EXPECT_FALSE(isEnabled(mainControl(IdEndlessLoop)));
    EXPECT_EQ(c.row == 1 ? "d:\\b\\y.mid" : noSelectionText, currentFileText);
    enableWindow(mainControl(IdEndlessLoop), true);
  }
}

TEST_F(FileCommandsTest, MenuItemsAndCommands) {
  MenuState state;
  selectRow(0);
  {
    DialogScript script;
    script.expectMenu()
        .inspect([&](const RunningDialog& menu) { state = menuState(menu); })
        .choose(5);
    showContextMenu();
    EXPECT_TRUE(script.finished()) << script.report();
  }
  EXPECT_EQ(
      (std::vector<std::string>{"VORN", "-", "Delete double &entries", "-", "Delete from &list",
                                "-", "Copy &to c:\\windows\\desktop\\", "&Copy to c:\\windows\\"}),
      state.texts);
  // The choice comes back as a menu command to MainWindow.
  Event event;
  for (int k = 0; k < 100 && event.kind != EventKind::MenuCommand; ++k) event = pollEvent();
  ASSERT_EQ(EventKind::MenuCommand, event.kind);
  EXPECT_EQ(MainWindow, event.source);
  EXPECT_EQ(5, event.id);
  contextMenuCommand(event.id);
  EXPECT_EQ((std::vector<std::string>{"d:\\b\\y.mid", "d:\\b\\z.wav"}), entries());
  contextMenuCommand(1);  // The program's name: nothing happens.
  EXPECT_EQ(2, entryCount);
}

TEST_F(FileCommandsTest, NoMenuWhileTheDatabaseIsEmpty) {
  setEntries({});
  DialogScript script;
  showContextMenu();
  EXPECT_TRUE(script.recorded().empty());
}

// ---- The compress dialog. ----

Hwnd compressDialogWindow() {
  for (const Hwnd w : topLevelWindows()) {
    if (windowText(w) == "Compress database") return w;
  }
  return NoWindow;
}

TEST_F(FileCommandsTest, CompressDialogChoices) {
  compressionPauseMilliseconds = 0;
  const std::string batch = installation_.driveCPath("VORN/KILLDBL.BAT");
  struct Case {
    const char* name;
    std::function<void(Hwnd)> act;
    int entriesAfter;
    bool batchWritten;
  };
  const Case cases[] = {
      {"cancel", [](Hwnd d) { clickControl(getDlgItem(d, IDCANCEL)); }, 4, false},
      {"close request", [](Hwnd d) { postMessage(d, WM_CLOSE); }, 4, false},
      {"escape", [](Hwnd) { pressKey(VK_ESCAPE); }, 4, false},
      {"just compress", [](Hwnd d) { clickControl(getDlgItem(d, IDOK)); }, 3, false},
      {"compress with batch", [](Hwnd d) { clickControl(getDlgItem(d, 6)); }, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(batch);
    setEntries({"d:\\a\\x.wav", "d:\\b\\x.wav", "d:\\b\\y.mid", "d:\\b\\z.wav"});
    bool acted = false;
    bool mainDisabled = false;
    bool cancelFocused = false;
    int idleAfterAction = 0;
    setIdleHookForTesting([&] {
      const Hwnd dialog = compressDialogWindow();
      if (dialog == NoWindow) return;
      if (acted) {
        if (++idleAfterAction % 1000 == 0) {
          ADD_FAILURE() << "the dialog is still open";
          clickControl(getDlgItem(dialog, IDCANCEL));
        }
        return;
      }
      acted = true;
      mainDisabled = !isEnabled(MainWindow);
      cancelFocused = focusedWindow() == getDlgItem(dialog, IDCANCEL);
      c.act(dialog);
    });
    contextMenuCommand(3);
    setIdleHookForTesting(nullptr);
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(cancelFocused);
    EXPECT_TRUE(isEnabled(MainWindow));
    EXPECT_EQ(NoWindow, compressDialogWindow());
    EXPECT_EQ(c.entriesAfter, entryCount);
    EXPECT_EQ(c.batchWritten, fs::exists(batch));
  }
}

}  // namespace
