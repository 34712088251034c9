// The database file's reader and writer.
#include "database/database_file.h"

#include <string>

#include "database/database.h"
#include "database/database_lines.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/text_file.h"

namespace {

constexpr size_t ChunkSize = 65536;  // Writes go out in blocks of about this size.

// The most bytes a database file can fill its slots with: every line at its longest, ended by
// CR LF. Bytes beyond it could only be lines the reader drops.
constexpr size_t DatabaseFileLimit =
    DatabaseLineReader::MaxLines * (DatabaseLineReader::MaxLineLength + 2);

// Reads the whole file by the reading rules into the Database; the number of lines read, or a
// failure (also for a file that is no regular file: a device or FIFO is never read).
Status readDatabaseLines(std::string_view path, size_t* lines) {
  std::string bytes;
  Status s = dosReadTextFile(path, DatabaseFileLimit, &bytes);
  if (!s) return s;
  DatabaseLineReader reader(&Database);
  reader.feed(bytes);
  *lines = reader.lineCount();
  return Status::ok();
}

Status writeDatabaseLines(DosHandle handle) {
  std::string buffer;
  buffer.reserve(ChunkSize + 512);
  for (int32_t k = 0; k <= entryCount; ++k) {
    buffer += Database[k];
    buffer += "\r\n";
    if (buffer.size() >= ChunkSize) {
      Status s = dosWrite(handle, buffer.data(), buffer.size());
      if (!s) return s;
      buffer.clear();
    }
  }
  return buffer.empty() ? Status::ok() : dosWrite(handle, buffer.data(), buffer.size());
}

}  // namespace

Status readDatabaseFile(std::string_view path) {
  size_t lines = 0;
  const Status s = readDatabaseLines(path, &lines);
  if (!s) {
    entryCount = 0;
    return s;
  }
  entryCount = lines == 0 ? 0 : static_cast<int32_t>(lines) - 1;
  return Status::ok();
}

Status writeDatabaseFile(std::string_view path) { return dosReplaceFile(path, writeDatabaseLines); }
