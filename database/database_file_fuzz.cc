// Fuzz target for the database file's reading rules: any bytes, fed whole or in two pieces,
// give the same bounded lines, and a reader with few slots counts the lines it leaves out as
// the full reader reads them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "database/database_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> whole(DatabaseLineReader::MaxLines);
  DatabaseLineReader a(&whole);
  a.feed(bytes);

  std::vector<std::string> split(DatabaseLineReader::MaxLines);
  DatabaseLineReader b(&split);
  const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  b.feed(bytes.substr(0, cut));
  b.feed(bytes.substr(cut));

  if (a.lineCount() != b.lineCount() || a.lineCount() > DatabaseLineReader::MaxLines) std::abort();
  for (size_t i = 0; i < a.lineCount(); ++i) {
    if (whole[i] != split[i] || whole[i].size() > DatabaseLineReader::MaxLineLength) std::abort();
  }
  // A few slots: the rest is counted by the fast path, which must agree with the full reader.
  const size_t few = size == 0 ? 1 : 1 + data[size - 1] % 8;
  std::vector<std::string> small(few);
  DatabaseLineReader c(&small, few);
  c.feed(bytes.substr(0, cut));
  c.feed(bytes.substr(cut));
  const size_t kept = a.lineCount() < few ? a.lineCount() : few;
  if (a.lineCount() < DatabaseLineReader::MaxLines &&
      (c.lineCount() != kept || c.linesLeftOut() != a.lineCount() - kept)) {
    std::abort();
  }
  return 0;
}
