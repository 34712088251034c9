#include "database/database.h"

#include <gtest/gtest.h>

#include "database/media_kinds.h"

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
  EXPECT_EQ(5, entriesLeftOut.count) << "the paths beyond the table are counted";
  EXPECT_EQ(" (database full: 5 more were left out)", databaseFullNote());
  entriesLeftOut = {1, false};
  EXPECT_EQ(" (database full: 1 more was left out)", databaseFullNote());
  entriesLeftOut = {1, true};
  EXPECT_EQ(" (database full: at least 1 more were left out)", databaseFullNote());
  entriesLeftOut = {0, true};
  EXPECT_EQ(" (database full: more lines may have been left out)", databaseFullNote())
      << "a count that stopped before its first line still says so";
  clearEntries();
  EXPECT_EQ(0, entriesLeftOut.count);
  EXPECT_EQ("", databaseFullNote());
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

}  // namespace
