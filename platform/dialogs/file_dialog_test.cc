// The Open and Save As dialogs on the headless backend, over a temporary drive, answered by
// clicks and typing.
#include "platform/dialogs/file_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dialogs/drop_down_box.h"
#include "platform/dos/drive_map.h"
#include "platform/testing/bind_mount_testing.h"
#include "platform/testing/dialog_script.h"
#include "platform/testing/files_testing.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/test_driver.h"

namespace {

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(installation_.status()) << installation_.status().message();
    ASSERT_TRUE(startHeadlessForTesting());
    const std::filesystem::path e = installation_.mapTemporaryDrive(4);  // E:
    std::filesystem::create_directories(e / "DATA" / "SUB");
    std::filesystem::create_directories(e / "DATA" / ".HIDDENDIR");
    std::filesystem::create_directories(e / "OTHER");
    for (const char* name :
         {"DATA/A.VDB", "DATA/B.VDB", "DATA/NOTES.TXT", "DATA/.SECRET.VDB", "DATA/SUB/C.VDB"})
      ASSERT_TRUE(writeUnixFile((e / name).string(), "\r\n"));
    std::filesystem::create_symlink(e / "DATA" / "A.VDB", e / "DATA" / "LINK.VDB");
    registerClass({"FileDialogTestOwner", nullptr, Color{192, 192, 192}});
    owner_ = createWindow("FileDialogTestOwner", "Owner", WS_CAPTION | WS_VISIBLE, 0, 0, 640, 480);
    pumpMessages();
  }
  void TearDown() override { stopHeadlessForTesting(); }

  OpenFileName databaseDialog(uint32_t flags) {
    OpenFileName ofn;
    ofn.owner = owner_;
    ofn.title = "Save Database As";
    ofn.filterDescription = "VORN-Database";
    ofn.filterPattern = "*.VDB";
    ofn.initialDir = "E:\\DATA\\";
    ofn.defaultExtension = "VDB";
    ofn.flags = flags;
    return ofn;
  }

  TemporaryInstallation installation_;
  Hwnd owner_ = NoWindow;
};

constexpr uint32_t SaveFlags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
constexpr uint32_t OpenFlags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;

std::vector<std::string> rowsOf(const RunningDialog& d, int id) {
  return listRows(getDlgItem(d.window, id));
}

TEST_F(FileDialogTest, TypedNamesGiveFullPaths) {
  struct Case {
    const char* name;
    bool save;
    std::string typed;
    std::string want;
    std::string wantTitle;
  };
  const Case cases[] = {
      {"default extension added", true, "NEW", "E:\\DATA\\NEW.VDB", "NEW.VDB"},
      {"own extension kept", true, "new.txt", "E:\\DATA\\new.txt", "new.txt"},
      {"trailing dot: no extension", true, "PLAIN.", "E:\\DATA\\PLAIN", "PLAIN"},
      {"relative folder", true, "SUB\\X", "E:\\DATA\\SUB\\X.VDB", "X.VDB"},
      {"parent folder", true, "..\\OTHER\\Y.VDB", "E:\\OTHER\\Y.VDB", "Y.VDB"},
      {"absolute path", true, "e:/other/z", "E:\\other\\z.VDB", "z.VDB"},
      {"existing file opens", false, "B", "E:\\DATA\\B.VDB", "B.VDB"},
      {"lower case finds the file", false, "b.vdb", "E:\\DATA\\b.vdb", "b.vdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogScript script;
    (c.save ? script.expectSaveAs() : script.expectOpen()).typeName(c.typed).pressKey(VK_RETURN);
    OpenFileName ofn = databaseDialog(c.save ? SaveFlags : OpenFlags);
    EXPECT_TRUE(c.save ? getSaveFileName(&ofn) : getOpenFileName(&ofn));
    EXPECT_TRUE(script.finished()) << script.report();
    EXPECT_EQ(c.want, ofn.file);
    EXPECT_EQ(c.wantTitle, ofn.fileTitle);
  }
}

TEST_F(FileDialogTest, ListsInTheWindows31Layout) {
  DialogScript script;
  script.expectOpen()
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ("Open Database", windowText(d.window));
        EXPECT_EQ("*.VDB", windowText(getDlgItem(d.window, FileDialogNameEdit)));
        // Hidden entries are not listed, nor symbolic links (system entries).
        EXPECT_EQ((std::vector<std::string>{"a.vdb", "b.vdb"}), rowsOf(d, FileDialogFileList));
        EXPECT_EQ((std::vector<std::string>{"e:\\", "  data", "    sub"}),
                  rowsOf(d, FileDialogFolderList));
        EXPECT_EQ(1, listSelection(getDlgItem(d.window, FileDialogFolderList)));
        EXPECT_EQ("e:\\data", windowText(getDlgItem(d.window, FileDialogFolderText)));
        EXPECT_TRUE(isVisible(getDlgItem(d.window, FileDialogReadOnly)));
        EXPECT_EQ(getDlgItem(d.window, FileDialogNameEdit), focusedWindow());
        EXPECT_TRUE(snapshotPng(d.window, snapshotPath("file_dialog_open.png")));
      })
      .typeName("*.TXT")
      .pressOk()
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ((std::vector<std::string>{"notes.txt"}), rowsOf(d, FileDialogFileList));
        EXPECT_EQ("*.TXT", windowText(getDlgItem(d.window, FileDialogNameEdit)));
      })
      .typeName("..")
      .pressOk()
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ((std::vector<std::string>{"e:\\", "  data", "  other"}),
                  rowsOf(d, FileDialogFolderList));
        EXPECT_EQ("e:\\", windowText(getDlgItem(d.window, FileDialogFolderText)));
      })
      .doubleClickFolder("data")
      .doubleClickFolder("sub")
      .typeName("*.*")
      .pressOk()
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ((std::vector<std::string>{"c.vdb"}), rowsOf(d, FileDialogFileList));
      })
      .doubleClickFile("c.vdb");
  OpenFileName ofn = databaseDialog(OpenFlags);
  ofn.title = "Open Database";
  EXPECT_TRUE(getOpenFileName(&ofn));
  EXPECT_TRUE(script.finished()) << script.report();
  // The folders keep their real case; the listed name is the shown one.
  EXPECT_EQ("E:\\DATA\\SUB\\c.vdb", ofn.file);
  ASSERT_EQ(1u, script.recorded().size());
  EXPECT_EQ(DialogKind::Open, script.recorded()[0].kind);
  EXPECT_EQ("Open Database", script.recorded()[0].title);
}

TEST_F(FileDialogTest, KeyboardOnly) {
  const Modifiers alt{false, false, true};
  DialogScript script;
  script.expectSaveAs()
      .pressKey('D', alt)  // "&Directories:" leads to the folder list.
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ(getDlgItem(d.window, FileDialogFolderList), focusedWindow());
      })
      .pressKey(VK_DOWN)
      .pressKey(VK_RETURN)  // Enter in the folder list opens the folder.
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ("e:\\data\\sub", windowText(getDlgItem(d.window, FileDialogFolderText)));
        EXPECT_EQ((std::vector<std::string>{"c.vdb"}), rowsOf(d, FileDialogFileList));
      })
      .pressKey('N', alt)
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ(getDlgItem(d.window, FileDialogNameEdit), focusedWindow());
      })
      .typeName("NEW")
      .pressKey(VK_RETURN);
  OpenFileName ofn = databaseDialog(SaveFlags);
  EXPECT_TRUE(getSaveFileName(&ofn));
  EXPECT_TRUE(script.finished()) << script.report();
  EXPECT_EQ("E:\\DATA\\SUB\\NEW.VDB", ofn.file);
}

TEST_F(FileDialogTest, ClickingAFileFillsTheNameAndReadOnlyIsReported) {
  DialogScript script;
  script.expectOpen()
      .clickFile("b.vdb")
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ("b.vdb", windowText(getDlgItem(d.window, FileDialogNameEdit)));
      })
      .clickReadOnly()
      .pressOk();
  OpenFileName ofn = databaseDialog(OpenFlags);
  EXPECT_TRUE(getOpenFileName(&ofn));
  EXPECT_TRUE(script.finished()) << script.report();
  EXPECT_EQ("E:\\DATA\\b.vdb", ofn.file);
  EXPECT_NE(0u, ofn.flags & OFN_READONLY);
}

TEST_F(FileDialogTest, RefusalsAndQuestionsAreMessageBoxes) {
  DialogScript script;
  script.expectOpen()
      .typeName("MISSING")
      .pressOk()
      .typeName("NOWHERE\\A.VDB")
      .pressOk()
      .typeName("A|B")
      .pressOk()
      .pressCancel();
  script.expectMessageBox().press(IDOK);
  script.expectMessageBox().press(IDOK);
  script.expectMessageBox().pressKey(VK_RETURN);
  script.expectSaveAs()
      .typeName("A")
      .pressOk()
      .inspect([this](const RunningDialog&) { EXPECT_FALSE(isEnabled(owner_)); })
      .typeName("A")
      .pressOk();
  script.expectMessageBox().press(IDNO);
  script.expectMessageBox().press(IDYES);
  OpenFileName open = databaseDialog(OpenFlags);
  open.title = "Open Database";
  open.file = "stale";
  EXPECT_FALSE(getOpenFileName(&open));
  EXPECT_EQ("", open.file);
  OpenFileName save = databaseDialog(SaveFlags);
  EXPECT_TRUE(getSaveFileName(&save));
  EXPECT_EQ("E:\\DATA\\A.VDB", save.file);
  EXPECT_TRUE(script.finished()) << script.report();
  EXPECT_TRUE(isEnabled(owner_));

  const auto& r = script.recorded();
  ASSERT_EQ(7u, r.size());
  EXPECT_EQ("stale", r[0].text);
  EXPECT_EQ("Open Database", r[1].title);
  EXPECT_EQ(
      "E:\\DATA\\MISSING.VDB\rFile not found.\rPlease verify that the correct file name "
      "was given.",
      r[1].text);
  EXPECT_EQ("E:\\DATA\\NOWHERE\rPath not found.\rPlease verify that the correct path was given.",
            r[2].text);
  EXPECT_EQ("A|B\rThis file name is not valid.", r[3].text);
  EXPECT_EQ(DialogKind::SaveAs, r[4].kind);
  EXPECT_EQ("E:\\DATA\\A.VDB already exists.\rDo you want to replace it?", r[5].text);
  EXPECT_EQ(r[5].text, r[6].text);
}

// A folder that is a mount point (here E:\MNT, a bind mount of E:\DATA) is a folder like any
// other for the dialogs: it is listed, opened, and a file in it is found and saved to.
TEST_F(FileDialogTest, MountPointsAreOrdinaryFolders) {
  const std::filesystem::path e = *driveRoot(4);
  std::filesystem::create_directories(e / "MNT");
  BindMount mount((e / "DATA").string(), (e / "MNT").string());
  if (mount.status().code() == StatusCode::AccessDenied) {
    GTEST_SKIP() << "bind mounts are not allowed here: " << mount.status().message();
  }
  ASSERT_TRUE(mount.status()) << mount.status().message();
  DialogScript script;
  script.expectOpen()
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ((std::vector<std::string>{"a.vdb", "b.vdb"}), rowsOf(d, FileDialogFileList));
        EXPECT_EQ((std::vector<std::string>{"e:\\", "  mnt", "    sub"}),
                  rowsOf(d, FileDialogFolderList));
      })
      .typeName("..")
      .pressOk()
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ((std::vector<std::string>{"e:\\", "  data", "  mnt", "  other"}),
                  rowsOf(d, FileDialogFolderList));
      })
      .doubleClickFolder("mnt")
      .typeName("B")
      .pressOk();
  script.expectSaveAs().typeName("E:\\MNT\\NEW").pressOk();
  OpenFileName open = databaseDialog(OpenFlags);
  open.title = "Open Database";
  open.initialDir = "E:\\MNT\\";
  EXPECT_TRUE(getOpenFileName(&open));
  EXPECT_EQ("E:\\MNT\\B.VDB", open.file);
  OpenFileName save = databaseDialog(SaveFlags);
  EXPECT_TRUE(getSaveFileName(&save));
  EXPECT_EQ("E:\\MNT\\NEW.VDB", save.file);
  EXPECT_TRUE(script.finished()) << script.report();
  EXPECT_EQ(2u, script.recorded().size()) << "no message box";
}

TEST_F(FileDialogTest, CancelAndEscapeGiveAnEmptyName) {
  struct Case {
    const char* name;
    std::function<void(DialogScript::Step&)> act;
  };
  const Case cases[] = {
      {"Cancel button", [](auto& s) { s.typeName("X").pressCancel(); }},
      {"Escape", [](auto& s) { s.pressKey(VK_ESCAPE); }},
      {"Enter on Cancel",
       [](auto& s) {
         s.pressKey(VK_TAB, Modifiers{true, false, false})
             .pressKey(VK_TAB, Modifiers{true, false, false})
             .inspect([](const RunningDialog& d) {
               EXPECT_EQ(getDlgItem(d.window, IDCANCEL), focusedWindow());
             })
             .pressKey(VK_RETURN);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogScript script;
    c.act(script.expectSaveAs());
    OpenFileName ofn = databaseDialog(SaveFlags);
    ofn.file = "E:\\DATA\\OLD.VDB";
    ofn.fileTitle = "OLD.VDB";
    EXPECT_FALSE(getSaveFileName(&ofn));
    EXPECT_TRUE(script.finished()) << script.report();
    EXPECT_EQ("", ofn.file);
    EXPECT_EQ("", ofn.fileTitle);
  }
}

TEST_F(FileDialogTest, DrivesListTheMappedLetters) {
  DialogScript script;
  script.expectSaveAs()
      .inspect([](const RunningDialog& d) {
        const Hwnd box = getDlgItem(d.window, FileDialogDriveBox);
        std::vector<char> letters;
        const int count = static_cast<int>(sendMessage(box, CB_GETCOUNT));
        for (int i = 0; i < count; ++i) {
          char text[128] = {};
          sendMessage(box, CB_GETLBTEXT, static_cast<WParam>(i), reinterpret_cast<LParam>(text));
          letters.push_back(text[0]);
        }
        EXPECT_NE(letters.end(), std::find(letters.begin(), letters.end(), 'c'));
        EXPECT_NE(letters.end(), std::find(letters.begin(), letters.end(), 'e'));
        EXPECT_EQ(letters.end(), std::find(letters.begin(), letters.end(), 'a'));
      })
      .inspect(
          [](const RunningDialog& d) { clickControl(getDlgItem(d.window, FileDialogDriveBox)); })
      .inspect([](const RunningDialog& d) {
        EXPECT_NE(NoWindow, openDropDownList());
        EXPECT_TRUE(snapshotPng(d.window, snapshotPath("file_dialog_drives.png")));
        EXPECT_TRUE(snapshotPng(openDropDownList(), snapshotPath("file_dialog_drive_list.png")));
      })
      .pressKey(VK_ESCAPE)
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ(NoWindow, openDropDownList());
        EXPECT_TRUE(isVisible(d.window)) << "Escape closes the list, not the dialog";
      })
      .chooseDrive('c')
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ("c:\\", windowText(getDlgItem(d.window, FileDialogFolderText)));
        EXPECT_EQ(NoWindow, openDropDownList());
      })
      .chooseDrive('e')
      // The keyboard: Alt+V reaches the drive box, Up changes the drive at once, F4 opens the
      // list, where Down and Enter choose.
      .pressKey('V', Modifiers{false, false, true})
      .pressKey(VK_UP)
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ(getDlgItem(d.window, FileDialogDriveBox), focusedWindow());
        EXPECT_EQ("d:\\", windowText(getDlgItem(d.window, FileDialogFolderText)));
      })
      .pressKey(VK_F4)
      .inspect([](const RunningDialog&) { EXPECT_NE(NoWindow, openDropDownList()); })
      .pressKey(VK_DOWN)
      .pressKey(VK_RETURN)
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ(NoWindow, openDropDownList());
        EXPECT_TRUE(isVisible(d.window)) << "Enter in the open list does not press OK";
        EXPECT_EQ("e:\\", windowText(getDlgItem(d.window, FileDialogFolderText)));
      })
      .typeName("ROOT")
      .pressOk();
  OpenFileName ofn = databaseDialog(SaveFlags);
  EXPECT_TRUE(getSaveFileName(&ofn));
  EXPECT_TRUE(script.finished()) << script.report();
  EXPECT_EQ("E:\\ROOT.VDB", ofn.file);
}

TEST_F(FileDialogTest, InitialNameAndMissingInitialFolder) {
  DialogScript script;
  script.expectOpen()
      .inspect([](const RunningDialog& d) {
        EXPECT_EQ("E:\\DATA\\A.VDB", windowText(getDlgItem(d.window, FileDialogNameEdit)));
      })
      .pressOk();
  script.expectSaveAs().typeName("LONGNAME").pressOk().pressCancel();
  script.expectMessageBox().press(IDOK);
  OpenFileName ofn = databaseDialog(OpenFlags);
  ofn.initialDir = "E:\\GONE";
  ofn.file = "E:\\DATA\\A.VDB";
  EXPECT_TRUE(getOpenFileName(&ofn));
  EXPECT_EQ("E:\\DATA\\A.VDB", ofn.file);
  // A result longer than the caller's buffer is refused.
  OpenFileName tooSmall = databaseDialog(SaveFlags);
  tooSmall.maxFile = 12;
  EXPECT_FALSE(getSaveFileName(&tooSmall));
  EXPECT_TRUE(script.finished()) << script.report();
  ASSERT_EQ(3u, script.recorded().size());
  EXPECT_EQ("E:\\DATA\\LONGNAME.VDB\rThe path is too long.", script.recorded()[2].text);
}

}  // namespace
