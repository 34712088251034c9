// The line reader of the database file.
#include "database/database_lines.h"

#include <cstring>

void DatabaseLineReader::endLine(bool atLineFeed) {
  if (written_ < MaxLines) (*slots_)[written_++] = current_;
  current_.clear();
  if (atLineFeed) committed_ = written_;
}

void DatabaseLineReader::feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && !full()) {
    if (written_ >= MaxLines) {
      // Every slot is taken by lines waiting for a line feed; only the next LF matters now.
      if (std::memchr(bytes.data() + i, '\n', bytes.size() - i) != nullptr) committed_ = written_;
      return;
    }
    const char b = bytes[i++];
    if (pendingCr_) {
      pendingCr_ = false;
      if (b == '\n') {
        endLine(true);  // A full line ended by CR LF: the CR is dropped.
        continue;
      }
      endLine(false);  // The full line is cut; its CR begins the next line.
      current_.push_back('\r');
    }
    if (b == '\n') {
      if (!current_.empty() && current_.back() == '\r') current_.pop_back();
      endLine(true);
    } else if (current_.size() >= MaxLineLength) {
      if (b == '\r') {
        pendingCr_ = true;
      } else {
        endLine(false);
        current_.push_back(b);
      }
    } else {
      current_.push_back(b);
    }
  }
}
