// The helper's command line: what the program writes reads back the same, and the helper
// refuses every line that is not exactly one of its forms.
#include "platform/pictures/helper_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::optional<HelperRequest> parse(const std::vector<std::string>& words) {
  const std::vector<std::string_view> views(words.begin(), words.end());
  return parseHelperCommandLine(views);
}

MetafileStart someStart() {
  MetafileStart start;
  start.mapping = {MM_ANISOTROPIC, {-5, 7}, {900, -600}, {3, 4}, {450, 300}};
  start.penNull = true;
  start.penColour = 0x123456;
  start.brushColour = 0xFFFFFF;
  start.textColour = 0xFF0000;
  start.backgroundColour = 0x00FF00;
  start.backgroundOpaque = false;
  return start;
}

MetafileCanvas someCanvas() {
  MetafileCanvas canvas;
  canvas.width = 450;
  canvas.height = 300;
  canvas.alpha = true;
  canvas.origin = {-20, 30};
  canvas.clip = {{0, 0, 200, 300}, {250, 10, 450, 290}};
  return canvas;
}

TEST(HelperCommandLine, RequestsReadBackAsWritten) {
  const ShowRule rule{1004, 748, 964, 708};
  const auto decode = parse(decodeCommandLine("Picture One.JPG", rule));
  ASSERT_TRUE(decode.has_value());
  EXPECT_EQ(HelperRequest::Kind::Decode, decode->kind);
  EXPECT_EQ("Picture One.JPG", decode->fileName);
  EXPECT_EQ(rule.largeWidth, decode->rule.largeWidth);
  EXPECT_EQ(rule.shownHeight, decode->rule.shownHeight);

  const MetafileStart start = someStart();
  const auto play = parse(playCommandLine(start, someCanvas()));
  ASSERT_TRUE(play.has_value());
  EXPECT_EQ(HelperRequest::Kind::Play, play->kind);
  EXPECT_EQ(someCanvas(), play->canvas);
  const LogicalMapping& m = play->start.mapping;
  EXPECT_EQ(start.mapping.mapMode, m.mapMode);
  EXPECT_EQ(start.mapping.windowOrg, m.windowOrg);
  EXPECT_EQ(start.mapping.windowExt, m.windowExt);
  EXPECT_EQ(start.mapping.viewportOrg, m.viewportOrg);
  EXPECT_EQ(start.mapping.viewportExt, m.viewportExt);
  EXPECT_EQ(start.penNull, play->start.penNull);
  EXPECT_EQ(start.penColour, play->start.penColour);
  EXPECT_EQ(start.brushNull, play->start.brushNull);
  EXPECT_EQ(start.textColour, play->start.textColour);
  EXPECT_EQ(start.backgroundColour, play->start.backgroundColour);
  EXPECT_EQ(start.backgroundOpaque, play->start.backgroundOpaque);
}

TEST(HelperCommandLine, MalformedLinesAreRefused) {
  const std::vector<std::string> play = playCommandLine(someStart(), someCanvas());
  // Word positions in a play line: 1 width, 7 mapping mode, 16 pen-null, 17 pen colour,
  // 23 the count of clip rectangles.
  auto with = [&](size_t at, const std::string& word) {
    std::vector<std::string> words = play;
    words[at] = word;
    return words;
  };
  struct Case {
    const char* name;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"unknown kind", {"show", "a.bmp", "0", "0", "0", "0"}},
      {"decode without the rule", {"decode", "a.bmp"}},
      {"decode with a word too many", {"decode", "a.bmp", "0", "0", "0", "0", "0"}},
      {"decode with a negative size", {"decode", "a.bmp", "-1", "0", "0", "0"}},
      {"a number with trailing text", with(1, "450px")},
      {"an empty number", with(1, "")},
      {"a canvas too wide", with(1, "30001")},
      {"an empty canvas", with(1, "0")},
      {"mapping mode 9", with(7, "9")},
      {"a flag of 2", with(16, "2")},
      {"a colour beyond 24 bits", with(17, "16777216")},
      {"more clip rectangles than given", with(23, "3")},
      {"fewer clip rectangles than given", with(23, "1")},
      {"too many clip rectangles", with(23, std::to_string(MaxCanvasClipRects + 1))},
      {"a number beyond 32 bits", with(5, "4294967296")},
      {"probe without words", {"probe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse(c.words).has_value());
  }
}

}  // namespace
