#include "database/case_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

}  // namespace
