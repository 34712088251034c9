#include "app/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/program_test_fixture.h"
#include "database/database.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/installation.h"
#include "platform/testing/dialog_script.h"
#include "platform/user/popup_menu.h"
#include "shell/globals.h"

namespace {

constexpr const char* NoSupportText =
    "Your system doesn't support multimedia-extensions.\rPlease install a sound-hardware!";
constexpr const char* QuestionText =
    "Would you like VORN to search for _all_ multimedia-files\ralthough your system does not "
    "support all multimedia-extensions?";

class StartupTest : public ProgramTest {};

TEST_F(StartupTest, MediaSupportProbeAndItsBoxes) {
  struct Case {
    const char* name;
    const char* systemIni;
    bool wave, midi, avi;
    bool errorBox, question;
    int answer;  // To the question.
    bool scanAll;
  };
  const Case cases[] = {
      {"all three", AllKinds, true, true, true, false, false, 0, true},
      {"no avi, yes", "[mci]\r\nwaveaudio=w.drv\r\nsequencer=s.drv\r\n", true, true, false, false,
       true, IDYES, true},
      {"no midi, no", "[mci]\r\nwaveaudio=w.drv\r\navivideo=a.drv\r\n", true, false, true, false,
       true, IDNO, false},
      {"only midi", "[MCI]\r\nSequencer=s.drv\r\n", false, true, false, false, true, IDYES, true},
      {"only wave", "[mci]\r\nwaveaudio=w.drv\r\n", true, false, false, false, true, IDNO, false},
      {"only avi", "[mci]\r\navivideo=a.drv\r\n", false, false, true, false, true, IDYES, true},
      {"no wave", "[mci]\r\nsequencer=s.drv\r\navivideo=a.drv\r\n", false, true, true, false, true,
       IDNO, false},
      {"empty value is unsupported", "[mci]\r\nwaveaudio=\r\nsequencer=s\r\navivideo=a\r\n", false,
       true, true, false, true, IDYES, true},
      {"no section: both boxes, error first", "[boot]\r\nshell=progman.exe\r\n", false, false,
       false, true, true, IDNO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeSystemIni(c.systemIni);
    DialogScript script;
    if (c.errorBox) script.expectMessageBox().press(IDOK);
    if (c.question) script.expectMessageBox().press(c.answer);
    ASSERT_TRUE(initialise());
    EXPECT_TRUE(script.finished()) << script.report();
    EXPECT_EQ(c.wave, waveSupported);
    EXPECT_EQ(c.midi, midiSupported);
    EXPECT_EQ(c.avi, aviSupported);
    EXPECT_EQ(c.scanAll, scanAllKinds);
    const auto& boxes = script.recorded();
    ASSERT_EQ((c.errorBox ? 1u : 0u) + (c.question ? 1u : 0u), boxes.size());
    size_t next = 0;
    if (c.errorBox) {
      EXPECT_EQ("VORN: Error", boxes[next].title);
      EXPECT_EQ(NoSupportText, boxes[next++].text);
    }
    if (c.question) {
      EXPECT_EQ("VORN: Message", boxes[next].title);
      EXPECT_EQ(QuestionText, boxes[next].text);
    }
    cleanUp();
  }
}

TEST_F(StartupTest, UnsupportedKindsDisableTheirRadioButtons) {
  writeSystemIni("[mci]\r\nsequencer=s.drv\r\n");
  DialogScript script;
  script.expectMessageBox().press(IDYES);
  ASSERT_TRUE(start());
  EXPECT_TRUE(script.finished()) << script.report();
  EXPECT_FALSE(isEnabled(mainControl(IdWav)));
  EXPECT_TRUE(isEnabled(mainControl(IdMid)));
  EXPECT_FALSE(isEnabled(mainControl(IdAvi)));
  EXPECT_TRUE(isEnabled(mainControl(IdPics)));
  EXPECT_TRUE(isEnabled(mainControl(IdAll)));
}

TEST_F(StartupTest, Globals) {
  ASSERT_TRUE(initialise());
  EXPECT_EQ("1.19", programVersion);
  EXPECT_EQ(640, screenWidth);
  EXPECT_EQ(480, screenHeight);
  EXPECT_FALSE(developmentMode);
  EXPECT_EQ("C:\\VORN\\", programDir);
  EXPECT_EQ("C:\\VORN\\VORN.INI", iniPath);
  EXPECT_EQ("c:\\windows\\", windowsDir);
  EXPECT_EQ("c:\\VORN.TMP", tempCopyPath);
  EXPECT_EQ("c:\\VORN.WMF", tempMetafilePath);
  EXPECT_FALSE(driveAvailable[0]);
  EXPECT_FALSE(driveAvailable[1]);
  EXPECT_TRUE(driveAvailable[2]);
  EXPECT_EQ("Error while selecting...", noSelectionText);
  EXPECT_TRUE(showNamesOnly);
  EXPECT_EQ(0, entryCount);
  EXPECT_EQ(static_cast<size_t>(SlotCount), Database.size());
  for (Hbitmap b : toolbarImages) EXPECT_NE(Hbitmap{}, b);
  BitmapInfo info;
  ASSERT_TRUE(getObject(toolbarImages[Swap0], &info));
  EXPECT_EQ(20, info.width);
  EXPECT_EQ(64, info.height);
  cleanUp();
}

TEST_F(StartupTest, DesktopFolderNeedsAnOrdinaryFile) {
  const std::string desktop = installation_.driveCPath("WINDOWS/DESKTOP");
  ASSERT_TRUE(initialise());
  const std::string without = desktopDir;
  cleanUp();
  ASSERT_TRUE(writeUnixFile(desktop + "/note.txt", "x"));
  ASSERT_TRUE(initialise());
  EXPECT_EQ("c:\\windows\\desktop\\", desktopDir);
  cleanUp();
  // Before the file existed, only subfolders (or nothing) were there.
  EXPECT_EQ("", without);
}

TEST_F(StartupTest, ModulePathRules) {
  struct Case {
    const char* module;
    bool development;
    const char* programDir;
  };
  const Case cases[] = {
      {"C:\\VORN\\VORN.EXE", false, "C:\\VORN\\"},
      {"C:\\GAMES\\keldrun8\\VORN.EXE", false, "C:\\GAMES\\keldrun8\\"},
      {"D:\\KELDRUN8\\BIN\\VORN.EXE", true, "C:\\VORN\\"},
      {"VORN.EXE", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    setModuleFileNameForTesting(c.module);
    // In development mode the images come from C:\VORN\*.BMP, which do not exist here: one
    // "VORN: Startup-Message" box per image.
    DialogScript script;
    if (c.development) {
      for (int i = 0; i < 16; ++i) script.expectMessageBox().press(IDOK);
    }
    ASSERT_TRUE(initialise());
    EXPECT_TRUE(script.finished()) << script.report();
    EXPECT_EQ(c.development, developmentMode);
    EXPECT_EQ(c.programDir, programDir);
    EXPECT_EQ(std::string(c.programDir) + "VORN.INI", iniPath);
    if (c.development) {
      ASSERT_EQ(16u, script.recorded().size());
      EXPECT_EQ("VORN: Startup-Message", script.recorded()[0].title);
      EXPECT_EQ("File \rC:\\VORN\\OPEN0.BMP\rdoesn't exist", script.recorded()[0].text);
      for (Hbitmap b : toolbarImages) EXPECT_NE(Hbitmap{}, b);
    }
    cleanUp();
  }
  setModuleFileNameForTesting("");
}

TEST_F(StartupTest, DevelopmentModeLoadsTheImageFiles) {
  setModuleFileNameForTesting("C:\\KELDRUN8\\VORN.EXE");
  const char* names[] = {"OPEN0", "OPEN1", "SAVE0", "SAVE1", "SCAN0", "SCAN1", "INFO0", "INFO1",
                         "PLAY0", "PLAY1", "STOP0", "STOP1", "ENDE0", "ENDE1", "SWAP0", "SWAP1"};
  const int ids[] = {100, 101, 102, 103, 104, 105, 106, 107,
                     110, 111, 112, 113, 114, 115, 120, 121};
  std::string resources = __FILE__;
  resources = resources.substr(0, resources.rfind("/app/")) + "/resources/";
  for (int i = 0; i < 16; ++i) {
    const std::string source = resources + std::to_string(ids[i]) + "_" + names[i] + ".bmp";
    ASSERT_TRUE(writeUnixFile(programFile(std::string(names[i]) + ".BMP"), readUnixFile(source)))
        << source;
  }
  DialogScript script;  // No box may open.
  ASSERT_TRUE(initialise());
  EXPECT_TRUE(script.finished()) << script.report();
  EXPECT_TRUE(script.recorded().empty());
  cleanUp();
  setModuleFileNameForTesting("");
}

TEST_F(StartupTest, CleanUpDeletesTheTemporaryFiles) {
  ASSERT_TRUE(start());
  const std::string copy = installation_.driveCPath("VORN.TMP");
  ASSERT_TRUE(writeUnixFile(copy, "x"));
  cleanUp();
  started_ = false;
  EXPECT_EQ("", readUnixFile(copy));
  EXPECT_FALSE(isWindow(MainWindow));
}

TEST_F(StartupTest, RunProgramEndsWithZeroAndWritesTheSettings) {
  setIdleHookForTesting([] {
    if (isWindowVisible(MainWindow)) postMessage(MainWindow, WM_CLOSE);
  });
  EXPECT_EQ(0, runProgram());
  setIdleHookForTesting(nullptr);
  EXPECT_NE(std::string::npos, readUnixFile(programFile("VORN.INI")).find("[Misc]\r\n"));
}

// What a killed earlier run left of its atomic replaces is removed at start, in the program
// folder, the Windows folder and the desktop: only files of the replace's own name pattern that
// are older than a minute and not locked by a running writer.
TEST_F(StartupTest, LeftoversOfAtomicReplacesAreRemovedAtStart) {
  namespace fs = std::filesystem;
  const fs::path desktop = installation_.driveCPath("WINDOWS/DESKTOP");
  fs::create_directories(desktop);
  ASSERT_TRUE(writeUnixFile((desktop / "ICON.BMP").string(), "x"));
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  struct Case {
    const char* name;
    std::string file;  // Below drive_c.
    bool aged;
    bool locked;
    bool removed;
  };
  const Case cases[] = {
      {"old leftover in the program folder", "VORN/.vorn-replace-Ab12Cd", true, false, true},
      {"old leftover in the Windows folder", "WINDOWS/.vorn-replace-xYz789", true, false, true},
      {"old leftover on the desktop", "WINDOWS/DESKTOP/.vorn-replace-QQQQQQ", true, false, true},
      {"younger than a minute", "VORN/.vorn-replace-young1", false, false, false},
      {"locked by a running writer", "VORN/.vorn-replace-locked", true, true, false},
      {"longer name", "VORN/.vorn-replace-Ab12Cd7", true, false, false},
      {"other name", "VORN/vorn-replace-Ab12Cd", true, false, false},
      {"the user's own file", "VORN/NOTES.TXT", true, false, false},
  };
  std::vector<int> locks;
  for (const Case& c : cases) {
    const std::string path = installation_.driveCPath(c.file);
    ASSERT_TRUE(writeUnixFile(path, "partial")) << c.name;
    if (c.aged) fs::last_write_time(path, old);
    if (c.locked) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(0, ::flock(fd, LOCK_EX | LOCK_NB));
      locks.push_back(fd);
    }
  }
  // A symbolic link of the pattern is left alone too: only regular files are leftovers.
  const fs::path link = installation_.driveCPath("VORN/.vorn-replace-link00");
  fs::create_symlink(installation_.driveCPath("VORN/NOTES.TXT"), link);
  ASSERT_TRUE(start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!c.removed, fs::exists(installation_.driveCPath(c.file)));
  }
  EXPECT_TRUE(fs::is_symlink(link));
  for (int fd : locks) ::close(fd);
}

// A start after a process was killed (SIGKILL) in the middle of saving a database finds the old
// database whole and leaves no temporary file behind.
TEST_F(StartupTest, StartAfterAKillDuringASaveLeavesNoTemporaryFile) {
  namespace fs = std::filesystem;
  const std::string old = "\r\nc:\\old\\a.wav\r\n";
  writeProgramFile("BIG.VDB", old);
  ASSERT_TRUE(start());
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    const Status never = dosReplaceFile("C:\\VORN\\BIG.VDB", [](DosHandle handle) {
      std::string lines = "\r\n";
      for (int k = 0; k < 16380; ++k) lines += "c:\\music\\file" + std::to_string(k) + ".wav\r\n";
      if (!dosWrite(handle, lines.data(), lines.size() / 2)) ::_exit(4);
      ::raise(SIGKILL);  // Killed half way through the save.
      return Status::ok();
    });
    ::_exit(never ? 3 : 5);
  }
  int wait = 0;
  ASSERT_EQ(child, ::waitpid(child, &wait, 0));
  ASSERT_TRUE(WIFSIGNALED(wait));
  EXPECT_EQ(old, readUnixFile(programFile("BIG.VDB")));
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(installation_.driveCPath("VORN"))) {
    if (e.path().filename().string().rfind(".vorn-replace-", 0) == 0) left.push_back(e.path());
  }
  ASSERT_EQ(1u, left.size()) << "the kill left the temporary file of the save";
  fs::last_write_time(left[0], fs::file_time_type::clock::now() - std::chrono::minutes(2));
  cleanUp();
  ASSERT_TRUE(start());
  EXPECT_FALSE(fs::exists(left[0]));
  EXPECT_EQ(old, readUnixFile(programFile("BIG.VDB")));
}

TEST_F(StartupTest, WaitWindowDuringStartUp) {
  std::string title;
  Rect rect;
  bool mainVisible = true;
  setIdleHookForTesting([&] {
    if (title.empty() && ViewerWindow != NoWindow && isWindowVisible(ViewerWindow)) {
      title = getWindowText(ViewerWindow);
      rect = getWindowRect(ViewerWindow);
      mainVisible = MainWindow != NoWindow && isWindowVisible(MainWindow);
    }
  });
  ASSERT_TRUE(start());
  setIdleHookForTesting(nullptr);
  EXPECT_EQ("VORN: Please wait...", title);
  EXPECT_EQ(85, rect.left);
  EXPECT_EQ(55, rect.top);
  EXPECT_EQ(200, rect.width());
  EXPECT_FALSE(mainVisible);
  // Afterwards it is hidden and titled "VORN".
  EXPECT_FALSE(isVisible(ViewerWindow));
  EXPECT_EQ("VORN", windowText(ViewerWindow));
}

}  // namespace
