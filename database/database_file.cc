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
// CR LF. Bytes beyond it could only be lines that no slot takes.
constexpr size_t DatabaseFileLimit =
    DatabaseLineReader::MaxLines * (DatabaseLineReader::MaxLineLength + 2);
// Once every slot holds a line, the lines after them are counted, so that the user learns how
// many were left out, in at most this many further bytes (a million lines of usual paths, far
// more than a scan of a large disk finds); the count then stops, and the number is the least
// there are.
constexpr size_t LeftOutCountLimit = size_t{64} << 20;

// Reads the file by the reading rules into the Database: the number of lines read and of the
// complete lines after the last slot, or a failure (also for a file that is no regular file: a
// device or FIFO is never read).
Status readDatabaseLines(std::string_view path, size_t* lines, LeftOutEntries* leftOut) {
  DatabaseLineReader reader(&Database);
  size_t taken = 0;
  bool stoppedEarly = false;
  const Status s = dosReadTextFileInPieces(path, [&](std::string_view piece) {
    while (!piece.empty()) {
      const size_t limit =
          reader.full() ? DatabaseFileLimit + LeftOutCountLimit : DatabaseFileLimit;
      if (taken >= limit) {
        stoppedEarly = reader.full();
        return false;
      }
      const std::string_view part = piece.substr(0, limit - taken);
      reader.feed(part);
      taken += part.size();
      piece.remove_prefix(part.size());
    }
    return true;
  });
  if (!s) return s;
  *lines = reader.lineCount();
  leftOut->count = static_cast<int64_t>(reader.linesLeftOut());
  leftOut->atLeast = stoppedEarly;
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
  LeftOutEntries leftOut;
  const Status s = readDatabaseLines(path, &lines, &leftOut);
  if (!s) {
    entryCount = 0;
    entriesLeftOut = {};
    return s;
  }
  entryCount = lines == 0 ? 0 : static_cast<int32_t>(lines) - 1;
  entriesLeftOut = leftOut;
  return Status::ok();
}

Status writeDatabaseFile(std::string_view path) { return dosReplaceFile(path, writeDatabaseLines); }
