// The line reader of the database file.
#include "database/database_lines.h"

#include <cstring>

void DatabaseLineReader::endLine(bool atLineFeed) {
  if (written_ < maxLines_) (*slots_)[written_++] = current_;
  current_.clear();
  if (atLineFeed) committed_ = written_;
}

void DatabaseLineReader::countRest(std::string_view bytes) {
  if (!counting_) {
    // The line in progress (the bytes after the last cut) is the first one no slot can take.
    counting_ = true;
    restLength_ = current_.size();
    restEndsInCr_ = !current_.empty() && current_.back() == '\r';
    current_.clear();
    current_.shrink_to_fit();
  }
  size_t i = 0;
  while (i < bytes.size()) {
    const void* found = std::memchr(bytes.data() + i, '\n', bytes.size() - i);
    if (found == nullptr) {
      restLength_ += bytes.size() - i;
      restEndsInCr_ = bytes.back() == '\r';
      return;
    }
    const size_t end = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    if (end > i) restEndsInCr_ = bytes[end - 1] == '\r';
    restLength_ += end - i;
    i = end + 1;
    // The line feed commits the cut lines waiting in the slots, and ends the bytes after them:
    // a CR just before it is dropped, and the rest makes a line of each MaxLineLength bytes
    // begun (an empty line is one line, too).
    committed_ = written_;
    const size_t length = restLength_ - (restEndsInCr_ ? 1 : 0);
    leftOut_ += length == 0 ? 1 : (length + MaxLineLength - 1) / MaxLineLength;
    restLength_ = 0;
    restEndsInCr_ = false;
  }
}

void DatabaseLineReader::feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (written_ >= maxLines_) {
      countRest(bytes.substr(i));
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
