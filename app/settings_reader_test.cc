#include "app/settings_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SettingsValues readAll(std::string_view bytes) {
  SettingsReader reader;
  reader.feed(bytes);
  reader.finish();
  return reader.values();
}

TEST(SettingsReader, KeyMatching) {
  struct Case {
    const char* name;
    const char* text;
    bool namesOnly;
    const char* database;
    int32_t diaX;
  };
  const Case cases[] = {
      {"defaults", "", true, "", -1},
      {"zero selects full paths", "ShowFullPath=0\r\n", false, "", -1},
      {"minus one selects names", "ShowFullPath=-1\r\n", true, "", -1},
      {"one selects names", "ShowFullPath=1\r\n", true, "", -1},
      {"seven selects names", "ShowFullPath=7\r\n", true, "", -1},
      {"letters read as zero", "ShowFullPath=abc\r\n", false, "", -1},
      {"case and blanks", "   SHOWFULLPATH  =   0   \r\n  DiaXPos = 12 \r\n", false, "", 12},
      {"section and comments not read", "[Misc]\r\n; DiaXPos\r\nDiaXPos=5\r\n", true, "", 5},
      {"key anywhere", "; x DiaXPos=7\r\n", true, "", -1},
      {"last value wins", "DiaXPos=1\r\nDiaXPos=2\r\n", true, "", 2},
      {"line without equals skipped", "DiaXPos 3\r\nDiaXPos=4", true, "", 4},
      {"database lower-cased", "Database=C:\\VORN\\A.VDB\r\n", true, "c:\\vorn\\a.vdb", -1},
      {"empty database", "Database=\r\n", true, "", -1},
      {"LF only", "ShowFullPath=0\nDiaXPos=9\n", false, "", 9},
      {"last line without line end", "DiaXPos=8", true, "", 8},
      {"ctrl-z at the end is no text", "Database=a.vdb\x1a", true, "a.vdb", -1},
      {"ctrl-z inside is text", "Database=a\x1a.vdb\r\n", true, "a\x1a.vdb", -1},
      {"fraction truncated", "DiaXPos=12.9\r\n", true, "", 12},
      {"negative fraction toward zero", "DiaXPos=-12.9\r\n", true, "", -12},
      {"number prefix", "DiaXPos=15px\r\n", true, "", 15},
      {"beyond 32 bits is not set", "DiaXPos=5\r\nDiaXPos=99999999999\r\n", true, "", -1},
      {"far out of range is not set", "DiaXPos=1e400\r\n", true, "", -1},
      {"largest that fits", "DiaXPos=2147483647\r\n", true, "", 2147483647},
      {"key with inner blank is another key", "Dia XPos=3\r\n", true, "", -1},
      {"0xC0 letters lowered", "Database=\xC4.VDB\r\n", true, "\xE4.vdb", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SettingsValues v = readAll(c.text);
    EXPECT_EQ(c.namesOnly, v.showNamesOnly);
    EXPECT_EQ(c.database, v.database);
    EXPECT_EQ(c.diaX, v.diaXPos);
  }
}

TEST(SettingsReader, AllPositionKeys) {
  const SettingsValues v = readAll("DiaXPos=1\r\nDiaYPos=2\r\nWinXPos=3\r\nWinYPos=-4\r\n");
  EXPECT_EQ(1, v.diaXPos);
  EXPECT_EQ(2, v.diaYPos);
  EXPECT_EQ(3, v.winXPos);
  EXPECT_EQ(-4, v.winYPos);
}

TEST(SettingsReader, PiecesGiveTheSameValues) {
  const std::string text = "ShowFullPath=0\r\nDatabase=C:\\X.VDB\r\nWinYPos=44\r\n\x1a";
  SettingsReader reader;
  for (char c : text) reader.feed(std::string_view(&c, 1));
  reader.finish();
  EXPECT_FALSE(reader.values().showNamesOnly);
  EXPECT_EQ("c:\\x.vdb", reader.values().database);
  EXPECT_EQ(44, reader.values().winYPos);
}

TEST(SettingsReader, BadInputReadsWhatItCan) {
  std::string huge(3 * SettingsReader::MaxLineLength, 'x');  // One line, no line end.
  EXPECT_EQ(-1, readAll(huge).diaXPos);
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>(i * 37));
  binary += "\nDiaXPos=3\n";
  EXPECT_EQ(3, readAll(binary).diaXPos);
  std::string onlyCr(1000, '\r');
  EXPECT_TRUE(readAll(onlyCr).showNamesOnly);
  std::string twice;
  for (int i = 0; i < 2; ++i)
    twice += "ShowFullPath=0\r\nDiaXPos=" + std::to_string(10 + i) + "\r\n";
  EXPECT_EQ(11, readAll(twice).diaXPos);
}

}  // namespace
