#include "database/media_kinds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The text of a file of the source tree with every run of white space made one blank, and the
// manual's zero-width escape (\&) taken out.
std::string sourceText(const std::string& relative) {
  const char* root = std::getenv("VORN_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/" + relative);
  std::ostringstream raw;
  raw << in.rdbuf();
  std::string text;
  for (char c : raw.str()) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      if (!text.empty() && text.back() != ' ') text.push_back(' ');
    } else {
      text.push_back(c);
    }
  }
  for (size_t at; (at = text.find("\\&")) != std::string::npos;) text.erase(at, 2);
  return text;
}

// What the documents tell the user of the extensions is the table.
TEST(Kinds, TheDocumentsListTheExtensionsOfTheTable) {
  const std::vector<std::string_view> list = eachMediaExtension();
  ASSERT_EQ(12u, list.size());
  EXPECT_EQ(".wav", list.front());
  EXPECT_EQ(".wmf", list.back());
  std::string joined;
  for (std::string_view e : list) joined += std::string(joined.empty() ? "" : ", ") += e;
  for (const char* document : {"README.md", "resources/vorn.1"}) {
    SCOPED_TRACE(document);
    const std::string text = sourceText(document);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(std::string::npos, text.find("(" + joined + ")")) << "(" << joined << ")";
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
    EXPECT_EQ(c.wav, entryIsOfKind(c.entry, KindWav));
    EXPECT_EQ(c.mid, entryIsOfKind(c.entry, KindMid));
    EXPECT_EQ(c.avi, entryIsOfKind(c.entry, KindAvi));
    EXPECT_EQ(c.picture, entryIsOfKind(c.entry, KindPics));
    EXPECT_TRUE(entryIsOfKind(c.entry, KindAll));
  }
}

// The names the duplicate lists may delete: a dot and one of the twelve extensions, in any case;
// the scan's looser rule (the last three letters anywhere in the list) collects others too.
TEST(Kinds, MediaExtensionsOfNames) {
  std::string together;
  for (const std::string_view e : eachMediaExtension()) together += e;
  EXPECT_EQ(allMediaExtensions(), together);
  struct Case {
    const char* name;
    bool media;
  };
  const Case cases[] = {
      {"ding.wav", true}, {"DING.WAV", true}, {"a.b.jpg", true}, {".wmf", true},
      {"w", false},       {"wav", false},     {"a.wave", false}, {"a.wav.bak", false},
      {"a.", false},      {"a.av", false},    {"", false},       {"a.tga ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.media, hasMediaExtension(c.name));
  }
}

}  // namespace
