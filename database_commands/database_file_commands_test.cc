#include "database_commands/database_file_commands.h"

#include <gtest/gtest.h>

#include "database/database.h"
#include "database/media_kinds.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/file_search.h"
#include "platform/testing/dialog_script.h"
#include "platform/testing/unusual_files_testing.h"
#include "shell/command_testing.h"

namespace {

constexpr const char* ReadError = "Error while reading database!\rDatabase corrupted?";
constexpr const char* SaveError = "Error while saving database!\rDatabase is perhaps corrupted...";

class DatabaseFileTest : public CommandTest {
 protected:
  std::vector<std::string> rows() { return listRows(mainControl(IdFileList)); }
  std::vector<std::string> slots() {
    return std::vector<std::string>(Database.begin(), Database.begin() + entryCount + 1);
  }
};

TEST_F(DatabaseFileTest, SaveAndLoadRoundTrips) {
  ASSERT_TRUE(start());
  // An empty database is one empty line, and reads back as no entry.
  saveDatabase("C:\\VORN\\EMPTY.VDB");
  EXPECT_EQ("\r\n", readUnixFile(programFile("EMPTY.VDB")));
  EXPECT_EQ("EMPTY.VDB", windowText(mainControl(IdDatabaseLabel)));
  loadDatabase("C:\\VORN\\EMPTY.VDB");
  EXPECT_EQ(0, entryCount);

  // A full database is 16381 lines and reads back whole.
  entryCount = 0;
  for (int i = 0; i < MaxEntries; ++i) append("c:\\m\\f" + std::to_string(100000 + i) + ".wav");
  saveDatabase("C:\\VORN\\FULL.VDB");
  EXPECT_EQ("FULL.VDB", windowText(mainControl(IdDatabaseLabel)));
  const std::string text = readUnixFile(programFile("FULL.VDB"));
  EXPECT_EQ(static_cast<size_t>(MaxEntries + 1),
            static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
  EXPECT_EQ("\r\nc:\\m\\f100000.wav\r\n", text.substr(0, 20));
  const std::vector<std::string> before = slots();
  entryCount = 0;
  loadDatabase("C:\\VORN\\FULL.VDB");
  EXPECT_EQ(MaxEntries, entryCount);
  EXPECT_EQ(before, slots());
}

TEST_F(DatabaseFileTest, ReadingRulesThroughFiles) {
  ASSERT_TRUE(start());
  std::string many = "\r\n";
  for (int i = 0; i < 100000; ++i) many += "c:\\x" + std::to_string(i) + ".mid\r\n";
  std::string nul("\r\na\0b\r\n", 7);
  struct Case {
    const char* name;
    std::string bytes;
    int32_t entries;
  };
  const Case cases[] = {
      {"zero bytes", "", 0},
      {"only line without line end", "c:\\a.wav", 0},
      {"LF only", "\nc:\\a.wav\nc:\\b.wav\n", 2},
      {"100,000 lines keep 16381", many, MaxEntries},
      {"lines of 10,000 bytes", "\r\n" + std::string(10000, 'q') + "\r\n", 39},
      {"NUL bytes", nul, 1},
      {"only CRs", std::string(5000, '\r'), 0},
      {"ctrl-z after the last line", "\r\nc:\\a.wav\r\n\x1a", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeProgramFile("T.VDB", c.bytes);
    DialogScript script;  // No box may open.
    loadDatabase("C:\\VORN\\T.VDB");
    EXPECT_TRUE(script.recorded().empty());
    EXPECT_EQ(c.entries, entryCount);
  }
}

TEST_F(DatabaseFileTest, ReadErrorsShowTheirBox) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(dosMakeDirectory("C:\\VORN\\DIR.VDB").isOk());
  for (const char* path : {"C:\\VORN\\MISSING.VDB", "C:\\VORN\\DIR.VDB"}) {
    SCOPED_TRACE(path);
    setEntries({"c:\\a.wav"});
    DialogScript script;
    script.expectMessageBox().press(IDOK);
    loadDatabase(path);
    EXPECT_TRUE(script.finished()) << script.report();
    ASSERT_EQ(1u, script.recorded().size());
    EXPECT_EQ("VORN: Error", script.recorded()[0].title);
    EXPECT_EQ(ReadError, script.recorded()[0].text);
    EXPECT_EQ(0, entryCount);
  }
}

// A .VDB that is no regular file (a FIFO, a device, a socket) is an error of that file, with its
// box, and is never read; a regular one of any size is read by the reading rules up to the most
// the slots can take (200 MB of NUL bytes hold no line end: no entry, no box).
TEST_F(DatabaseFileTest, SpecialFilesEndTheLoadAtOnce) {
  ASSERT_TRUE(start());
  const std::string path = programFile("SPECIAL.VDB");
  for (const SpecialFileCase& c : specialFileCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(makeSpecialFile(c.kind, path));
    setEntries({"c:\\a.wav"});
    DialogScript script;
    if (!c.regular) script.expectMessageBox().press(IDOK);
    loadDatabase("C:\\VORN\\SPECIAL.VDB");
    EXPECT_TRUE(script.finished()) << script.report();
    if (c.regular) {
      EXPECT_TRUE(script.recorded().empty());
    } else {
      ASSERT_EQ(1u, script.recorded().size());
      EXPECT_EQ(ReadError, script.recorded()[0].text);
    }
    EXPECT_EQ(0, entryCount);
    removeSpecialFile(path);
  }
}

TEST_F(DatabaseFileTest, OpenCommand) {
  writeProgramFile("MUSIC.VDB", "\r\nc:\\b.wav\r\nC:\\A.MID\r\n");
  writeProgramFile("JUNK.VDB", "\x01\x02\xff\xfe no line end");
  writeProgramFile("NOTES.TXT", "\r\nc:\\a.wav\r\n");
  ASSERT_TRUE(start());
  {
    SCOPED_TRACE("cancel with an empty database");
    DialogScript script;
    script.expectOpen().pressCancel();
    openDatabaseCommand();
    EXPECT_TRUE(script.finished()) << script.report();
    ASSERT_EQ(1u, script.recorded().size());
    EXPECT_EQ("Open Database", script.recorded()[0].title);
    EXPECT_EQ("Problems with loading?", status());
    EXPECT_EQ("", databaseName);
  }
  {
    SCOPED_TRACE("a file with a lower-case extension");
    DialogScript script;
    script.expectOpen().typeName("C:\\VORN\\music.vdb").pressOk();
    openDatabaseCommand();
    EXPECT_TRUE(script.finished()) << script.report();
    EXPECT_EQ("C:\\VORN\\MUSIC.VDB", databaseName);
    EXPECT_EQ("MUSIC.VDB", windowText(mainControl(IdDatabaseLabel)));
    EXPECT_EQ("VORN: C:\\VORN\\MUSIC.VDB", windowText(MainWindow));
    EXPECT_EQ((std::vector<std::string>{"a.mid", "b.wav"}), rows());
    EXPECT_EQ("2 files loaded", status());
    EXPECT_TRUE(isVisible(mainControl(IdSave)));
    EXPECT_TRUE(isVisible(mainControl(IdSwap)));
    EXPECT_FALSE(isVisible(mainControl(IdPlay)));
  }
  {
    SCOPED_TRACE("cancel keeps the entries in memory");
    DialogScript script;
    script.expectOpen()
        .inspect([](const RunningDialog& d) {
          EXPECT_EQ("C:\\VORN\\MUSIC.VDB", d.text);  // The initial name.
        })
        .pressCancel();
    openDatabaseCommand();
    EXPECT_TRUE(script.finished()) << script.report();
    EXPECT_EQ("", databaseName);
    EXPECT_EQ("2 files loaded", status());
  }
  {
    SCOPED_TRACE("a name without .VDB is not read");
    DialogScript script;
    script.expectOpen().typeName("C:\\VORN\\NOTES.TXT").pressOk();
    openDatabaseCommand();
    EXPECT_TRUE(script.finished()) << script.report();
    EXPECT_EQ("", databaseName);
    EXPECT_EQ(2, entryCount);
  }
  {
    SCOPED_TRACE("a file without entries keeps the list, label and caption");
    kindFilter = KindWav;
    DialogScript script;
    script.expectOpen().typeName("C:\\VORN\\JUNK.VDB").pressOk();
    openDatabaseCommand();
    EXPECT_TRUE(script.finished()) << script.report();
    EXPECT_EQ(0, entryCount);
    EXPECT_EQ("Problems with loading?", status());
    EXPECT_EQ((std::vector<std::string>{"a.mid", "b.wav"}), rows());
    EXPECT_EQ("MUSIC.VDB", windowText(mainControl(IdDatabaseLabel)));
    EXPECT_EQ("VORN: C:\\VORN\\MUSIC.VDB", windowText(MainWindow));
    EXPECT_FALSE(isVisible(mainControl(IdSave)));
    EXPECT_FALSE(isVisible(mainControl(IdSwap)));
    EXPECT_EQ(KindAll, kindFilter);
    EXPECT_TRUE(isChecked(mainControl(IdAll)));
  }
}

// A file with more lines than the Database holds loads its first 16381 lines and says how many
// further lines it left out; past a bound the count stops and says "at least".
TEST_F(DatabaseFileTest, OpenCommandSaysWhatAFullDatabaseLeftOut) {
  const auto lines = [](int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) text += "c:\\x" + std::to_string(i) + ".mid\r\n";
    return text;
  };
  const std::string full = "\r\n" + lines(0, MaxEntries);
  struct Case {
    const char* name;
    std::string bytes;
    std::string status;
  };
  const Case cases[] = {
      {"exactly full", full, "16380 files loaded"},
      {"one line more and text without line end", full + "c:\\a.wav\r\nc:\\b",
       "16380 files loaded (database full: 1 more was left out)"},
      {"100,000 lines", "\r\n" + lines(0, 99999),
       "16380 files loaded (database full: 83619 more were left out)"},
      {"a long line after the last slot counts by the reading rules",
       full + std::string(600, 'q') + "\r\n",
       "16380 files loaded (database full: 3 more were left out)"},
      {"a file of 70 MB", full + std::string(70 << 20, '\n'),
       "16380 files loaded (database full: at least "},
      {"the count stops inside the first line past the slots",
       full + std::string(70 << 20, 'x') + "\r\n" + lines(0, 100),
       "16380 files loaded (database full: more lines may have been left out)"},
  };
  ASSERT_TRUE(start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeProgramFile("BIG.VDB", c.bytes);
    DialogScript script;
    script.expectOpen().typeName("C:\\VORN\\BIG.VDB").pressOk();
    openDatabaseCommand();
    EXPECT_TRUE(script.finished()) << script.report();
    EXPECT_EQ(MaxEntries, entryCount);
    if (c.status.back() == ' ') {  // The count past the bound depends on it: only the words.
      EXPECT_EQ(c.status, status().substr(0, c.status.size()));
      EXPECT_TRUE(status().ends_with(" more were left out)")) << status();
    } else {
      EXPECT_EQ(c.status, status());
    }
  }
}

TEST_F(DatabaseFileTest, FirstLineIsSlotZero) {
  writeProgramFile("HEAD.VDB", "zzz header\r\nc:\\b.wav\r\nc:\\a.wav\r\n");
  ASSERT_TRUE(start());
  openDatabaseFile("C:\\VORN\\HEAD.VDB");
  // Sorted with the entries: the smallest text ends in slot 0 and is not listed.
  EXPECT_EQ((std::vector<std::string>{"c:\\a.wav", "c:\\b.wav", "zzz header"}), slots());
  EXPECT_EQ((std::vector<std::string>{"b.wav", "zzz header"}), rows());
  saveDatabase("C:\\VORN\\HEAD.VDB");
  EXPECT_EQ("c:\\a.wav\r\nc:\\b.wav\r\nzzz header\r\n", readUnixFile(programFile("HEAD.VDB")));
}

TEST_F(DatabaseFileTest, SaveAsCommand) {
  ASSERT_TRUE(start());
  setEntries({"c:\\a.wav", "c:\\b.mid"});
  showWindow(mainControl(IdSave), SW_SHOW);
  {
    SCOPED_TRACE("a new name");
    DialogScript script;
    script.expectSaveAs().typeName("C:\\VORN\\new.vdb").pressOk();
    saveDatabaseAsCommand();
    EXPECT_TRUE(script.finished()) << script.report();
    ASSERT_FALSE(script.recorded().empty());
    EXPECT_EQ("Save Database As", script.recorded()[0].title);
    EXPECT_EQ("C:\\VORN\\NEW.VDB", databaseName);
    EXPECT_EQ("VORN: C:\\VORN\\NEW.VDB", windowText(MainWindow));
    EXPECT_EQ("NEW.VDB", windowText(mainControl(IdDatabaseLabel)));
    EXPECT_EQ("\r\nc:\\a.wav\r\nc:\\b.mid\r\n",
              readUnixFile(programFile("new.vdb")) + readUnixFile(programFile("NEW.VDB")));
  }
  {
    SCOPED_TRACE("cancel");
    DialogScript script;
    script.expectSaveAs().pressCancel();
    saveDatabaseAsCommand();
    EXPECT_TRUE(script.finished()) << script.report();
    EXPECT_EQ("", databaseName);
    EXPECT_EQ("VORN: C:\\VORN\\NEW.VDB", windowText(MainWindow));
  }
}

TEST_F(DatabaseFileTest, FailedSaveKeepsTheOldFile) {
  ASSERT_TRUE(start());
  // The target is a folder: the replace fails, the box shows, the folder and label stay.
  ASSERT_TRUE(dosMakeDirectory("C:\\VORN\\DIR.VDB").isOk());
  setEntries({"c:\\a.wav"});
  setWindowText(mainControl(IdDatabaseLabel), "OLD.VDB");
  DialogScript script;
  script.expectMessageBox().press(IDOK);
  saveDatabase("C:\\VORN\\DIR.VDB");
  EXPECT_TRUE(script.finished()) << script.report();
  ASSERT_EQ(1u, script.recorded().size());
  EXPECT_EQ(SaveError, script.recorded()[0].text);
  EXPECT_EQ("VORN: Error", script.recorded()[0].title);
  EXPECT_EQ("OLD.VDB", windowText(mainControl(IdDatabaseLabel)));
  EXPECT_TRUE(fileExists("C:\\VORN\\DIR.VDB", FA_DIRECTORY));
  EXPECT_EQ(1, entryCount);
}

}  // namespace
