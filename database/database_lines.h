#pragma once
// The reading rules of the .VDB database file, over its bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The reading rules of the database file over its bytes, fed in pieces of any size: a line ends
// at LF (a CR just before it is dropped, other CRs stay); a line holds at most MaxLineLength
// bytes, the rest of it is read as the next line; text after the last LF is ignored; at most
// `maxLines` lines are kept. Lines beyond those are counted by the same rules, not stored.
// Memory stays bounded by the lines kept.
class DatabaseLineReader {
 public:
  static constexpr size_t MaxLineLength = 261;
  static constexpr size_t MaxLines = 16381;
  // Lines are stored into `slots` from index 0 on; `slots` must hold `maxLines` strings.
  explicit DatabaseLineReader(std::vector<std::string>* slots, size_t maxLines = MaxLines)
      : slots_(slots), maxLines_(maxLines) {}
  void feed(std::string_view bytes);
  // The number of complete lines kept (at most maxLines). Lines cut without a later LF are not
  // counted.
  size_t lineCount() const { return committed_; }
  // True once maxLines lines are complete; further bytes only add to linesLeftOut().
  bool full() const { return committed_ >= maxLines_; }
  // The complete lines after the first maxLines: counted, never stored.
  size_t linesLeftOut() const { return leftOut_; }

 private:
  void endLine(bool atLineFeed);
  // After every slot is written: finds the line feeds of `bytes` and counts the lines they end.
  void countRest(std::string_view bytes);
  std::vector<std::string>* slots_;
  size_t maxLines_;
  size_t committed_ = 0;  // Lines ended by LF, or cut lines followed by a later LF.
  size_t written_ = 0;    // Lines stored into slots (committed or waiting for an LF).
  std::string current_;
  bool pendingCr_ = false;  // current_ is full and the byte after it was a CR.
  // Once every slot is written, the bytes of the line in progress that no slot holds.
  bool counting_ = false;
  size_t restLength_ = 0;
  bool restEndsInCr_ = false;
  size_t leftOut_ = 0;
};
