// Compression: the linear duplicate search against the pair loop it replaces, the batch line
// quoting, and compressDatabase with its batch files.
#include "database_commands/compression.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "database/case_rules.h"
#include "database/database.h"

namespace {

struct PairLoopResult {
  std::vector<std::string> lines;  // The removed texts, in the order of removal.
  std::vector<std::string> slots;  // The slots afterwards.
};

// The comparison of every pair of slots, as compression was first written.
PairLoopResult pairLoop(std::vector<std::string> slots, int32_t n) {
  PairLoopResult result;
  for (int32_t i = 0; i <= n; ++i) {
    if (slots[i].empty()) continue;
    for (int32_t j = i + 1; j <= n; ++j) {
      if (fileNamePart(slots[j]) == fileNamePart(slots[i])) {
        result.lines.push_back(slots[j]);
        slots[j].clear();
      }
    }
  }
  result.slots = std::move(slots);
  return result;
}

void expectSameAsPairLoop(const std::vector<std::string>& slots) {
  const int32_t n = static_cast<int32_t>(slots.size()) - 1;
  const PairLoopResult want = pairLoop(slots, n);
  const std::vector<DuplicateRemoval> got = findDuplicateEntries(slots, n);
  std::vector<std::string> lines;
  std::vector<std::string> after = slots;
  for (const DuplicateRemoval& removal : got) {
    lines.emplace_back(removal.text);
    EXPECT_LT(removal.keptSlot, removal.slot);
    EXPECT_FALSE(slots[removal.keptSlot].empty());
  }
  for (const DuplicateRemoval& removal : got) after[removal.slot].clear();
  EXPECT_EQ(want.lines, lines);
  EXPECT_EQ(want.slots, after);
}

TEST(FindDuplicateEntries, MatchesThePairLoop) {
  struct Case {
    const char* name;
    std::vector<std::string> slots;  // Slot 0 first.
  };
  const Case cases[] = {
      {"three copies", {"", "c:\\a\\x.wav", "c:\\b\\x.wav", "c:\\c\\x.wav"}},
      {"no duplicates", {"", "c:\\a\\x.wav", "c:\\a\\x.mid", "c:\\b\\y.wav"}},
      {"empty database", {""}},
      {"interleaved groups",
       {"", "c:\\a\\x.wav", "c:\\a\\y.wav", "d:\\x.wav", "d:\\y.wav", "e:\\x.wav"}},
      {"names are compared byte for byte", {"", "c:\\a\\x.wav", "c:\\b\\X.wav"}},
      {"path without backslash", {"", "x.wav", "c:\\x.wav", "x.wav"}},
      {"slot 0 takes part", {"x.wav", "c:\\x.wav", "c:\\y.wav"}},
      {"empty entries stay unless a name is empty", {"", "c:\\x.wav", "", "d:\\x.wav", ""}},
      {"an empty name part also empties the empty slots",
       {"", "c:\\x.wav", "c:\\dir\\", "", "d:\\x.wav", "d:\\", "", "e:\\x.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectSameAsPairLoop(c.slots);
  }
}

TEST(FindDuplicateEntries, MatchesThePairLoopOnRandomTables) {
  std::mt19937 random(1234);
  const char* names[] = {"a.wav", "b.mid", "c.bmp", "a.mid", "", "d.gif"};
  const char* folders[] = {"c:\\", "c:\\x\\", "d:\\y\\z\\", ""};
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> slots(1 + random() % 40);
    for (std::string& slot : slots) {
      if (random() % 6 == 0) continue;  // An empty slot.
      slot = std::string(folders[random() % 4]) + names[random() % 6];
    }
    SCOPED_TRACE(round);
    expectSameAsPairLoop(slots);
  }
}

TEST(BatchDeleteLine, QuotesWhatCouldAddACommand) {
  struct Case {
    const char* name;
    std::string path;
    std::string line;
  };
  const Case cases[] = {
      {"plain path as stored", "c:\\sounds\\ding.wav", "DEL c:\\sounds\\ding.wav"},
      {"blank", "c:\\my music\\a.wav", "DEL \"c:\\my music\\a.wav\""},
      {"ampersand", "c:\\a&b.wav", "DEL \"c:\\a&b.wav\""},
      {"pipe and redirections", "c:\\a|b<c>d.wav", "DEL \"c:\\a|b<c>d.wav\""},
      {"caret and brackets", "c:\\(x)^y.wav", "DEL \"c:\\(x)^y.wav\""},
      {"comma, semicolon, equals", "c:\\a,b;c=d.wav", "DEL \"c:\\a,b;c=d.wav\""},
      {"percent doubled unquoted", "c:\\100%.wav", "DEL c:\\100%%.wav"},
      {"percent doubled quoted", "c:\\%path% x.wav", "DEL \"c:\\%%path%% x.wav\""},
      {"double quote cannot be written", "c:\\a\".wav & del c:\\x",
       "REM (an entry whose name cannot be written in a batch line was left out)"},
      {"line break cannot be written", "c:\\a\rdel c:\\x",
       "REM (an entry whose name cannot be written in a batch line was left out)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line, batchDeleteLine(c.path, "c:\\keep\\ding.wav"));
  }
}

// Lines that could delete the kept file itself or a whole folder's files are never written as
// DEL lines, whatever a hand-written database holds.
TEST(BatchDeleteLine, RefusesWhatCouldDeleteMoreThanTheDuplicate) {
  struct Case {
    const char* name;
    std::string path;
    std::string kept;
    std::string line;
  };
  const Case cases[] = {
      {"a scanned duplicate", "d:\\b\\x.wav", "d:\\a\\x.wav", "DEL d:\\b\\x.wav"},
      {"star", "d:\\b\\*.wav", "d:\\a\\x.wav", "REM (an entry with a wildcard was left out)"},
      {"question mark", "d:\\b\\?.wav", "d:\\a\\x.wav",
       "REM (an entry with a wildcard was left out)"},
      {"trailing backslash", "d:\\b\\", "d:\\a\\",
       "REM (an entry that names a folder was left out)"},
      {"dot dot leading back to the kept file", "d:\\b\\..\\a\\x.wav", "d:\\a\\x.wav",
       "REM (an entry that is not a plain full path was left out)"},
      {"dot component", "d:\\b\\.\\x.wav", "d:\\a\\x.wav",
       "REM (an entry that is not a plain full path was left out)"},
      {"doubled backslash", "d:\\b\\\\x.wav", "d:\\a\\x.wav",
       "REM (an entry that is not a plain full path was left out)"},
      {"relative path", "b\\x.wav", "d:\\a\\x.wav",
       "REM (an entry that is not a plain full path was left out)"},
      {"drive-relative path", "d:..\\x.wav", "d:\\a\\x.wav",
       "REM (an entry that is not a plain full path was left out)"},
      {"kept path with dot dot", "d:\\a\\x.wav", "d:\\b\\..\\a\\x.wav",
       "REM (an entry whose kept file is not a plain full path was left out)"},
      {"the kept file in other case", "d:\\A\\X.WAV", "d:\\a\\x.wav",
       "REM (an entry that names the kept file itself was left out)"},
      {"the kept file itself", "d:\\a\\x.wav", "d:\\a\\x.wav",
       "REM (an entry that names the kept file itself was left out)"},
      {"an emptied slot", "", "d:\\a\\", "REM (an empty entry was left out)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line, batchDeleteLine(c.path, c.kept));
  }
}

}  // namespace

// ---- compressDatabase with its batch files, on a temporary installation. ----

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "shell/globals.h"
#include "app/main_window.h"
#include "app/program_test_fixture.h"
#include "platform/base/charset.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/drive_map.h"
#include "platform/testing/bind_mount_testing.h"
#include "platform/testing/files_testing.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/test_driver.h"
#include "shell/program_windows.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view Header =
    "@ECHO OFF\r\n"
    "CLS\r\n"
    "REM This batch will delete the following files because VORN found out\r\n"
    "REM that they exist more than one time.\r\n";

// The program on the headless backend with drive D: mapped to an empty folder, an empty
// Database and no pause after compression.
class CompressionTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    tree_ = installation_.mapTemporaryDrive(3);
    ASSERT_TRUE(start());
    clearEntries();
    compressionPauseMilliseconds = 0;
    batchFileOk = false;
  }
  void TearDown() override {
    setWriteFailureForTesting(-1);
    makeWritable(programFolder());
    ProgramTest::TearDown();
  }

  fs::path programFolder() const { return installation_.driveCPath("VORN"); }
  fs::path tree() const { return tree_; }
  std::string batchBytes() const { return readFileText(programFolder() / "KILLDBL.BAT"); }

  void setEntries(const std::vector<std::string>& entries) {
    clearEntries();
    for (const std::string& e : entries) append(e);
  }
  std::vector<std::string> entries() const {
    return {Database.begin() + 1, Database.begin() + 1 + entryCount};
  }
  // Runs killdbl.sh with `arguments`; its output.
  std::string runScript(const std::string& arguments = "") {
    const std::string command =
        "cd " + programFolder().string() + " && sh killdbl.sh " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(0, pclose(pipe)) << output;
    return output;
  }

  fs::path tree_;
};

TEST_F(CompressionTest, KeepsTheFirstOfEachNameAndWritesTheBatchFile) {
  setEntries({"c:\\a\\x.wav", "c:\\b\\x.wav", "c:\\c\\x.wav", "c:\\a\\x.mid"});
  compressDatabase(CompressWithBatch);
  EXPECT_EQ((std::vector<std::string>{"c:\\a\\x.wav", "c:\\a\\x.mid"}), entries());
  EXPECT_TRUE(batchFileOk);
  EXPECT_EQ(std::string(Header) + "DEL c:\\b\\x.wav\r\nDEL c:\\c\\x.wav\r\n", batchBytes());
  EXPECT_TRUE(fs::exists(programFolder() / "killdbl.sh"));
  // The list's count replaces the message after the pause.
  EXPECT_EQ("2 files available", status());
}

// During the pause after compression the screen shows the count on the status line, and the
// main window is painted again where the closed dialog was: the pause does not poll, so what
// was due goes out before it.
TEST_F(CompressionTest, ThePauseShowsTheCountAndNoLeftoverOfTheDialog) {
  setEntries({"c:\\a\\x.wav", "c:\\b\\x.wav", "c:\\c\\x.wav", "c:\\a\\x.mid"});
  compressionPauseMilliseconds = 200;
  bool acted = false;
  setIdleHookForTesting([&] {
    for (const Hwnd w : topLevelWindows())
      if (!acted && windowText(w) == "Compress database") {
        acted = true;
        clickControl(getDlgItem(w, CompressOnly));
      }
  });
  // What the screen showed on the status line, each time the main window went out, while
  // the count was the status text and the main window had nothing left to paint.
  bool countShown = false;
  setPresentObserverForTesting([&](Hwnd top) {
    if (top != MainWindow || status() != "2 entries deleted...") return;
    if (!hasPendingPaint(mainControl(IdStatusLine)) && !hasPendingPaint(MainWindow))
      countShown = true;
  });
  compressDialog();
  setPresentObserverForTesting(nullptr);
  setIdleHookForTesting(nullptr);
  EXPECT_TRUE(acted);
  EXPECT_EQ(2, entryCount);
  EXPECT_TRUE(countShown);
  EXPECT_EQ("2 files available", status());
}

TEST_F(CompressionTest, NoDuplicatesLeavesOnlyTheHeader) {
  writeFile(programFolder() / "KILLDBL.BAT", std::string(5000, 'x'));  // Overwritten.
  setEntries({"c:\\a\\x.wav", "c:\\a\\x.mid", "c:\\b\\y.wav"});
  compressDatabase(CompressWithBatch);
  EXPECT_EQ(3, entryCount);
  EXPECT_EQ(std::string(Header), batchBytes());
}

TEST_F(CompressionTest, ModeOneWritesNoFile) {
  setEntries({"c:\\a\\x.wav", "c:\\b\\x.wav"});
  compressDatabase(CompressOnly);
  EXPECT_EQ(1, entryCount);
  EXPECT_FALSE(fs::exists(programFolder() / "KILLDBL.BAT"));
  EXPECT_FALSE(fs::exists(programFolder() / "killdbl.sh"));
}

TEST_F(CompressionTest, HostileNamesAreQuotedInTheBatchFile) {
  setEntries({"c:\\a\\x.wav", "c:\\b & del c:\\x.wav", "c:\\100%\\x.wav"});
  compressDatabase(CompressWithBatch);
  EXPECT_EQ(std::string(Header) + "DEL \"c:\\b & del c:\\x.wav\"\r\nDEL c:\\100%%\\x.wav\r\n",
            batchBytes());
}

TEST_F(CompressionTest, AFailingBatchFileStillCompresses) {
  struct Case {
    const char* name;
    int64_t failAfterBytes;  // -1: the folder cannot take the file at all.
  };
  const Case cases[] = {{"program folder read-only", -1},
                        {"disk full after the header", 200},
                        {"disk full at once", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(programFolder() / "KILLDBL.BAT");
    if (c.failAfterBytes == 200) writeFile(programFolder() / "KILLDBL.BAT", "REM an old batch\r\n");
    writeFile(programFolder() / "killdbl.sh", "# an old script\n");
    if (c.failAfterBytes < 0 && !makeReadOnly(programFolder())) {
      continue;  // Not every system lets this user make a folder read-only.
    }
    std::vector<std::string> many;
    for (int k = 0; k < 400; ++k) many.push_back("c:\\d" + std::to_string(k) + "\\same.wav");
    setEntries(many);
    setWriteFailureForTesting(c.failAfterBytes < 0 ? -1 : c.failAfterBytes);
    compressDatabase(CompressWithBatch);
    setWriteFailureForTesting(-1);
    makeWritable(programFolder());
    EXPECT_EQ(1, entryCount);
    EXPECT_FALSE(batchFileOk);
    EXPECT_NE(std::string::npos, status().find("batch file KILLDBL.BAT could not")) << status();
    // No script that would not match the database is left behind; the batch file is never cut
    // in the middle: the old one stays whole, or there is none when there was none before.
    if (c.failAfterBytes >= 0) {
      EXPECT_FALSE(fs::exists(programFolder() / "killdbl.sh"));
      if (c.failAfterBytes == 200) {
        EXPECT_EQ("REM an old batch\r\n", batchBytes());
      } else {
        EXPECT_FALSE(fs::exists(programFolder() / "KILLDBL.BAT"));
      }
    }
    for (const auto& entry : fs::directory_iterator(programFolder())) {
      EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".vorn-replace-"))
          << "a temporary file is left: " << entry.path();
    }
  }
}

// Lists the temporary files of atomic replaces in `folder`.
std::vector<std::string> replaceLeftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".vorn-replace-", 0) == 0) names.push_back(name);
  }
  return names;
}

// KILLDBL.BAT on a device that is full: the compression reports the failure and keeps the old
// batch file whole; a process killed (SIGKILL) while it writes the batch file on that device
// leaves the old file whole too, and only a temporary file that the next start removes.
TEST_F(CompressionTest, FullDeviceAndAKillKeepTheOldBatchFileWhole) {
  SmallDeviceMount device(programFolder().string(), 256 * 1024);
  if (device.status().code() == StatusCode::AccessDenied) {
    GTEST_SKIP() << "mounting a small device is not allowed here: " << device.status().message();
  }
  ASSERT_TRUE(device.status()) << device.status().message();
  const std::string old = "@ECHO OFF\r\nDEL c:\\dup\\keep-this-line-whole.wav\r\n";
  writeFile(programFolder() / "KILLDBL.BAT", old);
  // Fill the device to its last byte.
  {
    std::ofstream filler(programFolder() / "FILLER", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  {
    SCOPED_TRACE("the compression");
    std::vector<std::string> many;
    for (int k = 0; k < 2000; ++k) many.push_back("c:\\d" + std::to_string(k) + "\\same.wav");
    setEntries(many);
    compressDatabase(6);
    EXPECT_FALSE(batchFileOk);
    EXPECT_NE(std::string::npos, status().find("batch file KILLDBL.BAT could not")) << status();
    EXPECT_EQ(old, batchBytes());
    EXPECT_EQ(std::vector<std::string>{}, replaceLeftovers(programFolder()));
  }
  {
    SCOPED_TRACE("a kill during the write");
    fs::remove(programFolder() / "FILLER");
    {
      // Room for the temporary file to begin, not for all of it.
      std::ofstream filler(programFolder() / "FILLER", std::ios::binary);
      filler << std::string(200 * 1024, 'f');
    }
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
      DosHandle handle = -1;
      std::string temporary;
      if (!dosBeginReplace("C:\\VORN\\KILLDBL.BAT", &handle, &temporary)) ::_exit(2);
      const std::string line = "DEL c:\\dup\\a-duplicate-of-some-length.wav\r\n";
      while (dosWrite(handle, line.data(), line.size())) {
      }
      ::raise(SIGKILL);  // Killed in the middle of the write, with the device full.
      ::_exit(3);
    }
    int wait = 0;
    ASSERT_EQ(child, ::waitpid(child, &wait, 0));
    ASSERT_TRUE(WIFSIGNALED(wait)) << "the writer ended with " << WEXITSTATUS(wait);
    EXPECT_EQ(old, batchBytes());
    const std::vector<std::string> left = replaceLeftovers(programFolder());
    ASSERT_EQ(1u, left.size());
    // A minute later the next start removes it.
    const auto past = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    fs::last_write_time(programFolder() / left[0], past);
    cleanUp();
    ASSERT_TRUE(start());
    EXPECT_EQ(std::vector<std::string>{}, replaceLeftovers(programFolder()));
    EXPECT_EQ(old, batchBytes());
  }
}

TEST_F(CompressionTest, ScriptDeletesOnlyTrueDuplicates) {
  // Hostile folder names: quotes, $, backticks, a newline, a blank and a semicolon.
  const std::string hostile = "it's $(touch pwned) `touch pwned` \"x\";\nnext";
  writeFile(tree() / "keep" / "same.wav", "same content");
  writeFile(tree() / "dup" / "same.wav", "same content");
  writeFile(tree() / hostile / "same.wav", "same content");
  writeFile(tree() / "keep" / "diff.wav", "one content");
  writeFile(tree() / "dup" / "diff.wav", "another content");
  writeFile(tree() / "keep" / "gone.wav", "content");
  writeFile(tree() / "dup" / "gone.wav", "content");
  writeFile(tree() / "Up" / "Upper.WAV", "content");  // Found through the case rule.
  writeFile(tree() / "keep" / "upper.wav", "content");
  const std::string hostileDos = "d:\\" + foldLower(unixNameToDos(hostile));
  setEntries({"d:\\keep\\diff.wav", "d:\\keep\\gone.wav", "d:\\keep\\same.wav", "d:\\dup\\diff.wav",
              "d:\\dup\\gone.wav", "d:\\dup\\same.wav", "d:\\up\\upper.wav", "d:\\keep\\upper.wav",
              hostileDos + "\\same.wav", "d:\\vanished\\same.wav"});
  compressDatabase(CompressWithBatch);
  ASSERT_TRUE(batchFileOk);
  fs::remove(tree() / "keep" / "gone.wav");

  const std::string dryRun = runScript("--dry-run");
  EXPECT_NE(std::string::npos, dryRun.find("would delete: " + (tree() / "dup/same.wav").string()))
      << dryRun;
  EXPECT_TRUE(fs::exists(tree() / "dup" / "same.wav"));

  const std::string output = runScript();
  EXPECT_FALSE(fs::exists(tree() / "dup" / "same.wav")) << output;
  EXPECT_FALSE(fs::exists(tree() / hostile / "same.wav")) << output;
  EXPECT_TRUE(fs::exists(tree() / "keep" / "same.wav"));
  EXPECT_TRUE(fs::exists(tree() / "dup" / "diff.wav")) << output;
  EXPECT_TRUE(fs::exists(tree() / "dup" / "gone.wav")) << output;
  // d:\up\upper.wav comes first here, so it is the one kept.
  EXPECT_TRUE(fs::exists(tree() / "Up" / "Upper.WAV"));
  EXPECT_FALSE(fs::exists(tree() / "keep" / "upper.wav")) << output;
  EXPECT_FALSE(fs::exists(programFolder() / "pwned"));
  EXPECT_FALSE(fs::exists(tree() / "pwned"));
  EXPECT_NE(std::string::npos, output.find("content differs")) << output;
  EXPECT_NE(std::string::npos, output.find("kept file missing")) << output;
  EXPECT_NE(std::string::npos, output.find("no such file when the list was written")) << output;
  EXPECT_NE(std::string::npos, output.find("6 lines: 3 deleted, 3 skipped")) << output;
}

// A mount made for one test and undone when it goes out of scope, before the temporary tree is
// removed, so that removing the tree never reaches through the mount.
class TestMount {
 public:
  explicit TestMount(const std::string& command, const fs::path& point) : point_(point) {
    mounted_ = std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  ~TestMount() {
    if (!mounted_) return;
    const std::string quoted = "'" + point_.string() + "'";
    if (std::system(("umount " + quoted + " 2>/dev/null").c_str()) != 0) {
      std::system(("fusermount -u " + quoted + " 2>/dev/null").c_str());
    }
  }
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path point_;
  bool mounted_ = false;
};

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// How a test makes tree/b show the file tree/a/x.wav under a second name.
enum class Alias { HardLink, FolderSymlink, BindMount, FuseMirror };

// Makes the alias; nullptr (and a note in *why) where this machine does not allow it.
std::unique_ptr<TestMount> makeAlias(Alias alias, const fs::path& a, const fs::path& b,
                                     std::string* why) {
  switch (alias) {
    case Alias::HardLink:
      fs::create_directories(b);
      fs::create_hard_link(a / "x.wav", b / "x.wav");
      return std::make_unique<TestMount>("true", b);
    case Alias::FolderSymlink:
      fs::create_directory_symlink(a, b);
      return std::make_unique<TestMount>("true", b);
    case Alias::BindMount:
    case Alias::FuseMirror: {
      fs::create_directories(b);
      const std::string command = alias == Alias::BindMount
                                      ? "mount --bind " + quoted(a) + " " + quoted(b)
                                      : "bindfs " + quoted(a) + " " + quoted(b);
      auto mount = std::make_unique<TestMount>(command, b);
      if (mount->mounted()) return mount;
      *why = "cannot run: " + command;
      return nullptr;
    }
  }
  return nullptr;
}

// Two entries that are one file under two names (a link, a bind mount, a FUSE mirror, for
// which device and inode numbers differ) never lose the file, whichever name is kept; a true
// duplicate in the same run is still deleted.
TEST_F(CompressionTest, ScriptNeverDeletesTheKeptFileThroughAnotherName) {
  struct Case {
    const char* name;
    Alias alias;
    bool keptUnderTheAlias;  // The kept entry names the file through tree/b.
  };
  const Case cases[] = {
      {"hard link", Alias::HardLink, false},
      {"symbolic link to the folder", Alias::FolderSymlink, false},
      {"symbolic link to the folder, kept through it", Alias::FolderSymlink, true},
      {"bind mount", Alias::BindMount, false},
      {"bind mount, kept through it", Alias::BindMount, true},
      {"FUSE mirror", Alias::FuseMirror, false},
      {"FUSE mirror, kept through it", Alias::FuseMirror, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path run = tree() / std::to_string(&c - cases);
    writeFile(run / "a" / "x.wav", "the only copy");
    writeFile(run / "c" / "y.wav", "a true duplicate");
    writeFile(run / "d" / "y.wav", "a true duplicate");
    std::string why;
    const std::unique_ptr<TestMount> alias = makeAlias(c.alias, run / "a", run / "b", &why);
    if (!alias) {
      std::cout << "[ SKIPPED  ] " << c.name << ": " << why << "\n";
      continue;
    }
    const std::string dos = "d:\\" + std::to_string(&c - cases) + "\\";
    const std::string original = dos + "a\\x.wav";
    const std::string aliased = dos + "b\\x.wav";
    setEntries({c.keptUnderTheAlias ? aliased : original, c.keptUnderTheAlias ? original : aliased,
                dos + "c\\y.wav", dos + "d\\y.wav"});
    compressDatabase(CompressWithBatch);
    ASSERT_TRUE(batchFileOk);

    const std::string output = runScript();
    EXPECT_EQ("the only copy", readFileText(run / "a" / "x.wav")) << output;
    EXPECT_EQ("the only copy", readFileText(run / "b" / "x.wav")) << output;
    EXPECT_NE(std::string::npos, output.find("skipped (same file")) << output;
    EXPECT_FALSE(fs::exists(run / "d" / "y.wav")) << output;
    EXPECT_NE(std::string::npos, output.find("2 lines: 1 deleted, 1 skipped")) << output;
    for (const auto& e : fs::recursive_directory_iterator(run)) {
      EXPECT_EQ(std::string::npos, e.path().string().find("vorn-killdbl")) << e.path();
    }
  }
}

// Killing the script at any moment loses no file: each duplicate is under its own name or its
// temporary name, every kept file is in place, and the next run puts back what was renamed.
TEST_F(CompressionTest, AKilledScriptLosesNoFile) {
  constexpr int Pairs = 100;
  std::vector<std::string> entries;
  for (int k = 0; k < Pairs; ++k) {
    const std::string name = std::to_string(k) + ".wav";
    writeFile(tree() / "keep" / name, "content " + name);
    writeFile(tree() / "dup" / name, "content " + name);
    writeFile(tree() / "orig" / ("m" + name), "only copy " + name);
  }
  // The second hundred are one file under two names; a FUSE mirror hides that from the test
  // of device and inode numbers, a bind mount does not.
  fs::create_directories(tree() / "mirror");
  const std::string orig = quoted(tree() / "orig");
  const std::string mirror = quoted(tree() / "mirror");
  auto alias = std::make_unique<TestMount>("bindfs " + orig + " " + mirror, tree() / "mirror");
  if (!alias->mounted()) {
    alias = std::make_unique<TestMount>("mount --bind " + orig + " " + mirror, tree() / "mirror");
  }
  if (!alias->mounted()) GTEST_SKIP() << "neither bindfs nor mount --bind works here";
  for (int k = 0; k < Pairs; ++k) {
    const std::string name = std::to_string(k) + ".wav";
    entries.push_back("d:\\keep\\" + name);
    entries.push_back("d:\\dup\\" + name);
    entries.push_back("d:\\orig\\m" + name);
    entries.push_back("d:\\mirror\\m" + name);
  }
  setEntries(entries);
  compressDatabase(CompressWithBatch);
  ASSERT_TRUE(batchFileOk);

  const std::string script = (programFolder() / "killdbl.sh").string();
  auto runKilledAfter = [&](int milliseconds) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"sh", script.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(
        0, posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char**>(argv), environ));
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    ::kill(-pid, SIGKILL);  // The script and the command it runs at that moment.
    int status = 0;
    ::waitpid(pid, &status, 0);
  };
  auto expectNothingLost = [&] {
    for (int k = 0; k < Pairs; ++k) {
      const std::string name = std::to_string(k) + ".wav";
      SCOPED_TRACE(name);
      EXPECT_TRUE(fs::exists(tree() / "keep" / name));
      const fs::path only = tree() / "orig" / ("m" + name);
      const fs::path onlyAside = tree() / "orig" / (".m" + name + ".vorn-killdbl");
      EXPECT_TRUE(fs::exists(only) || fs::exists(onlyAside));
    }
  };

  std::mt19937 random(11);
  std::uniform_int_distribution<int> delay(0, 400);
  for (int kill = 0; kill < 50; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    runKilledAfter(delay(random));
    expectNothingLost();
    if (HasFailure()) return;
  }

  const std::string output = runScript();
  for (int k = 0; k < Pairs; ++k) {
    const std::string name = std::to_string(k) + ".wav";
    EXPECT_EQ("only copy " + name, readFileText(tree() / "orig" / ("m" + name))) << output;
    EXPECT_FALSE(fs::exists(tree() / "dup" / name)) << output;
    EXPECT_TRUE(fs::exists(tree() / "keep" / name)) << output;
  }
  for (const auto& e : fs::recursive_directory_iterator(tree() / "orig")) {
    EXPECT_EQ(std::string::npos, e.path().string().find("vorn-killdbl")) << e.path();
  }
  EXPECT_NE(std::string::npos, output.find("200 lines:")) << output;
}

}  // namespace
