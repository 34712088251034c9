#include "database/database_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> readLines(std::string_view bytes, size_t pieceSize = 0) {
  std::vector<std::string> slots(DatabaseLineReader::MaxLines);
  DatabaseLineReader reader(&slots);
  if (pieceSize == 0) {
    reader.feed(bytes);
  } else {
    for (size_t i = 0; i < bytes.size(); i += pieceSize) reader.feed(bytes.substr(i, pieceSize));
  }
  slots.resize(reader.lineCount());
  return slots;
}

TEST(DatabaseLineReader, ReadingRules) {
  const std::string a261(261, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"one empty line", "\r\n", {""}},
      {"CR LF lines", "\r\nc:\\a.wav\r\nc:\\b.mid\r\n", {"", "c:\\a.wav", "c:\\b.mid"}},
      {"LF only", "x\ny\n", {"x", "y"}},
      {"last line without line end ignored", "x\r\ny", {"x"}},
      {"only line without line end", "abc", {}},
      {"other CRs stay", "a\rb\r\n\r\r\n", {"a\rb", "\r"}},
      {"only CRs", std::string(500, '\r'), {}},
      {"ctrl-z after the last line end ignored", "a\r\n\x1a", {"a"}},
      {"ctrl-z inside a line stays",
       "a\x1a"
       "b\r\n",
       {"a\x1a"
        "b"}},
      {"NUL bytes stay", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"261 bytes fit", a261 + "\r\n", {a261}},
      {"262 bytes are cut", a261 + "b\r\n", {a261, "b"}},
      {"cut before a lone CR", a261 + "\rb\n", {a261, "\rb"}},
      {"cut line needs a later line feed", "x\n" + a261 + "b", {"x"}},
      {"long line in pieces",
       std::string(600, 'z') + "\n",
       {std::string(261, 'z'), std::string(261, 'z'), std::string(78, 'z')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lines, readLines(c.bytes));
    EXPECT_EQ(c.lines, readLines(c.bytes, 1));
    EXPECT_EQ(c.lines, readLines(c.bytes, 7));
  }
}

TEST(DatabaseLineReader, KeepsAtMost16381Lines) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "c:\\f" + std::to_string(i) + ".wav\r\n";
  const std::vector<std::string> lines = readLines(text, 65536);
  ASSERT_EQ(16381u, lines.size());
  std::vector<std::string> slots(DatabaseLineReader::MaxLines);
  DatabaseLineReader reader(&slots);
  reader.feed(text);
  EXPECT_EQ(100000u - 16381u, reader.linesLeftOut());
  EXPECT_EQ("c:\\f0.wav", lines.front());
  EXPECT_EQ("c:\\f16380.wav", lines.back());
}

TEST(DatabaseLineReader, LongLinesAtTheLimit) {
  // 16381 cut lines, the last of which is committed only by a line feed far behind it.
  std::string text(DatabaseLineReader::MaxLines * DatabaseLineReader::MaxLineLength + 5000, 'q');
  EXPECT_EQ(0u, readLines(text, 4096).size());
  text += "\n";
  EXPECT_EQ(DatabaseLineReader::MaxLines, readLines(text, 4096).size());
  // The 5000 bytes after the last cut line are twenty more lines, counted but not kept.
  std::vector<std::string> slots(DatabaseLineReader::MaxLines);
  DatabaseLineReader reader(&slots);
  reader.feed(text);
  EXPECT_EQ((5000u + DatabaseLineReader::MaxLineLength - 1) / DatabaseLineReader::MaxLineLength,
            reader.linesLeftOut());
}

// The lines past the limit are counted by a fast path that stores nothing; it must count what
// the storing reader would have kept with room enough, also for long lines, lone CRs and lines
// cut at the limit, in pieces of any size.
TEST(DatabaseLineReader, CountsTheLinesLeftOutLikeTheStoringReader) {
  std::mt19937 random(31);
  const char alphabet[] = {'a', 'b', '\r', '\n'};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    const int parts = static_cast<int>(random() % 40);
    for (int p = 0; p < parts; ++p) {
      // Runs of a letter up to three line lengths long, often just around a whole number of
      // lines, with CRs and LFs between them.
      const size_t around = DatabaseLineReader::MaxLineLength * (random() % 4) + random() % 3;
      text.append(random() % 2 == 0 ? random() % 800 : std::max<size_t>(around, 1) - 1, 'x');
      text.push_back(alphabet[random() % 4]);
      if (random() % 3 == 0) text += "\r\n";
    }
    std::vector<std::string> roomy(1000);
    DatabaseLineReader all(&roomy, roomy.size());
    all.feed(text);
    ASSERT_EQ(0u, all.linesLeftOut());
    const size_t total = all.lineCount();
    for (const size_t limit : {size_t{1}, size_t{3}, total / 2 + 1, total}) {
      for (const size_t piece : {size_t{1}, size_t{5}, size_t{262}, text.size() + 1}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit << ", pieces of " << piece);
        std::vector<std::string> slots(limit);
        DatabaseLineReader reader(&slots, limit);
        for (size_t i = 0; i < text.size(); i += piece) reader.feed(text.substr(i, piece));
        const size_t kept = std::min(total, limit);
        EXPECT_EQ(kept, reader.lineCount());
        EXPECT_EQ(total - kept, reader.linesLeftOut());
        EXPECT_EQ(total >= limit, reader.full());
        for (size_t k = 0; k < kept; ++k) EXPECT_EQ(roomy[k], slots[k]) << "line " << k;
      }
    }
  }
}

}  // namespace
