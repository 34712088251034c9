#include "platform/base/text_case.h"

#include <gtest/gtest.h>

namespace {

// The two rules part on the accented capitals of Windows-1252: the file services fold them,
// ASCII does not (a class name or a media command never holds them).
TEST(TextCase, AsciiAndFileServiceRules) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view ascii;
    std::string_view folded;
  };
  const Case cases[] = {
      {"letters", "MixedCase", "mixedcase", "mixedcase"},
      {"digits and signs stay", "A1_B-2.WAV", "a1_b-2.wav", "a1_b-2.wav"},
      {"accented capitals", "CAF\xC9", "caf\xC9", "caf\xE9"},
      {"sharp s stays; the rule folds the whole range, multiplication sign too", "\xDF\xD7",
       "\xDF\xD7", "\xDF\xF7"},
      {"bytes above 0xDE stay", "\xE9\xFF", "\xE9\xFF", "\xE9\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ascii, asciiLowerText(c.text));
    EXPECT_EQ(c.folded, foldLowerText(c.text));
    EXPECT_TRUE(equalsAsciiNoCase(c.text, c.ascii));
    EXPECT_TRUE(equalsFolded(c.text, c.folded));
  }
  EXPECT_FALSE(equalsAsciiNoCase("abc", "abd"));
  EXPECT_FALSE(equalsAsciiNoCase("abc", "ab"));
  EXPECT_EQ('M', asciiUpper('m'));
  EXPECT_EQ('\xE9', asciiUpper('\xE9'));
}

// The file-service rule, which is also the program's (foldLower, foldUpper), byte by byte.
TEST(TextCase, FoldEveryByte) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    int lower = (b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE) ? b + 0x20 : b;
    int upper = (b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE) ? b - 0x20 : b;
    EXPECT_EQ(lower, static_cast<unsigned char>(foldLowerByte(c)));
    EXPECT_EQ(upper, static_cast<unsigned char>(foldUpperByte(c)));
  }
  // The rule's edges: 0xD7 folds like its neighbours, 0xDF and 0xFF stay.
  EXPECT_EQ("\xF7\xDF\xFF", foldLowerText("\xD7\xDF\xFF"));
  EXPECT_EQ("\xD7\xDF\xFF", foldUpperText("\xF7\xDF\xFF"));
}

}  // namespace
