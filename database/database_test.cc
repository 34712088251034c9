#include "database/database.h"

#include <gtest/gtest.h>

namespace {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { createDatabase(); }
};

TEST_F(DatabaseTest, StartsEmptyWithAllSlots) {
  EXPECT_EQ(static_cast<size_t>(SlotCount), Database.size());
  EXPECT_EQ(static_cast<size_t>(SlotCount), VisibleList.size());
  EXPECT_EQ(0, entryCount);
  EXPECT_EQ(0, visibleCount);
  EXPECT_EQ(KindAll, kindFilter);
  EXPECT_TRUE(showNamesOnly);
  EXPECT_TRUE(databaseName.empty());
  EXPECT_TRUE(Database[0].empty());
}

TEST_F(DatabaseTest, AppendLowerCasesAndStopsWhenFull) {
  append("C:\\SOUNDS\\TADA.WAV");
  EXPECT_EQ(1, entryCount);
  EXPECT_EQ("c:\\sounds\\tada.wav", Database[1]);
  for (int i = 2; i <= MaxEntries + 5; ++i) append("c:\\f" + std::to_string(i) + ".bmp");
  EXPECT_EQ(MaxEntries, entryCount);
  EXPECT_EQ("c:\\f16380.bmp", Database[MaxEntries]) << "the first 16380 are kept in order";
  EXPECT_EQ(static_cast<size_t>(SlotCount), Database.size()) << "the table never grows";
}

TEST_F(DatabaseTest, ClearKeepsSlotZero) {
  Database[0] = "first line";
  append("c:\\a.wav");
  clearEntries();
  EXPECT_EQ(0, entryCount);
  EXPECT_EQ("first line", Database[0]);
}

TEST_F(DatabaseTest, RemoveAtMovesLaterEntriesDown) {
  for (const char* p : {"c:\\a.wav", "c:\\b.wav", "c:\\c.wav", "c:\\d.wav"}) append(p);
  removeAt(1);
  EXPECT_EQ(3, entryCount);
  EXPECT_EQ("c:\\b.wav", Database[1]);
  EXPECT_EQ("c:\\d.wav", Database[3]);
  // Long entries move by reference: the text that was in slot 3 is now slot 2's, not a copy.
  std::string longPath = "c:\\a\\rather\\long\\folder\\name\\for\\the\\entry.wav";
  Database[3] = longPath;
  const char* buffer = Database[3].data();
  removeAt(2);
  EXPECT_EQ(buffer, Database[2].data());
  removeAt(entryCount);  // The last entry only lowers the count.
  EXPECT_EQ(1, entryCount);
  EXPECT_EQ("c:\\b.wav", Database[1]);
  removeAt(0);  // Out of range: nothing happens.
  removeAt(5);
  EXPECT_EQ(1, entryCount);
}

TEST_F(DatabaseTest, PathOfRow) {
  VisibleList[1] = "c:\\x.wav";
  VisibleList[2] = "c:\\y.mid";
  visibleCount = 2;
  EXPECT_EQ("c:\\x.wav", pathOfRow(0));
  EXPECT_EQ("c:\\y.mid", pathOfRow(1));
  EXPECT_EQ("", pathOfRow(-1));
  EXPECT_EQ("", pathOfRow(SlotCount));
}

TEST(CaseRules, FoldEveryByte) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string text(1, static_cast<char>(b));
    int lower = (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE) ? b + 0x20 : b;
    int upper = (b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE) ? b - 0x20 : b;
    EXPECT_EQ(lower, static_cast<unsigned char>(foldLower(text)[0]));
    EXPECT_EQ(upper, static_cast<unsigned char>(foldUpper(text)[0]));
  }
  // The rule's edges: 0xD7 folds like its neighbours, 0xDF and 0xFF stay.
  EXPECT_EQ("\xF7\xDF\xFF", foldLower("\xD7\xDF\xFF"));
  EXPECT_EQ("\xD7\xDF\xFF", foldUpper("\xF7\xDF\xFF"));
}

TEST(PathParts, FileNamePartAndLastFour) {
  struct Case {
    const char* text;
    const char* name;
    const char* four;
  };
  const Case cases[] = {
      {"c:\\sounds\\ding.wav", "ding.wav", ".wav"},
      {"ding.wav", "ding.wav", ".wav"},
      {"c:\\dir\\", "", "dir\\"},
      {"abc", "abc", "abc"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.name, fileNamePart(c.text));
    EXPECT_EQ(c.four, lastFour(c.text));
  }
}

TEST(Kinds, TestTheLastFourCharacters) {
  struct Case {
    const char* entry;
    bool wav, mid, avi, picture;
  };
  const Case cases[] = {
      {"c:\\a.wav", true, false, false, false},
      {"c:\\a.mid", false, true, false, false},
      {"c:\\a.avi", false, false, true, false},
      {"c:\\a.bmp", false, false, false, true},
      {"c:\\a.wmf", false, false, false, true},
      {"c:\\a.WAV", false, false, false, false},  // Byte comparison: entries are lower case.
      {"c:\\a.jpeg", false, false, false, false},
      // The picture test looks for the tail anywhere in the list, so spans across two
      // extensions count too; the program has always done so.
      {"c:\\x.bmp.di", false, false, false, true},
      {"bmp", false, false, false, true},
      {"", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(c.wav, isWavEntry(c.entry));
    EXPECT_EQ(c.mid, isMidEntry(c.entry));
    EXPECT_EQ(c.avi, isAviEntry(c.entry));
    EXPECT_EQ(c.picture, isPictureEntry(c.entry));
  }
}

}  // namespace
