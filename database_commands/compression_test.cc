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
      {"blank, which no DOS name holds", "c:\\my music\\a.wav",
       "REM not deleted (a name with a character DOS does not allow): c:\\my music\\a.wav"},
      {"ampersand", "c:\\a&b.wav", "DEL \"c:\\a&b.wav\""},
      {"pipe, which no DOS name holds", "c:\\a|b.wav",
       "REM not deleted (a name with a character DOS does not allow)"},
      {"caret and brackets", "c:\\(x)^y.wav", "DEL \"c:\\(x)^y.wav\""},
      {"comma, semicolon, equals, which no DOS name holds", "c:\\a,b;c=d.wav",
       "REM not deleted (a name with a character DOS does not allow): c:\\a,b;c=d.wav"},
      {"percent doubled unquoted", "c:\\100%.wav", "DEL c:\\100%%.wav"},
      {"percent doubled quoted", "c:\\%path%&x.wav", "DEL \"c:\\%%path%%&x.wav\""},
      {"double quote, a wildcard of the Windows file search", "c:\\a\".wav & del c\\x.wav",
       "REM not deleted (a name that the Windows file search takes as a wildcard)"},
      {"line break cannot be written", "c:\\a\rdel c\\x.wav",
       "REM not deleted (a name that cannot be written in a batch line)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line, batchDeleteLine(c.path, "c:\\keep\\ding.wav"));
  }
}

// Lines that could delete the kept file itself, a whole folder's files or another file than the
// duplicate on Windows are never written as DEL lines, whatever a hand-written database holds.
// A REM line names the entry when COMMAND.COM would take its text as it is.
TEST(BatchDeleteLine, RefusesWhatCouldDeleteMoreThanTheDuplicate) {
  struct Case {
    const char* name;
    std::string path;
    std::string kept;
    std::string line;
  };
  const Case cases[] = {
      {"a scanned duplicate", "d:\\b\\x.wav", "d:\\a\\x.wav", "DEL d:\\b\\x.wav"},
      {"an extension in capitals", "d:\\b\\X.WAV", "d:\\a\\X.WAV", "DEL d:\\b\\X.WAV"},
      {"a tilde without a digit", "d:\\~b\\x.wav", "d:\\a\\x.wav", "DEL d:\\~b\\x.wav"},
      {"star", "d:\\b\\*.wav", "d:\\a\\x.wav",
       "REM not deleted (an entry with a wildcard): d:\\b\\*.wav"},
      {"question mark", "d:\\b\\?.wav", "d:\\a\\x.wav",
       "REM not deleted (an entry with a wildcard): d:\\b\\?.wav"},
      {"less-than, a wildcard of the Windows file search", "d:\\b\\<.wav", "d:\\a\\x.wav",
       "REM not deleted (a name that the Windows file search takes as a wildcard)"},
      {"greater-than", "d:\\b\\a>b.wav", "d:\\a\\a>b.wav",
       "REM not deleted (a name that the Windows file search takes as a wildcard)"},
      {"forward slashes, switches to DOS", "d:/b/x.wav", "d:\\a\\x.wav",
       "REM not deleted (a path with a slash, which DOS takes for a switch): d:/b/x.wav"},
      {"trailing backslash", "d:\\b\\", "d:\\a\\",
       "REM not deleted (an entry that names a folder): d:\\b\\"},
      {"dot dot leading back to the kept file", "d:\\b\\..\\a\\x.wav", "d:\\a\\x.wav",
       "REM not deleted (an entry that is not a plain full path): d:\\b\\..\\a\\x.wav"},
      {"dot component", "d:\\b\\.\\x.wav", "d:\\a\\x.wav",
       "REM not deleted (an entry that is not a plain full path): d:\\b\\.\\x.wav"},
      {"doubled backslash", "d:\\b\\\\x.wav", "d:\\a\\x.wav",
       "REM not deleted (an entry that is not a plain full path): d:\\b\\\\x.wav"},
      {"relative path", "b\\x.wav", "d:\\a\\x.wav",
       "REM not deleted (an entry that is not a plain full path): b\\x.wav"},
      {"drive-relative path", "d:..\\x.wav", "d:\\a\\x.wav",
       "REM not deleted (an entry that is not a plain full path): d:..\\x.wav"},
      {"a stream of a file", "d:\\b\\x.wav:s.wav", "d:\\a\\x.wav:s.wav",
       "REM not deleted (an entry that is not a plain full path): d:\\b\\x.wav:s.wav"},
      {"kept path with dot dot", "d:\\a\\x.wav", "d:\\b\\..\\a\\x.wav",
       "REM not deleted (an entry whose kept file is not a plain full path): d:\\a\\x.wav"},
      {"the kept file in other case", "d:\\A\\X.WAV", "d:\\a\\x.wav",
       "REM not deleted (an entry that names the kept file itself): d:\\A\\X.WAV"},
      {"the kept file itself", "d:\\a\\x.wav", "d:\\a\\x.wav",
       "REM not deleted (an entry that names the kept file itself): d:\\a\\x.wav"},
      {"an emptied slot", "", "d:\\a\\", "REM not deleted (an empty entry)"},
      {"no extension", "e:\\usr\\bin\\w", "e:\\chroot\\usr\\bin\\w",
       "REM not deleted (a name without a media extension): e:\\usr\\bin\\w"},
      {"no dot", "e:\\usr\\bin\\wav", "e:\\chroot\\usr\\bin\\wav",
       "REM not deleted (a name without a media extension): e:\\usr\\bin\\wav"},
      {"a longer extension", "d:\\b\\x.wave", "d:\\a\\x.wave",
       "REM not deleted (a name without a media extension): d:\\b\\x.wave"},
      {"kept under a trailing dot", "d:\\a\\n2.wav", "d:\\a.\\n2.wav",
       "REM not deleted (a name that Windows can read as another (a trailing dot or blank, or a "
       "short name)): d:\\a\\n2.wav"},
      {"duplicate under a trailing blank", "d:\\a \\n2.wav", "d:\\a\\n2.wav",
       "REM not deleted (a name that Windows can read as another (a trailing dot or blank, or a "
       "short name)): d:\\a \\n2.wav"},
      {"kept under a short name", "d:\\longfolder\\n4.wav", "d:\\longfo~1\\n4.wav",
       "REM not deleted (a name that Windows can read as another (a trailing dot or blank, or a "
       "short name)): d:\\longfolder\\n4.wav"},
      {"a duplicate named in short form", "d:\\b\\progra~2.wav", "d:\\a\\progra~2.wav",
       "REM not deleted (a name that Windows can read as another (a trailing dot or blank, or a "
       "short name)): d:\\b\\progra~2.wav"},
      {"a percent keeps the name out of the REM line", "d:\\b\\?%x%.wav", "d:\\a\\x.wav",
       "REM not deleted (an entry with a wildcard)"},
      // DOS cuts a long name to 8.3, so the line would delete another file (b\longfile.wav).
      {"a long file name", "d:\\b\\longfilename.wav", "d:\\a\\longfilename.wav",
       "REM not deleted (a name DOS would shorten): d:\\b\\longfilename.wav"},
      {"a long folder name", "d:\\longfolder\\x.wav", "d:\\a\\x.wav",
       "REM not deleted (a name DOS would shorten): d:\\longfolder\\x.wav"},
      {"a base of nine", "d:\\b\\abcdefghi.wav", "d:\\a\\abcdefghi.wav",
       "REM not deleted (a name DOS would shorten): d:\\b\\abcdefghi.wav"},
      {"two dots", "d:\\b\\x.y.wav", "d:\\a\\x.y.wav",
       "REM not deleted (a name DOS would shorten): d:\\b\\x.y.wav"},
      {"a folder with an extension of four", "d:\\b.long\\x.wav", "d:\\a\\x.wav",
       "REM not deleted (a name DOS would shorten): d:\\b.long\\x.wav"},
      {"a name that is all extension", "d:\\b\\.wav", "d:\\a\\.wav",
       "REM not deleted (a name DOS would shorten): d:\\b\\.wav"},
      {"eight and three at most", "d:\\abcdefgh.ijk\\abcdefgh.wav", "d:\\a\\abcdefgh.wav",
       "DEL d:\\abcdefgh.ijk\\abcdefgh.wav"},
      {"the characters DOS allows besides letters and digits", "d:\\#$'-@_`\\{}~x.wav",
       "d:\\a\\{}~x.wav", "DEL d:\\#$'-@_`\\{}~x.wav"},
      {"a long name of the kept file", "d:\\b\\x.wav", "d:\\longfolder\\x.wav", "DEL d:\\b\\x.wav"},
      {"a plus, which no DOS name holds", "d:\\b\\a+b.wav", "d:\\a\\a+b.wav",
       "REM not deleted (a name with a character DOS does not allow): d:\\b\\a+b.wav"},
      {"brackets, which no DOS name holds", "d:\\b\\[1].wav", "d:\\a\\[1].wav",
       "REM not deleted (a name with a character DOS does not allow): d:\\b\\[1].wav"},
      // cmd.exe with delayed expansion reads "!a!" as a variable, in double quotes too.
      {"an exclamation mark", "d:\\b\\!a!.wav", "d:\\a\\!a!.wav",
       "REM not deleted (a name with !, which cmd.exe can expand): d:\\b\\!a!.wav"},
      {"an exclamation mark in quotes", "d:\\b&c\\!a!.wav", "d:\\a\\!a!.wav",
       "REM not deleted (a name with !, which cmd.exe can expand)"},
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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/main_window.h"
#include "app/program_test_fixture.h"
#include "database_commands/killdbl_script.h"
#include "platform/base/charset.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/duplicate_proof.h"
#include "platform/testing/bind_mount_testing.h"
#include "platform/testing/files_testing.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/test_driver.h"
#include "shell/globals.h"
#include "shell/program_windows.h"
#include "shell/status_line.h"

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

  // What one run of killdbl.sh did.
  struct ScriptRun {
    int status = -1;  // The exit status; -1 when it did not exit.
    std::string out;
    std::string err;
  };
  // Runs killdbl.sh with the arguments `arguments`, each passed as one word, with the
  // environment's assignments `environment` ("PATH=...") in front.
  ScriptRun runScriptWith(const std::vector<std::string>& arguments,
                          const std::string& environment = "") {
    const fs::path errors = tree().parent_path() / "killdbl-errors";
    std::string command =
        "cd " + shellQuote(programFolder().string()) + " && " + environment + " sh killdbl.sh";
    for (const std::string& a : arguments) command += " " + shellQuote(a);
    command += " 2>" + shellQuote(errors.string());
    FILE* pipe = popen(command.c_str(), "r");
    ScriptRun run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int wait = pclose(pipe);
    if (WIFEXITED(wait)) run.status = WEXITSTATUS(wait);
    run.err = readFileText(errors);
    fs::remove(errors);
    return run;
  }

  fs::path tree_;
};

// Every name below `folder` with its kind, length and modification time, to tell that a run
// touched nothing.
std::vector<std::string> treeState(const fs::path& folder) {
  std::vector<std::string> state;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    state.push_back(e.path().string() + " " + std::to_string(st.st_mode) + " " +
                    std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec));
  }
  std::sort(state.begin(), state.end());
  return state;
}

// The first line of `output` that ends with `end`, or an empty text.
std::string lineEndingWith(const std::string& output, const std::string& end) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) {
      return line;
    }
  }
  return std::string();
}

TEST_F(CompressionTest, KeepsTheFirstOfEachNameAndWritesTheBatchFile) {
  for (const char* folder : {"a", "b", "c"}) writeFile(tree() / folder / "x.wav", "one sound");
  setEntries({"d:\\a\\x.wav", "d:\\b\\x.wav", "d:\\c\\x.wav", "d:\\a\\x.mid"});
  compressDatabase(CompressWithBatch);
  EXPECT_EQ((std::vector<std::string>{"d:\\a\\x.wav", "d:\\a\\x.mid"}), entries());
  EXPECT_TRUE(batchFileOk);
  EXPECT_EQ(std::string(Header) + "DEL d:\\b\\x.wav\r\nDEL d:\\c\\x.wav\r\n", batchBytes());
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
  for (const char* folder : {"a", "b&del", "100%"}) {
    writeFile(tree() / folder / "x.wav", "one sound");
  }
  setEntries({"d:\\a\\x.wav", "d:\\b&del\\x.wav", "d:\\100%\\x.wav"});
  compressDatabase(CompressWithBatch);
  EXPECT_EQ(std::string(Header) + "DEL \"d:\\b&del\\x.wav\"\r\nDEL d:\\100%%\\x.wav\r\n",
            batchBytes());
}

// The batch file's lines for duplicates that are not proven second copies: a REM line each, in
// the order of removal, with the reason (and the entry, where a REM line can hold it).
TEST_F(CompressionTest, TheBatchFileDeletesOnlyProvenCopies) {
  writeFile(tree() / "keep" / "same.wav", "same content");
  writeFile(tree() / "dup" / "same.wav", "same content");
  writeFile(tree() / "keep" / "diff.wav", "one content");
  writeFile(tree() / "dup" / "diff.wav", "another content");
  writeFile(tree() / "dup" / "gone.wav", "content");
  writeFile(tree() / "keep" / "w", "a program");
  writeFile(tree() / "dup" / "w", "a program");
  fs::create_directories(tree() / "dup" / "folder.wav");
  writeFile(tree() / "dup" / "folder.wav" / "inside.wav", "a file in a folder");
  writeFile(tree() / "keep" / "folder.wav", "a file");
  writeFile(tree() / "keep" / "locked.wav", "locked content");
  writeFile(tree() / "dup" / "locked.wav", "locked content");
  denyAccessForTesting((tree() / "dup" / "locked.wav").string(), AccessDenial::Unreadable);
  setEntries({"d:\\dup\\diff.wav", "d:\\dup\\folder.wav", "d:\\dup\\locked.wav",
              "d:\\dup\\same.wav", "d:\\keep\\diff.wav", "d:\\keep\\folder.wav",
              "d:\\keep\\gone.wav", "d:\\dup\\gone.wav", "d:\\keep\\locked.wav",
              "d:\\keep\\same.wav", "d:\\keep\\w", "d:\\dup\\w", "d:\\vanished\\same.wav"});
  compressDatabase(CompressWithBatch);
  EXPECT_EQ(std::string(Header) +
                "REM not deleted (content differs from the kept file): d:\\keep\\diff.wav\r\n"
                "REM not deleted (kept file is not a plain file): d:\\keep\\folder.wav\r\n"
                "REM not deleted (cannot be read): d:\\keep\\locked.wav\r\n"
                "DEL d:\\keep\\same.wav\r\n"
                "REM not deleted (no such file): d:\\vanished\\same.wav\r\n"
                "REM not deleted (kept file missing): d:\\dup\\gone.wav\r\n"
                "REM not deleted (a name without a media extension): d:\\dup\\w\r\n",
            batchBytes());
}

// Large files are compared as streams to their last byte, and the status line shows how far the
// comparison has come.
TEST_F(CompressionTest, LargeFilesAreComparedWithProgress) {
  const std::string large(DuplicateProver::ProgressThreshold + (3 << 20), 'v');
  std::string differsAtTheEnd = large;
  differsAtTheEnd.back() = 'w';
  writeFile(tree() / "a" / "big.avi", large);
  writeFile(tree() / "b" / "big.avi", large);
  writeFile(tree() / "a" / "end.avi", large);
  writeFile(tree() / "b" / "end.avi", differsAtTheEnd);
  std::vector<std::string> texts;
  setStatusObserverForTesting([&](std::string_view text) {
    if (text.rfind("Comparing ", 0) == 0) texts.emplace_back(text);
  });
  setEntries({"d:\\a\\big.avi", "d:\\a\\end.avi", "d:\\b\\big.avi", "d:\\b\\end.avi"});
  compressDatabase(CompressWithBatch);
  setStatusObserverForTesting(nullptr);
  EXPECT_EQ(std::string(Header) + "DEL d:\\b\\big.avi\r\n" +
                "REM not deleted (content differs from the kept file): d:\\b\\end.avi\r\n",
            batchBytes());
  auto shown = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  EXPECT_TRUE(shown("Comparing d:\\b\\big.avi: 50%"));
  EXPECT_TRUE(shown("Comparing d:\\b\\big.avi: 100%"));
  EXPECT_TRUE(shown("Comparing d:\\b\\end.avi: 50%"));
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

// What a case of the mount table sets up in its folder `run`: the kept file and the duplicate
// by their paths below `run`, and the mounts, which are taken down when it goes.
struct Pair {
  std::string kept;       // "a/x.wav"
  std::string duplicate;  // "b/x.wav"
  std::vector<std::shared_ptr<void>> mounts;
  // Other files below `run` that no line may touch, with their content.
  std::vector<std::pair<std::string, std::string>> untouched;
};
// A setup: Ok, or why it cannot be made here (the test then notes the case as skipped).
using PairSetup = std::function<Status(const fs::path& run, Pair* pair)>;

template <typename Mount, typename... Arguments>
Status mountFor(Pair* pair, Arguments&&... arguments) {
  auto mount = std::make_shared<Mount>(std::forward<Arguments>(arguments)...);
  Status status = mount->status();
  if (status) pair->mounts.push_back(mount);
  return status;
}

constexpr std::string_view OnlyCopy = "the only copy";

// Writes `run`/a/x.wav (the only copy) and returns its folder.
fs::path original(const fs::path& run) {
  writeFile(run / "a" / "x.wav", OnlyCopy);
  return run / "a";
}

// Makes the folders `names` in `run`.
void folders(const fs::path& run, std::initializer_list<const char*> names) {
  for (const char* name : names) fs::create_directories(run / name);
}

// The file x.wav in two mounts m1 (read-write) and m2 of images of `type` made from one folder:
// of one image (then m2 is read-only and, for ext4, without its journal) or of two.
Status twoImages(const fs::path& run, Pair* pair, const char* type, bool oneImage,
                 bool readOnlyKept) {
  writeFile(run / "contents" / "x.wav", OnlyCopy);
  folders(run, {"m1", "m2"});
  const int megabytes = std::string(type) == "btrfs" ? 128 : 8;
  auto image = std::make_shared<LoopImage>((run / "one.img").string(), type, megabytes,
                                           (run / "contents").string());
  if (!image->status()) return image->status();
  pair->mounts.push_back(image);
  std::shared_ptr<LoopImage> second = image;
  if (!oneImage) {
    second = std::make_shared<LoopImage>((run / "two.img").string(), type, megabytes,
                                         (run / "contents").string());
    if (!second->status()) return second->status();
    pair->mounts.push_back(second);
  }
  const char* options = oneImage && std::string(type) == "ext4" ? "noload" : "";
  Status s = image->mount((run / "m1").string(), false, "");
  if (s) s = second->mount((run / "m2").string(), oneImage, options);
  pair->kept = readOnlyKept ? "m2/x.wav" : "m1/x.wav";
  pair->duplicate = readOnlyKept ? "m1/x.wav" : "m2/x.wav";
  return s;
}

Status overlay(const fs::path& run, Pair* pair, const char* layer, bool keptMerged) {
  writeFile(run / layer / "x.wav", OnlyCopy);
  folders(run, {"lower", "upper", "work", "merged"});
  pair->kept = keptMerged ? "merged/x.wav" : std::string(layer) + "/x.wav";
  pair->duplicate = keptMerged ? std::string(layer) + "/x.wav" : "merged/x.wav";
  return mountFor<OverlayMount>(pair, (run / "lower").string(), (run / "upper").string(),
                                (run / "work").string(), (run / "merged").string());
}

Status fuseMirror(const fs::path& run, Pair* pair, const char* subtype, bool keptMirrored) {
  const fs::path a = original(run);
  folders(run, {"b"});
  pair->kept = keptMirrored ? "b/x.wav" : "a/x.wav";
  pair->duplicate = keptMirrored ? "a/x.wav" : "b/x.wav";
  return mountFor<FuseMirror>(pair, a.string(), (run / "b").string(), subtype);
}

// One ext4 image mounted twice as one file system that hides what it is: read-only at m2 through
// `otherName` ("overlay", "bindfs" or "hard link": another name of the image file, the hard link
// removed and a file planted under the name the kernel then gives it), then its UUID changed under
// that mount, then read-write at m1. Both file system ids and UUIDs differ; only what the loop
// devices read tells that the two are one.
Status imageThroughAnotherName(const fs::path& run, Pair* pair, const std::string& otherName) {
  writeFile(run / "contents" / "x.wav", OnlyCopy);
  folders(run, {"lo", "m1", "m2"});
  const fs::path imagePath = run / "lo" / "img";
  auto image =
      std::make_shared<LoopImage>(imagePath.string(), "ext4", 8, (run / "contents").string());
  if (!image->status()) return image->status();
  pair->mounts.push_back(image);
  Status s = LoopImage::run({"tune2fs", "-O", "metadata_csum_seed", imagePath.string()});
  fs::path through;
  if (s && otherName == "overlay") {
    folders(run, {"up", "wk", "mg"});
    s = mountFor<OverlayMount>(pair, (run / "lo").string(), (run / "up").string(),
                               (run / "wk").string(), (run / "mg").string());
    through = run / "mg" / "img";
  } else if (s && otherName == "bindfs") {
    folders(run, {"mirror"});
    s = mountFor<FuseMirror>(pair, (run / "lo").string(), (run / "mirror").string());
    through = run / "mirror" / "img";
  } else if (s) {
    through = run / "lo" / "img2";
    fs::create_hard_link(imagePath, through);
  }
  if (s) s = image->mountThrough(through.string(), (run / "m2").string(), true, "noload");
  if (s && otherName == "hard link") {
    fs::remove(through);
    writeFile(run / "lo" / "img2 (deleted)", "");
  }
  if (s) s = LoopImage::run({"tune2fs", "-U", "random", imagePath.string()});
  if (s) s = image->mount((run / "m1").string(), false, "");
  pair->kept = "m2/x.wav";
  pair->duplicate = "m1/x.wav";
  return s;
}

Status btrfsSubvolumes(const fs::path& run, Pair* pair) {
  folders(run, {"m"});
  auto image = std::make_shared<LoopImage>((run / "fs.img").string(), "btrfs", 128);
  if (!image->status()) return image->status();
  pair->mounts.push_back(image);
  Status s = image->mount((run / "m").string(), false, "");
  for (const char* volume : {"m/home", "m/root"}) {
    if (s) s = LoopImage::run({"btrfs", "-q", "subvolume", "create", (run / volume).string()});
    if (s) writeFile(run / volume / "x.wav", OnlyCopy);
  }
  pair->kept = "m/home/x.wav";
  pair->duplicate = "m/root/x.wav";
  return s;
}

// The two lists' verdicts of one pair.
struct Expected {
  const char* batchReason;   // nullptr: a DEL line.
  const char* scriptReason;  // nullptr: deleted.
};
constexpr Expected Deleted = {nullptr, nullptr};
constexpr Expected Both(const char* reason) { return {reason, reason}; }

// A kept file and a duplicate with the same bytes under every kind of mount and name that can make
// them one file: KILLDBL.BAT (read line by line) and killdbl.sh (run for real) delete only proven
// second copies, every refusal says why, and no file loses its last copy.
TEST_F(CompressionTest, NoMountOrNameMakesTheListsDeleteALastCopy) {
  const char* const Overlay = "cannot prove these are two files: overlay";
  const char* const Remote = "cannot prove these are two files: network or FUSE file system";
  const char* const Twice = "cannot prove these are two files: same file system mounted twice";
  const char* const Unknown = "cannot prove these are two files: file system identity unknown";
  const char* const Alias =
      "a name that Windows can read as another (a trailing dot or blank, or a short name)";
  const char* const Twin = "another file in its folder has this name in other case";
  struct Case {
    const char* name;
    PairSetup setup;
    Expected want;
  };
  const Case cases[] = {
      {"a true duplicate on one file system",
       [](const fs::path& run, Pair* pair) {
         original(run);
         writeFile(run / "b" / "x.wav", OnlyCopy);
         *pair = {"a/x.wav", "b/x.wav", {}, {}};
         return Status::ok();
       },
       Deleted},
      {"a hard link",
       [](const fs::path& run, Pair* pair) {
         fs::create_directories(run / "b");
         fs::create_hard_link(original(run) / "x.wav", run / "b" / "x.wav");
         *pair = {"a/x.wav", "b/x.wav", {}, {}};
         return Status::ok();
       },
       Both("same file as the kept one")},
      {"a symbolic link to the folder",
       [](const fs::path& run, Pair* pair) {
         fs::create_directory_symlink(original(run), run / "b");
         *pair = {"a/x.wav", "b/x.wav", {}, {}};
         return Status::ok();
       },
       Both("same file as the kept one")},
      {"a symbolic link to the folder, kept through it",
       [](const fs::path& run, Pair* pair) {
         fs::create_directory_symlink(original(run), run / "b");
         *pair = {"b/x.wav", "a/x.wav", {}, {}};
         return Status::ok();
       },
       Both("same file as the kept one")},
      {"a bind mount",
       [](const fs::path& run, Pair* pair) {
         const fs::path a = original(run);
         folders(run, {"b"});
         *pair = {"b/x.wav", "a/x.wav", {}, {}};
         return mountFor<BindMount>(pair, a.string(), (run / "b").string());
       },
       Both("same file as the kept one")},
      {"bindfs, the duplicate in the mirror",
       [](const fs::path& run, Pair* pair) { return fuseMirror(run, pair, "", false); },
       Both(Remote)},
      {"bindfs, the kept file in the mirror",
       [](const fs::path& run, Pair* pair) { return fuseMirror(run, pair, "", true); },
       Both(Remote)},
      {"a FUSE mount typed as sshfs",
       [](const fs::path& run, Pair* pair) { return fuseMirror(run, pair, "sshfs", true); },
       Both(Remote)},
      {"overlay merged against its lower folder",
       [](const fs::path& run, Pair* pair) { return overlay(run, pair, "lower", true); },
       Both(Overlay)},
      {"overlay lower folder against its merged view",
       [](const fs::path& run, Pair* pair) { return overlay(run, pair, "lower", false); },
       Both(Overlay)},
      {"overlay merged against its upper folder",
       [](const fs::path& run, Pair* pair) { return overlay(run, pair, "upper", true); },
       Both(Overlay)},
      {"one ext4 image on two loop devices, kept read-only",
       [](const fs::path& run, Pair* pair) { return twoImages(run, pair, "ext4", true, true); },
       Both(Twice)},
      {"one ext4 image on two loop devices, kept read-write",
       [](const fs::path& run, Pair* pair) { return twoImages(run, pair, "ext4", true, false); },
       Both(Twice)},
      {"two ext4 images of the same files",
       [](const fs::path& run, Pair* pair) { return twoImages(run, pair, "ext4", false, false); },
       Deleted},
      // Linux 6.7 and later mount a second btrfs with the same UUID under a file system id of
      // its own; a btrfs names no device for its files, so nothing tells two mounts apart.
      {"one btrfs image on two loop devices",
       [](const fs::path& run, Pair* pair) { return twoImages(run, pair, "btrfs", true, true); },
       Both(Unknown)},
      {"two btrfs subvolumes in one mount",
       [](const fs::path& run, Pair* pair) { return btrfsSubvolumes(run, pair); }, Deleted},
      {"a tmpfs against the disk",
       [](const fs::path& run, Pair* pair) {
         original(run);
         folders(run, {"t"});
         *pair = {"a/x.wav", "t/x.wav", {}, {}};
         Status s = mountFor<SmallDeviceMount>(pair, (run / "t").string(), size_t{1} << 20);
         if (s) writeFile(run / "t" / "x.wav", OnlyCopy);
         return s;
       },
       Deleted},
      {"a kept copy on a tmpfs, the duplicate on the disk",
       [](const fs::path& run, Pair* pair) {
         writeFile(run / "b" / "x.wav", OnlyCopy);
         folders(run, {"t"});
         *pair = {"t/x.wav", "b/x.wav", {}, {}};
         Status s = mountFor<SmallDeviceMount>(pair, (run / "t").string(), size_t{1} << 20);
         if (s) writeFile(run / "t" / "x.wav", OnlyCopy);
         return s;
       },
       Both("kept copy is in memory only")},
      {"one ext4 image, read-only through an overlay of its folder, its UUID changed",
       [](const fs::path& run, Pair* pair) {
         return imageThroughAnotherName(run, pair, "overlay");
       },
       Both(Unknown)},
      {"one ext4 image, read-only through a bindfs mirror of its folder, its UUID changed",
       [](const fs::path& run, Pair* pair) { return imageThroughAnotherName(run, pair, "bindfs"); },
       Both(Unknown)},
      // The program asks the loop device for its file's device and inode; the script can tell a
      // regular file from a block device only through the file's name, which is gone.
      {"one ext4 image, read-only through a hard link since removed, its UUID changed",
       [](const fs::path& run, Pair* pair) {
         return imageThroughAnotherName(run, pair, "hard link");
       },
       {Twice, Unknown}},
      {"a case twin of the duplicate in its folder",
       [](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "y.wav", OnlyCopy);
         writeFile(run / "b2" / "y.wav", OnlyCopy);
         writeFile(run / "b2" / "Y.WAV", "a unique sound");
         *pair = {"a/y.wav", "b2/y.wav", {}, {{"b2/Y.WAV", "a unique sound"}}};
         return Status::ok();
       },
       {Twin, nullptr}},
      {"a case twin of a folder on the way",
       [](const fs::path& run, Pair* pair) {
         original(run);
         writeFile(run / "b" / "x.wav", OnlyCopy);
         writeFile(run / "B" / "x.wav", "a unique sound");
         *pair = {"a/x.wav", "b/x.wav", {}, {{"B/x.wav", "a unique sound"}}};
         return Status::ok();
       },
       {Twin, nullptr}},
      {"a same-named file with other content of the same length",
       [](const fs::path& run, Pair* pair) {
         original(run);
         writeFile(run / "b" / "x.wav", "the only copY");
         *pair = {"a/x.wav", "b/x.wav", {}, {}};
         return Status::ok();
       },
       Both("content differs from the kept file")},
      {"a same-named file of another length",
       [](const fs::path& run, Pair* pair) {
         original(run);
         writeFile(run / "b" / "x.wav", "another file");
         *pair = {"a/x.wav", "b/x.wav", {}, {}};
         return Status::ok();
       },
       Both("content differs from the kept file")},
      {"a folder as the duplicate",
       [](const fs::path& run, Pair* pair) {
         original(run);
         writeFile(run / "b" / "x.wav" / "inside.wav", OnlyCopy);
         *pair = {"a/x.wav", "b/x.wav", {}, {}};
         return Status::ok();
       },
       Both("a folder, not a file")},
      {"a FIFO as the duplicate",
       [](const fs::path& run, Pair* pair) {
         original(run);
         folders(run, {"b"});
         *pair = {"a/x.wav", "b/x.wav", {}, {}};
         return ::mkfifo((run / "b" / "x.wav").c_str(), 0644) == 0
                    ? Status::ok()
                    : Status::unsupported("no FIFO here");
       },
       Both("not a plain file")},
      {"kept under a trailing-dot spelling of the duplicate's folder",
       [](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "n2.wav", OnlyCopy);
         *pair = {"a./n2.wav", "a/n2.wav", {}, {}};
         return Status::ok();
       },
       {Alias, "kept file missing"}},
      {"a trailing-dot folder that is another folder here",
       [](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "n2.wav", OnlyCopy);
         writeFile(run / "a." / "n2.wav", OnlyCopy);
         *pair = {"a./n2.wav", "a/n2.wav", {}, {}};
         return Status::ok();
       },
       {Alias, nullptr}},
      {"kept under the short name of the duplicate's folder",
       [](const fs::path& run, Pair* pair) {
         writeFile(run / "longfolder" / "n4.wav", OnlyCopy);
         *pair = {"longfo~1/n4.wav", "longfolder/n4.wav", {}, {}};
         return Status::ok();
       },
       {Alias, "kept file missing"}},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string number = std::to_string(&c - cases);
    const fs::path run = tree() / number;
    fs::create_directories(run);
    Pair pair;
    const Status made = c.setup(run, &pair);
    if (!made) {
      skipped.push_back(std::string(c.name) + " (" + made.message() + ")");
      continue;
    }
    auto dos = [&](const std::string& relative) {
      std::string path = "d:\\" + number + "\\" + relative;
      std::replace(path.begin(), path.end(), '/', '\\');
      return path;
    };
    setEntries({dos(pair.kept), dos(pair.duplicate)});
    compressDatabase(CompressWithBatch);
    ASSERT_TRUE(batchFileOk);

    const std::string batchLine = batchBytes().substr(Header.size());
    if (c.want.batchReason == nullptr) {
      EXPECT_EQ("DEL " + dos(pair.duplicate) + "\r\n", batchLine);
    } else {
      EXPECT_EQ(0u, batchLine.rfind("REM not deleted (" + std::string(c.want.batchReason) + ")", 0))
          << batchLine;
    }

    const fs::path kept = run / pair.kept;
    const fs::path duplicate = run / pair.duplicate;
    const std::string said = c.want.scriptReason == nullptr
                                 ? "deleted: " + duplicate.string()
                                 : "skipped (" + std::string(c.want.scriptReason) + "): ";
    const std::string dryRun = runScript("--dry-run");
    EXPECT_NE(
        std::string::npos,
        dryRun.find(c.want.scriptReason == nullptr ? "would delete: " + duplicate.string() : said))
        << dryRun;
    const std::string output = runScript();
    EXPECT_NE(std::string::npos, output.find(said)) << output;
    if (c.want.scriptReason == nullptr) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(duplicate))) << output;
    } else {
      EXPECT_TRUE(fs::exists(fs::symlink_status(duplicate))) << "left alone: " << output;
    }
    // Nothing but a proven duplicate was deleted, and the kept file is where it was.
    if (fs::exists(kept)) {
      EXPECT_EQ(OnlyCopy, readFileText(kept)) << output;
    }
    for (const auto& [name, content] : pair.untouched) {
      EXPECT_EQ(content, readFileText(run / name)) << name << ": " << output;
    }
    for (const auto& e :
         fs::recursive_directory_iterator(run, fs::directory_options::skip_permission_denied)) {
      EXPECT_EQ(std::string::npos, e.path().string().find("vorn-killdbl")) << e.path();
    }
  }
  for (const std::string& name : skipped) std::cout << "[ SKIPPED  ] " << name << "\n";
  if (skipped.size() == std::size(cases)) GTEST_SKIP() << "no case could be set up here";
}

// killdbl.sh takes only its own options. --help prints the usage and touches nothing; every other
// word (a misspelt option, an option with a value, a short form, an empty word, a word after
// --help) prints the usage on standard error and ends with status 2 before any file is
// touched, so that a mistyped dry run never deletes.
TEST_F(CompressionTest, TheScriptTakesOnlyItsOwnOptions) {
  writeFile(tree() / "a" / "x.wav", "one sound");
  writeFile(tree() / "b" / "x.wav", "one sound");
  setEntries({"d:\\a\\x.wav", "d:\\b\\x.wav"});
  compressDatabase(CompressWithBatch);
  ASSERT_TRUE(batchFileOk);
  const std::vector<std::string> before = treeState(tree());
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {"help", {"--help"}, 0},
      {"help after a valid option", {"--dry-run", "--help"}, 0},
      {"every option at once, but help",
       {"--dry-run", "--allow-unproven", "--allow-system-folders", "--help"},
       0},
      {"a dry run", {"--dry-run"}, 0},
      {"short help", {"-h"}, 2},
      {"short dry run", {"-n"}, 2},
      {"dry run without its dash", {"--dryrun"}, 2},
      {"dry run with a value", {"--dry-run=yes"}, 2},
      {"dry run in capitals", {"--DRY-RUN"}, 2},
      {"dry run without dashes", {"dry-run"}, 2},
      {"an empty word", {""}, 2},
      {"a lone dash", {"-"}, 2},
      {"the end of options", {"--"}, 2},
      {"a misspelt option after a valid one", {"--dry-run", "--bogus"}, 2},
      {"a word after help", {"--help", "--bogus"}, 2},
      {"a misspelt opt-in", {"--allow-system-folder"}, 2},
      {"an opt-in with a value", {"--allow-unproven=1"}, 2},
      {"a file name", {"/tmp"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptRun run = runScriptWith(c.arguments);
    EXPECT_EQ(c.status, run.status) << run.out << run.err;
    EXPECT_EQ(before, treeState(tree())) << "a file was touched: " << run.out;
    if (c.name == std::string("a dry run")) {
      EXPECT_NE(std::string::npos, run.out.find("would delete: ")) << run.out;
    } else if (c.status == 0) {
      EXPECT_EQ(0u, run.out.rfind("Usage: sh killdbl.sh", 0)) << run.out;
      EXPECT_EQ("", run.err);
    } else {
      EXPECT_EQ("", run.out);
      EXPECT_NE(std::string::npos, run.err.find("Usage: sh killdbl.sh")) << run.err;
    }
  }
  // Without arguments it deletes: the pair was a real duplicate all along.
  const ScriptRun run = runScriptWith({});
  EXPECT_EQ(0, run.status);
  EXPECT_FALSE(fs::exists(tree() / "b" / "x.wav")) << run.out;
}

// killdbl.sh deletes only media files of the user's outside the system's folders, even where a
// proven duplicate has another name, another owner or lies below /usr (directly, through a
// symbolic link, or where a folder of /usr is mounted again); --allow-system-folders lets it
// delete below them.
TEST_F(CompressionTest, TheScriptDeletesOnlyMediaFilesOfTheUserOutsideSystemFolders) {
  struct Case {
    const char* name;
    PairSetup setup;
    std::vector<std::string> arguments;
    const char* reason;  // nullptr: deleted.
  };
  // A tmpfs over /usr/local, seen only by this process: a system folder to put files in.
  std::unique_ptr<SmallDeviceMount> usrLocal;
  auto systemFolder = [&]() -> Status {
    if (usrLocal) return usrLocal->status();
    if (!mountsArePrivate()) {
      return Status::accessDenied("no mount namespace of its own to mount over /usr/local in");
    }
    usrLocal = std::make_unique<SmallDeviceMount>("/usr/local", size_t{1} << 20);
    if (usrLocal->status()) writeFile("/usr/local/vorn/x.wav", "one sound");
    return usrLocal->status();
  };
  const std::string usr = "/usr/local/vorn";
  const char* const PlaceUnknown = "cannot tell whether it is in a system folder";
  const Case cases[] = {
      {"a name without an extension",
       [](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "w", "a program");
         writeFile(run / "b" / "w", "a program");
         *pair = {"a/w", "b/w", {}, {}};
         return Status::ok();
       },
       {},
       "not a media file name"},
      {"a name whose extension is no media extension",
       [](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "x.wave", "a sound");
         writeFile(run / "b" / "x.wave", "a sound");
         *pair = {"a/x.wave", "b/x.wave", {}, {}};
         return Status::ok();
       },
       {},
       "not a media file name"},
      {"a media extension in capitals",
       [](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "X.WAV", "a sound");
         writeFile(run / "b" / "X.WAV", "a sound");
         *pair = {"a/X.WAV", "b/X.WAV", {}, {}};
         return Status::ok();
       },
       {},
       nullptr},
      {"a file of another user",
       [](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "x.wav", "a sound");
         writeFile(run / "b" / "x.wav", "a sound");
         *pair = {"a/x.wav", "b/x.wav", {}, {}};
         const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
         if (::chown((run / "b" / "x.wav").c_str(), other, other) != 0) {
           return Status::accessDenied("cannot give a file to another user here");
         }
         return Status::ok();
       },
       {},
       "owned by another user"},
      {"a file under /usr",
       [&](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "x.wav", "one sound");
         fs::create_symlink(usr, run / "usr");  // The drive map reaches it through the link.
         *pair = {"a/x.wav", "usr/x.wav", {}, {}};
         return systemFolder();
       },
       {},
       "in a system folder (see --allow-system-folders)"},
      {"a folder of /usr mounted again in the home folder",
       [&](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "x.wav", "one sound");
         folders(run, {"again"});
         *pair = {"a/x.wav", "again/x.wav", {}, {}};
         const Status s = systemFolder();
         return s ? mountFor<BindMount>(pair, usr, (run / "again").string()) : s;
       },
       {},
       "in a system folder (see --allow-system-folders)"},
      // A mount of a FUSE program or an overlay shows files that lie elsewhere, as someone else
      // may own them: accepting the rename check for such pairs accepts nothing more.
      {"bindfs of a system folder, the rename check accepted",
       [&](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "x.wav", "one sound");
         folders(run, {"mirror"});
         *pair = {"a/x.wav", "mirror/x.wav", {}, {}};
         const Status s = systemFolder();
         return s ? mountFor<FuseMirror>(pair, usr, (run / "mirror").string()) : s;
       },
       {"--allow-unproven"},
       PlaceUnknown},
      {"an overlay whose upper folder is in a system folder, the rename check accepted",
       [&](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "x.wav", "one sound");
         folders(run, {"lower", "merged"});
         *pair = {"a/x.wav", "merged/x.wav", {}, {}};
         const Status s = systemFolder();
         if (!s) return s;
         writeFile("/usr/local/vorn-upper/x.wav", "one sound");
         fs::create_directories("/usr/local/vorn-work");
         return mountFor<OverlayMount>(pair, (run / "lower").string(), "/usr/local/vorn-upper",
                                       "/usr/local/vorn-work", (run / "merged").string());
       },
       {"--allow-unproven"},
       PlaceUnknown},
      {"bindfs showing another user's file as yours, the rename check accepted",
       [](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "x.wav", "one sound");
         writeFile(run / "other" / "x.wav", "one sound");
         folders(run, {"mirror"});
         *pair = {"a/x.wav", "mirror/x.wav", {}, {}};
         const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
         if (::chown((run / "other" / "x.wav").c_str(), other, other) != 0) {
           return Status::accessDenied("cannot give a file to another user here");
         }
         return mountFor<FuseMirror>(
             pair, (run / "other").string(), (run / "mirror").string(), "",
             std::vector<std::string>{"--force-user=" + std::to_string(::geteuid())});
       },
       {"--allow-unproven"},
       PlaceUnknown},
      {"bindfs of a system folder, with both opt-ins",
       [&](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "y.wav", "another sound");
         folders(run, {"mirror"});
         *pair = {"a/y.wav", "mirror/y.wav", {}, {}};
         const Status s = systemFolder();
         if (s) writeFile(usr + "/y.wav", "another sound");
         return s ? mountFor<FuseMirror>(pair, usr, (run / "mirror").string()) : s;
       },
       {"--allow-unproven", "--allow-system-folders"},
       nullptr},
      // Two mounts of one file system have two device numbers; with its UUID changed under the
      // first, only the storage of the two loop devices tells that they are one.
      {"a system folder reached through another loop device of its file system",
       [&](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "x.wav", "one sound");
         writeFile(run / "contents" / "x.wav", "one sound");
         folders(run, {"again"});
         *pair = {"a/x.wav", "again/x.wav", {}, {}};
         Status s = systemFolder();
         if (!s) return s;
         const std::string image = (run / "one.img").string();
         auto loop = std::make_shared<LoopImage>(image, "ext4", 8, (run / "contents").string());
         if (!loop->status()) return loop->status();
         pair->mounts.push_back(loop);
         fs::create_directories("/usr/local/vorn-image");
         s = LoopImage::run({"tune2fs", "-O", "metadata_csum_seed", image});
         if (s) s = loop->mount("/usr/local/vorn-image", true, "noload");
         if (s) s = LoopImage::run({"tune2fs", "-U", "random", image});
         if (s) s = loop->mount((run / "again").string(), false, "");
         return s;
       },
       {},
       "in a system folder (see --allow-system-folders)"},
      // The kept file lies on that other file system, reached through a symbolic link.
      {"another file system of the same type mounted in a system folder",
       [&](const fs::path& run, Pair* pair) {
         writeFile(run / "contents" / "x.wav", "one sound");
         folders(run, {"again"});
         fs::create_directory_symlink("/usr/local/vorn-other", run / "other");
         *pair = {"other/x.wav", "again/x.wav", {}, {}};
         const Status s = systemFolder();
         if (!s) return s;
         auto mine = std::make_shared<LoopImage>((run / "one.img").string(), "ext4", 8,
                                                 (run / "contents").string());
         auto other = std::make_shared<LoopImage>((run / "other.img").string(), "ext4", 8,
                                                  (run / "contents").string());
         if (!mine->status()) return mine->status();
         if (!other->status()) return other->status();
         pair->mounts.push_back(mine);
         pair->mounts.push_back(other);
         fs::create_directories("/usr/local/vorn-other");
         Status m = other->mount("/usr/local/vorn-other", false, "");
         if (m) m = mine->mount((run / "again").string(), false, "");
         return m;
       },
       {},
       nullptr},
      {"a file under /usr, opted in",
       [&](const fs::path& run, Pair* pair) {
         writeFile(run / "a" / "x.wav", "one sound");
         fs::create_symlink(usr, run / "usr");
         *pair = {"a/x.wav", "usr/x.wav", {}, {}};
         return systemFolder();
       },
       {"--allow-system-folders"},
       nullptr},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string number = std::to_string(&c - cases);
    const fs::path run = tree() / number;
    fs::create_directories(run);
    Pair pair;
    const Status made = c.setup(run, &pair);
    if (!made) {
      skipped.push_back(std::string(c.name) + " (" + made.message() + ")");
      continue;
    }
    std::string keptDos = "d:\\" + number + "\\" + pair.kept;
    std::string duplicateDos = "d:\\" + number + "\\" + pair.duplicate;
    std::replace(keptDos.begin(), keptDos.end(), '/', '\\');
    std::replace(duplicateDos.begin(), duplicateDos.end(), '/', '\\');
    setEntries({keptDos, duplicateDos});
    compressDatabase(CompressWithBatch);
    ASSERT_TRUE(batchFileOk);
    const fs::path duplicate = run / pair.duplicate;
    const ScriptRun result = runScriptWith(c.arguments);
    EXPECT_EQ(0, result.status) << result.err;
    if (c.reason == nullptr) {
      // "deleted: PATH", or "deleted on the rename check alone (REASON): PATH".
      const std::string line = lineEndingWith(result.out, ": " + duplicate.string());
      EXPECT_EQ(0u, line.rfind("deleted", 0)) << result.out;
      EXPECT_FALSE(fs::exists(duplicate)) << result.out;
    } else {
      EXPECT_NE(std::string::npos,
                result.out.find("skipped (" + std::string(c.reason) + "): " + duplicate.string()))
          << result.out;
      EXPECT_TRUE(fs::exists(duplicate)) << result.out;
    }
    pair.mounts.clear();
  }
  usrLocal.reset();
  for (const std::string& name : skipped) std::cout << "[ SKIPPED  ] " << name << "\n";
}

// Someone who may rename the entries of a folder on the way to a duplicate (a shared folder that
// anyone may write) swaps that folder for a symbolic link to a folder of the user's while the
// script works: here while the first duplicate is renamed aside and while the second one is
// deleted, by an mv and an rm of the test that do it. The script works inside the folder it
// entered, so neither step reaches the user's own file of that name, the only copy of another
// sound.
TEST_F(CompressionTest, AFolderSwappedMeanwhileLeadsTheScriptToNoOtherFile) {
  const fs::path shared = tree() / "shared";
  writeFile(tree() / "keep" / "x.wav", "a sound");
  writeFile(shared / "b1" / "x.wav", "a sound");
  writeFile(shared / "b2" / "x.wav", "a sound");
  writeFile(tree() / "victim" / "x.wav", "the only copy of another sound");
  fs::create_directory_symlink(tree() / "victim", shared / "l1");
  fs::create_directory_symlink(tree() / "victim", shared / "l2");
  setEntries({"d:\\keep\\x.wav", "d:\\shared\\b1\\x.wav", "d:\\shared\\b2\\x.wav"});
  compressDatabase(CompressWithBatch);
  ASSERT_TRUE(batchFileOk);

  // The tools of the attack: each swaps b1 (mv) or b2 (rm) for l1 or l2 around its first call.
  const fs::path tools = tree().parent_path() / "swapping-tools";
  std::string realFolder;
  for (const char* folder : {"/usr/bin", "/bin"}) {
    if (realFolder.empty() && ::access((std::string(folder) + "/mv").c_str(), X_OK) == 0 &&
        ::access((std::string(folder) + "/rm").c_str(), X_OK) == 0) {
      realFolder = folder;
    }
  }
  ASSERT_FALSE(realFolder.empty());
  const std::string mv = realFolder + "/mv";
  for (const auto& [tool, folder, link] :
       {std::tuple{"mv", "b1", "l1"}, std::tuple{"rm", "b2", "l2"}}) {
    auto move = [&](const fs::path& from, const fs::path& to) {
      return mv + " " + shellQuote(from.string()) + " " + shellQuote(to.string());
    };
    const std::string swap = move(shared / folder, shared / "swapping") + " && " +
                             move(shared / link, shared / folder) + " && " +
                             move(shared / "swapping", shared / link);
    const std::string real = realFolder + "/" + tool + " \"$@\"";
    const std::string mark = shellQuote((tools / (std::string(tool) + ".called")).string());
    std::string text = "#!/bin/sh\n";
    text += "if [ -e " + mark + " ]; then exec " + real + "; fi\n";
    text += ": >" + mark + "\n";
    text += swap + "\n" + real + "\nstatus=$?\n" + swap + "\nexit $status\n";
    writeFile(tools / tool, text);
    fs::permissions(tools / tool, fs::perms::owner_all);
  }
  const ScriptRun run = runScriptWith({}, "PATH=" + shellQuote(tools.string()) + ":\"$PATH\"");
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_TRUE(fs::exists(tools / "mv.called")) << run.out;
  EXPECT_TRUE(fs::exists(tools / "rm.called")) << run.out;
  EXPECT_EQ("the only copy of another sound", readFileText(tree() / "victim" / "x.wav")) << run.out;
  EXPECT_EQ("a sound", readFileText(tree() / "keep" / "x.wav"));
  std::vector<std::string> victimNames;
  for (const auto& e : fs::directory_iterator(tree() / "victim")) {
    victimNames.push_back(e.path().filename().string());
  }
  EXPECT_EQ(std::vector<std::string>{"x.wav"}, victimNames) << run.out;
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
  // The second hundred are one file under two names, which a FUSE mirror shows under other
  // identities: the script refuses them, unless --allow-unproven lets the rename check decide.
  fs::create_directories(tree() / "mirror");
  FuseMirror mirror((tree() / "orig").string(), (tree() / "mirror").string());
  if (!mirror.status()) GTEST_SKIP() << mirror.status().message();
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
  // With --allow-unproven the mirrored pairs are renamed aside and back, so the kills also fall
  // into the rename check.
  auto runKilledAfter = [&](int milliseconds, bool allowUnproven) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"sh", script.c_str(), nullptr, nullptr, nullptr};
    if (allowUnproven) {
      // On a FUSE mount the rename check is accepted only with both opt-ins.
      argv[2] = "--allow-unproven";
      argv[3] = "--allow-system-folders";
    }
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
    runKilledAfter(delay(random), kill % 2 == 1);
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
