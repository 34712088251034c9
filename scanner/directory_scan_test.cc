// The drive walk through scanSelectedDrives, on temporary folders mapped as drives, with the
// program's windows on the headless backend.
#include "scanner/directory_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "database/case_rules.h"
#include "database/database.h"
#include "platform/base/charset.h"
#include "platform/testing/bind_mount_testing.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/test_driver.h"
#include "scanner/drive_dialog.h"
#include "shell/command_testing.h"
#include "shell/globals.h"
#include "shell/program_windows.h"

namespace {

namespace fs = std::filesystem;

// "prefix" followed by k, built without the operator+ that GCC 12 warns about wrongly.
std::string numbered(const char* prefix, int k, const char* suffix = "") {
  std::string text = prefix;
  text += std::to_string(k);
  text += suffix;
  return text;
}

void touch(const fs::path& path, std::string_view content = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The program's windows on the headless backend with all three media kinds supported, and two
// empty folders mapped as D: and E:.
class ScanTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    d_ = installation_.mapTemporaryDrive(3);
    e_ = installation_.mapTemporaryDrive(4);
    ASSERT_TRUE(start());
    driveSelected.fill(false);
    includeHidden = false;
  }

  std::vector<std::string> entries() const {
    return {Database.begin() + 1, Database.begin() + 1 + entryCount};
  }
  void scan(std::initializer_list<int> drives) {
    driveSelected.fill(false);
    for (const int d : drives) driveSelected[d] = true;
    scanSelectedDrives();
  }

  fs::path d_;
  fs::path e_;
};

TEST_F(ScanTest, CollectsMediaFilesByKindAndSupport) {
  for (const char* name : {"README.TXT", "TADA.WAV", "CLIPAVI", "PHOTOBMP", "X.JPEG", "X.JPG",
                           "X.JIF", "SOUNDS.WAV/IN.MID", "Sub/Deep/Tada.Wav"}) {
    touch(d_ / name);
  }
  struct Case {
    const char* name;
    bool allKinds;
    bool wave;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"all kinds without wave support",
       true,
       false,
       {"d:\\clipavi", "d:\\photobmp", "d:\\sounds.wav\\in.mid", "d:\\sub\\deep\\tada.wav",
        "d:\\tada.wav", "d:\\x.jif", "d:\\x.jpg"}},
      {"supported kinds without wave",
       false,
       false,
       {"d:\\photobmp", "d:\\sounds.wav\\in.mid", "d:\\x.jif", "d:\\x.jpg"}},
      {"supported kinds with wave",
       false,
       true,
       {"d:\\photobmp", "d:\\sounds.wav\\in.mid", "d:\\sub\\deep\\tada.wav", "d:\\tada.wav",
        "d:\\x.jif", "d:\\x.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scanAllKinds = c.allKinds;
    waveSupported = c.wave;
    scan({3});
    EXPECT_EQ(c.want, entries());
    EXPECT_EQ(std::to_string(c.want.size()) + " files found", status());
  }
}

TEST_F(ScanTest, HiddenEntriesOnlyWhenAsked) {
  touch(d_ / "shown.wav");
  touch(d_ / ".hidden.wav");
  touch(d_ / ".hiddendir" / "inside.wav");
  fs::create_symlink(d_ / "shown.wav", d_ / "link.wav");  // A system entry: never found.
  scan({3});
  EXPECT_EQ((std::vector<std::string>{"d:\\shown.wav"}), entries());
  EXPECT_EQ(0x31, scanAttributes);
  includeHidden = true;
  scan({3});
  EXPECT_EQ(
      (std::vector<std::string>{"d:\\.hidden.wav", "d:\\.hiddendir\\inside.wav", "d:\\shown.wav"}),
      entries());
  EXPECT_EQ(0x33, scanAttributes);
}

// A folder shown again by bind mounts, on its own drive and on another, is scanned once: the
// duplicate-deleting batch file would otherwise delete the only copy of each of its files.
TEST_F(ScanTest, BindMountedFoldersAreScannedOnce) {
  touch(d_ / "Music" / "a.wav");
  touch(d_ / "Music" / "Sub" / "b.mid");
  fs::create_directories(d_ / "Again");
  fs::create_directories(e_ / "Inside");
  BindMount again((d_ / "Music").string(), (d_ / "Again").string());
  if (again.status().code() == StatusCode::AccessDenied) {
    GTEST_SKIP() << "bind mounts are not allowed here: " << again.status().message();
  }
  ASSERT_TRUE(again.status()) << again.status().message();
  BindMount inside((d_ / "Music").string(), (e_ / "Inside").string());
  ASSERT_TRUE(inside.status()) << inside.status().message();
  scan({3, 4});
  EXPECT_EQ((std::vector<std::string>{"d:\\music\\a.wav", "d:\\music\\sub\\b.mid"}), entries());
}

TEST_F(ScanTest, DrivesInLetterOrderAndTheLockedWindow) {
  // D: fills the Database exactly, so E:'s media files are the ones left out when D: goes first;
  // they are counted, and the status says how many.
  for (int k = 0; k < MaxEntries; ++k)
    touch(d_ / numbered("F", k / 1000) / numbered("S", k, ".WAV"));
  for (const char* name : {"LAST.WAV", "MORE.MID", "SUB/DEEP.BMP", "README.TXT"}) touch(e_ / name);
  bool lockedDuringWalk = false;
  setIdleHookForTesting([&] {
    if (status().rfind("D:\\F", 0) == 0) {
      lockedDuringWalk = windowText(MainWindow) == "VORN: (scan of DE)" &&
                         isVisible(mainControl(IdAbort)) && !isVisible(mainControl(IdExit)) &&
                         !isEnabled(mainControl(IdScan)) && !isEnabled(mainControl(IdFileList)) &&
                         windowText(mainControl(IdDatabaseLabel)) == "NOTSAVED.VDB";
    }
  });
  databaseName = "C:\\VORN\\OLD.VDB";
  scan({4, 3});
  EXPECT_TRUE(lockedDuringWalk);
  EXPECT_EQ(MaxEntries, entryCount);
  EXPECT_EQ("16380 files found (database full: 3 more were left out)", status());
  EXPECT_EQ("VORN: (scan of DE)", windowText(MainWindow));
  EXPECT_EQ("NOTSAVED.VDB", windowText(mainControl(IdDatabaseLabel)));
  EXPECT_EQ("C:\\VORN\\OLD.VDB", databaseName);
  EXPECT_TRUE(isVisible(mainControl(IdSave)));
  EXPECT_TRUE(isVisible(mainControl(IdSwap)));
  EXPECT_TRUE(isVisible(mainControl(IdExit)));
  EXPECT_FALSE(isVisible(mainControl(IdAbort)));
  EXPECT_TRUE(isEnabled(mainControl(IdScan)));
  for (const std::string& e : entries()) EXPECT_EQ('d', e[0]);
  // The next scan fills the Database exactly: nothing left out, nothing said.
  scan({3});
  EXPECT_EQ("16380 files found", status());
}

TEST_F(ScanTest, ControlsGetBackTheirStates) {
  // As when the system lacks wave audio: the WAV radio button was disabled at start-up.
  enableWindow(mainControl(IdWav), false);
  touch(d_ / "ONE.WAV");
  scan({3});
  EXPECT_FALSE(isEnabled(mainControl(IdWav)));
  EXPECT_TRUE(isEnabled(mainControl(IdMid)));
  EXPECT_TRUE(isEnabled(mainControl(IdLoad)));
  EXPECT_TRUE(isEnabled(mainControl(IdFileList)));
}

TEST_F(ScanTest, NothingFoundAndASecondScanStartsEmpty) {
  touch(d_ / "ONE.WAV");
  scan({3});
  EXPECT_EQ(1, entryCount);
  scan({4});
  EXPECT_EQ(0, entryCount);
  EXPECT_EQ("No files found", status());
  EXPECT_FALSE(isVisible(mainControl(IdSave)));
  EXPECT_FALSE(isVisible(mainControl(IdSwap)));
  EXPECT_TRUE(listRows(mainControl(IdFileList)).empty());
}

TEST_F(ScanTest, AbortEntersNoFurtherDirectoryButFinishesOpenOnes) {
  touch(d_ / "ROOT1.WAV");
  touch(d_ / "ROOT2.WAV");
  for (int k = 0; k < 20; ++k) touch(d_ / "OUTER" / numbered("S", k) / "IN.WAV");
  for (int k = 0; k < 5; ++k) touch(d_ / "OUTER" / numbered("M", k, ".WAV"));
  touch(e_ / "OTHER.WAV");
  bool clicked = false;
  setIdleHookForTesting([&] {
    // The status line shows OUTER or one of its subdirectories: OUTER's listing is open.
    if (!clicked && status().rfind("D:\\OUTER\\", 0) == 0) {
      clicked = true;
      clickControl(mainControl(IdAbort));
    }
  });
  scan({3, 4});
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(scanAborted);
  const std::vector<std::string> found = entries();
  int subdirectories = 0;
  for (const std::string& e : found) {
    if (e.find("\\s") != std::string::npos) ++subdirectories;
    EXPECT_EQ('d', e[0]) << "the drive loop stops before E:";
  }
  EXPECT_LE(subdirectories, 3) << "Abort is taken within two polls of the click";
  for (const char* want :
       {"d:\\root1.wav", "d:\\root2.wav", "d:\\outer\\m0.wav", "d:\\outer\\m4.wav"}) {
    EXPECT_NE(found.end(), std::find(found.begin(), found.end(), want)) << want;
  }
  EXPECT_EQ(std::to_string(found.size()) + " files found (scan aborted)", status());
}

// The scan is aborted by the Abort button, by Escape (which acts as Abort in the main window)
// and by Abort's mnemonic.
TEST_F(ScanTest, AbortWithNothingFound) {
  for (int k = 0; k < 3; ++k) touch(d_ / numbered("S", k) / "README.TXT");
  struct Case {
    const char* name;
    std::function<void()> abort;
  };
  const Case cases[] = {
      {"click", [] { clickControl(mainControl(IdAbort)); }},
      {"Escape", [] { pressKey(VK_ESCAPE); }},
      {"Alt+A",
       [] {
         pressKey('A', {false, false, true});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool clicked = false;
    setIdleHookForTesting([&] {
      if (!clicked && status() == "D:\\*.*") {
        clicked = true;
        c.abort();
      }
    });
    scan({3});
    setIdleHookForTesting(nullptr);
    EXPECT_TRUE(clicked);
    EXPECT_EQ("No files found (scan aborted)", status());
  }
}

TEST_F(ScanTest, BadNamesLoopsAndLongPaths) {
  touch(d_ / "quote'\"$`x`.wav");
  touch(d_ / "100% & more.wav");
  touch(d_ / "line\nbreak.wav");
  touch(d_ / "bad\xff\xfeutf8.wav");
  fs::create_directories(d_ / "loop");
  fs::create_directory_symlink(d_, d_ / "loop" / "back");
  fs::path deep = d_;
  for (int k = 0; k < 40; ++k) deep /= numbered("LONGNAME", k);
  touch(deep / "DEEP.WAV");
  fs::create_directories(d_ / "unreadable");
  touch(d_ / "unreadable" / "x.wav");
  fs::permissions(d_ / "unreadable", fs::perms::none);
  scan({3});
  fs::permissions(d_ / "unreadable", fs::perms::owner_all);
  const std::vector<std::string> found = entries();
  for (const char* unixName :
       {"quote'\"$`x`.wav", "100% & more.wav", "line\nbreak.wav", "bad\xff\xfeutf8.wav"}) {
    const std::string want = "d:\\" + foldLower(unixNameToDos(unixName));
    EXPECT_NE(found.end(), std::find(found.begin(), found.end(), want)) << unixName;
  }
  for (const std::string& e : found) {
    EXPECT_EQ(std::string::npos, e.find("deep.wav")) << "beyond the path limit";
    EXPECT_EQ(std::string::npos, e.find("back")) << "links are not followed";
  }
}

TEST_F(ScanTest, FilesAndFoldersThatVanishDuringTheWalk) {
  for (int k = 0; k < 30; ++k) {
    touch(d_ / numbered("V", k) / "GONE.WAV");
    touch(d_ / numbered("V", k) / "SUB" / "GONE.MID");
  }
  touch(d_ / "STAYS.WAV");
  bool removed = false;
  setIdleHookForTesting([&] {
    if (!removed && status().rfind("D:\\V", 0) == 0) {
      removed = true;
      for (int k = 0; k < 30; ++k) fs::remove_all(d_ / numbered("V", k));
    }
  });
  scan({3});
  EXPECT_TRUE(removed);
  const std::vector<std::string> found = entries();
  EXPECT_NE(found.end(), std::find(found.begin(), found.end(), "d:\\stays.wav"));
  EXPECT_LT(found.size(), 20u);
}

}  // namespace
