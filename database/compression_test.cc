// Compression: the linear duplicate search against the pair loop it replaces, the batch line
// quoting, and compressDatabase with its batch files.
#include "database/compression.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
      {"empty text", "", "DEL "},
      {"blank", "c:\\my music\\a.wav", "DEL \"c:\\my music\\a.wav\""},
      {"ampersand", "c:\\a&b.wav", "DEL \"c:\\a&b.wav\""},
      {"pipe and redirections", "c:\\a|b<c>d.wav", "DEL \"c:\\a|b<c>d.wav\""},
      {"caret and brackets", "c:\\(x)^y.wav", "DEL \"c:\\(x)^y.wav\""},
      {"comma, semicolon, equals", "c:\\a,b;c=d.wav", "DEL \"c:\\a,b;c=d.wav\""},
      {"percent doubled unquoted", "c:\\100%.wav", "DEL c:\\100%%.wav"},
      {"percent doubled quoted", "c:\\%path% x.wav", "DEL \"c:\\%%path%% x.wav\""},
      {"double quote cannot be written", "c:\\a\".wav & del c:\\*.*",
       "REM (an entry whose name cannot be written in a batch line was left out)"},
      {"line break cannot be written", "c:\\a\rdel c:\\x",
       "REM (an entry whose name cannot be written in a batch line was left out)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line, batchDeleteLine(c.path));
  }
}

}  // namespace

// ---- compressDatabase with its batch files, on a temporary installation. ----

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/globals.h"
#include "app/program_test_fixture.h"
#include "app/main_window.h"
#include "platform/charset.h"
#include "platform/dos_file.h"
#include "platform/drive_map.h"
#include "platform/installation_testing.h"
#include "platform/test_driver.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

constexpr std::string_view Header =
    "@ECHO OFF\r\n"
    "CLS\r\n"
    "REM This batch will delete the following files because VORN found out\r\n"
    "REM that they exist more than one time.\r\n";

// Makes a file or folder read-only for this user: without write permission, and immutable
// where permissions do not bind (the super-user). False when neither works here.
bool makeReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const fs::path probe = fs::is_directory(path) ? path / "probe" : path;
  auto writable = [&] {
    const bool opened = std::ofstream(probe, std::ios::app).is_open();
    if (opened && probe != path) fs::remove(probe);
    return opened;
  };
  if (!writable()) return true;
  return std::system(("chattr +i '" + path.string() + "' 2>/dev/null").c_str()) == 0 && !writable();
}

void makeWritable(const fs::path& path) {
  std::system(("chattr -i '" + path.string() + "' 2>/dev/null").c_str());
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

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
  std::string batchBytes() const { return readFile(programFolder() / "KILLDBL.BAT"); }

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
  compressDatabase(6);
  EXPECT_EQ((std::vector<std::string>{"c:\\a\\x.wav", "c:\\a\\x.mid"}), entries());
  EXPECT_TRUE(batchFileOk);
  EXPECT_EQ(std::string(Header) + "DEL c:\\b\\x.wav\r\nDEL c:\\c\\x.wav\r\n", batchBytes());
  EXPECT_TRUE(fs::exists(programFolder() / "killdbl.sh"));
  // The list's count replaces the message after the pause.
  EXPECT_EQ("2 files available", status());
}

TEST_F(CompressionTest, NoDuplicatesLeavesOnlyTheHeader) {
  writeFile(programFolder() / "KILLDBL.BAT", std::string(5000, 'x'));  // Overwritten.
  setEntries({"c:\\a\\x.wav", "c:\\a\\x.mid", "c:\\b\\y.wav"});
  compressDatabase(6);
  EXPECT_EQ(3, entryCount);
  EXPECT_EQ(std::string(Header), batchBytes());
}

TEST_F(CompressionTest, ModeOneWritesNoFile) {
  setEntries({"c:\\a\\x.wav", "c:\\b\\x.wav"});
  compressDatabase(1);
  EXPECT_EQ(1, entryCount);
  EXPECT_FALSE(fs::exists(programFolder() / "KILLDBL.BAT"));
  EXPECT_FALSE(fs::exists(programFolder() / "killdbl.sh"));
}

TEST_F(CompressionTest, HostileNamesAreQuotedInTheBatchFile) {
  setEntries({"c:\\a\\x.wav", "c:\\b & del c:\\\\x.wav", "c:\\100%\\x.wav"});
  compressDatabase(6);
  EXPECT_EQ(std::string(Header) + "DEL \"c:\\b & del c:\\\\x.wav\"\r\nDEL c:\\100%%\\x.wav\r\n",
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
    writeFile(programFolder() / "killdbl.sh", "# an old script\n");
    if (c.failAfterBytes < 0 && !makeReadOnly(programFolder())) {
      continue;  // Not every system lets this user make a folder read-only.
    }
    std::vector<std::string> many;
    for (int k = 0; k < 400; ++k) many.push_back("c:\\d" + std::to_string(k) + "\\same.wav");
    setEntries(many);
    setWriteFailureForTesting(c.failAfterBytes < 0 ? -1 : c.failAfterBytes);
    compressDatabase(6);
    setWriteFailureForTesting(-1);
    makeWritable(programFolder());
    EXPECT_EQ(1, entryCount);
    EXPECT_FALSE(batchFileOk);
    EXPECT_NE(std::string::npos, status().find("batch file KILLDBL.BAT could not")) << status();
    // No script that would not match the database is left behind; the batch file keeps at
    // most the lines written before the failure.
    if (c.failAfterBytes >= 0) {
      EXPECT_FALSE(fs::exists(programFolder() / "killdbl.sh"));
      EXPECT_LE(batchBytes().size(), static_cast<size_t>(c.failAfterBytes));
    }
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
  compressDatabase(6);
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

TEST_F(CompressionTest, ScriptNeverDeletesTheKeptFileThroughAnotherName) {
  writeFile(tree() / "real" / "x.wav", "content");
  fs::create_directory_symlink(tree() / "real", tree() / "link");
  // The scan never follows symbolic links, but a loaded database can name the same file twice.
  setEntries({"d:\\link\\x.wav", "d:\\real\\x.wav"});
  compressDatabase(6);
  const std::string output = runScript();
  EXPECT_TRUE(fs::exists(tree() / "real" / "x.wav")) << output;
  EXPECT_NE(std::string::npos, output.find("same file")) << output;
}

}  // namespace
