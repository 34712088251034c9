#include "platform/dos/dos_path.h"

#include <gtest/gtest.h>

#include "platform/dos/dos_file.h"

namespace {

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override { setCurrentDosDirectory("C:\\VORN"); }
  void TearDown() override { setCurrentDosDirectory("C:\\VORN"); }
};

TEST_F(DosPathTest, ParsesAgainstTheCurrentDirectory) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;  // Empty: "path not found".
  };
  const std::string longName(250, 'x');
  const Case cases[] = {
      {"absolute", "D:\\MUSIC\\A.WAV", "D:\\MUSIC\\A.WAV"},
      {"forward slashes", "d:/music/a.wav", "D:\\music\\a.wav"},
      {"relative to the program directory", "VORN.INI", "C:\\VORN\\VORN.INI"},
      {"rooted without drive", "\\WINDOWS", "C:\\WINDOWS"},
      {"drive-relative on the current drive", "C:KILLDBL.BAT", "C:\\VORN\\KILLDBL.BAT"},
      {"drive-relative elsewhere starts at the root", "D:X", "D:\\X"},
      {"dot and dot-dot", "C:\\A\\.\\B\\..\\C", "C:\\A\\C"},
      {"dot-dot at the root stays", "C:\\..\\..\\X", "C:\\X"},
      {"doubled separators", "C:\\\\A\\\\B\\", "C:\\A\\B"},
      {"drive root", "E:\\", "E:\\"},
      {"empty", "", ""},
      {"bad drive letter", "1:\\X", ""},
      // The letters' ends, and the characters just outside them.
      {"drive A", "A:\\X", "A:\\X"},
      {"drive a", "a:\\X", "A:\\X"},
      {"drive Z", "Z:\\X", "Z:\\X"},
      {"drive z", "z:\\X", "Z:\\X"},
      {"before A", "@:\\X", ""},
      {"after Z", "[:\\X", ""},
      {"before a", "`:\\X", ""},
      {"after z", "{:\\X", ""},
      {"259 characters is the limit", "C:\\" + longName + "\\" + std::string(5, 'y'),
       "C:\\" + longName + "\\" + std::string(5, 'y')},
      {"260 characters is too long", "C:\\" + longName + "\\" + std::string(6, 'y'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosPath path;
    Status s = parseDosPath(c.input, &path);
    if (c.want.empty()) {
      EXPECT_FALSE(s);
      EXPECT_EQ(DOS_PATH_NOT_FOUND, s.dosError());
    } else {
      ASSERT_TRUE(s) << s.message();
      EXPECT_EQ(c.want, formatDosPath(path));
    }
  }
}

// Against a folder of the caller's (a file dialog's) rather than the current directory.
TEST(DosPathFrom, ParsesAgainstTheGivenFolder) {
  const DosPath current{2, {"VORN", "DATA"}};  // C:\VORN\DATA
  struct Case {
    const char* name;
    std::string input;
    std::string want;  // Empty: "path not found".
  };
  const Case cases[] = {
      {"empty is the folder itself", "", "C:\\VORN\\DATA"},
      {"relative", "..\\X.VDB", "C:\\VORN\\X.VDB"},
      {"rooted", "/WINDOWS", "C:\\WINDOWS"},
      {"its own drive, relative", "c:SUB", "C:\\VORN\\DATA\\SUB"},
      {"another drive starts at the root", "D:SUB", "D:\\SUB"},
      {"a drive alone", "E:", "E:\\"},
      {"dot-dot at the root stays", "\\..\\..", "C:\\"},
      {"bad drive letter", "?:X", ""},
      {"too long", "\\" + std::string(257, 'x'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosPath path;
    Status s = parseDosPathFrom(current, c.input, &path);
    if (c.want.empty()) {
      EXPECT_EQ(DOS_PATH_NOT_FOUND, s.dosError());
    } else {
      ASSERT_TRUE(s) << s.message();
      EXPECT_EQ(c.want, formatDosPath(path));
    }
  }
}

TEST_F(DosPathTest, CurrentDirectoryChanges) {
  setCurrentDosDirectory("d:\\data\\");
  EXPECT_EQ("D:\\data", currentDosDirectory());
  DosPath path;
  ASSERT_TRUE(parseDosPath("..\\x.vdb", &path));
  EXPECT_EQ("D:\\x.vdb", formatDosPath(path));
  setCurrentDosDirectory("");  // A bad path leaves the current directory alone.
  EXPECT_EQ("D:\\data", currentDosDirectory());
}

TEST(DosWildcard, MatchesWithDosSemantics) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", ".hidden", true},
      {"*.WAV", "tada.wav", true},
      {"*.WAV", "tada.wave", false},
      {"*.wav", "wav", false},
      {"T?DA.*", "tada.wav", true},
      {"T?DA.*", "tda.wav", false},
      {"README.*", "README", true},
      {"README.*", "README.TXT", true},
      {"A*B*C", "aXXbYYc", true},
      {"A*B*C", "aXXbYY", false},
      {"\xC4*", "\xE4rger", true},
      {"?", "", false},
      {"X", "x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(c.match, matchesDosWildcard(c.name, c.pattern));
  }
}

}  // namespace
