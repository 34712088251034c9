#include "database_commands/database_sort.h"

#include <gtest/gtest.h>

#include "database/database.h"
#include "database_commands/database_file_commands.h"
#include "shell/command_testing.h"
#include "shell/status_line.h"

namespace {

TEST(SortStatusTexts, ProgressAtEvery25thStep) {
  EXPECT_EQ((std::vector<std::string>{"Sorting file-list", "Sorting file-list... (0 / 1)", ""}),
            sortStatusTexts(1));
  EXPECT_EQ((std::vector<std::string>{"Sorting file-list", "Sorting file-list... (0 / 26)",
                                      "Sorting file-list... (25 / 26)", ""}),
            sortStatusTexts(26));
  const std::vector<std::string> full = sortStatusTexts(1200);
  EXPECT_EQ(1u + 49u + 1u, full.size());  // i = 0, 25, ..., 1200.
  EXPECT_EQ("Sorting file-list... (50 / 1200)", full[3]);
  EXPECT_EQ("Sorting file-list... (1200 / 1200)", full[49]);
}

class SortTest : public CommandTest {};

TEST_F(SortTest, LowerCasesAndSortsSlotsZeroToN) {
  ASSERT_TRUE(start());
  struct Case {
    const char* name;
    std::vector<std::string> slots;  // Slot 0 first.
    std::vector<std::string> sorted;
  };
  const Case cases[] = {
      {"one entry", {"", "C:\\A.WAV"}, {"", "c:\\a.wav"}},
      {"capitalisation only",
       {"", "c:\\X.wav", "c:\\b.wav", "C:\\x.WAV"},
       {"", "c:\\b.wav", "c:\\x.wav", "c:\\x.wav"}},
      {"slot 0 with text takes the smallest", {"zzz", "c:\\b", "c:\\a"}, {"c:\\a", "c:\\b", "zzz"}},
      {"directories before longer names",
       {"", "c:\\ab.wav", "c:\\a\\z.wav"},
       {"", "c:\\a\\z.wav", "c:\\ab.wav"}},
      {"high bytes", {"", "c:\\\xC4.wav", "c:\\z.wav"}, {"", "c:\\z.wav", "c:\\\xE4.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t k = 0; k < c.slots.size(); ++k) Database[k] = c.slots[k];
    entryCount = static_cast<int32_t>(c.slots.size()) - 1;
    sortDatabase();
    EXPECT_EQ(c.sorted,
              std::vector<std::string>(Database.begin(), Database.begin() + entryCount + 1));
    EXPECT_EQ("", windowText(mainControl(IdStatusLine)));
    EXPECT_EQ(Cursor::Arrow, currentCursor());
  }
}

TEST_F(SortTest, StatusTextsOfALoad) {
  std::string file = "\r\n";
  for (int i = 26; i >= 1; --i) file += "c:\\f" + std::to_string(100 + i) + ".wav\r\n";
  writeProgramFile("T.VDB", file);
  ASSERT_TRUE(start());
  std::vector<std::string> texts;
  setStatusObserverForTesting([&](std::string_view t) { texts.emplace_back(t); });
  openDatabaseFile("C:\\VORN\\T.VDB");
  setStatusObserverForTesting(nullptr);
  std::vector<std::string> want = sortStatusTexts(26);
  want.push_back("Sorting file-mask");
  want.push_back("26 files available");
  EXPECT_EQ(want, texts);
  EXPECT_EQ("c:\\f101.wav", Database[1]);
}

}  // namespace
