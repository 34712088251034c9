#pragma once
// The reading rules of the .VDB database file, over its bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The reading rules of the database file over its bytes, fed in pieces of any size: a line ends
// at LF (a CR just before it is dropped, other CRs stay); a line holds at most MaxLineLength
// bytes, the rest of it is read as the next line; text after the last LF is ignored; at most
// MaxLines lines are kept. Memory stays bounded by the lines kept.
class DatabaseLineReader {
 public:
  static constexpr size_t MaxLineLength = 261;
  static constexpr size_t MaxLines = 16381;
  // Lines are stored into `slots` from index 0 on; `slots` must hold MaxLines strings.
  explicit DatabaseLineReader(std::vector<std::string>* slots) : slots_(slots) {}
  void feed(std::string_view bytes);
  // The number of complete lines read (at most MaxLines). Lines cut without a later LF are not
  // counted.
  size_t lineCount() const { return committed_; }
  // True once MaxLines lines are complete; further bytes change nothing.
  bool full() const { return committed_ >= MaxLines; }

 private:
  void endLine(bool atLineFeed);
  std::vector<std::string>* slots_;
  size_t committed_ = 0;  // Lines ended by LF, or cut lines followed by a later LF.
  size_t written_ = 0;    // Lines stored into slots (committed or waiting for an LF).
  std::string current_;
  bool pendingCr_ = false;  // current_ is full and the byte after it was a CR.
};
