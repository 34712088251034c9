// The entry table, the visible list and the program's case rules.
#include "database/database.h"

#include <algorithm>

std::vector<std::string> Database;
int32_t entryCount = 0;
std::vector<std::string> VisibleList;
int32_t visibleCount = 0;
int32_t kindFilter = KindAll;
bool showNamesOnly = true;
std::string databaseName;

namespace {

const std::string_view PictureExtensions = ".bmp.dib.pcx.gif.jif.jpg.tga.rle.wmf";

// Both tables always have all their slots, even for a caller that forgot createDatabase.
void ensureAllocated() {
  if (Database.size() != static_cast<size_t>(SlotCount)) Database.resize(SlotCount);
  if (VisibleList.size() != static_cast<size_t>(SlotCount)) VisibleList.resize(SlotCount);
}

}  // namespace

void createDatabase() {
  Database.assign(SlotCount, std::string());
  VisibleList.assign(SlotCount, std::string());
  entryCount = 0;
  visibleCount = 0;
  kindFilter = KindAll;
  showNamesOnly = true;
  databaseName.clear();
}

void clearEntries() { entryCount = 0; }

void append(std::string_view path) {
  if (entryCount >= MaxEntries) return;
  ensureAllocated();
  ++entryCount;
  Database[entryCount] = foldLower(path);
}

void removeAt(int32_t k) {
  if (k < 1 || k > entryCount) return;
  ensureAllocated();
  // Moving strings hands over their buffers; no characters are copied for long paths.
  std::move(Database.begin() + k + 1, Database.begin() + entryCount + 1, Database.begin() + k);
  --entryCount;
}

const std::string& pathOfRow(int32_t row) {
  static const std::string none;
  if (row < 0 || row + 1 >= static_cast<int32_t>(VisibleList.size())) return none;
  return VisibleList[row + 1];
}

std::string foldLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE)) c = static_cast<char>(b + 0x20);
  }
  return out;
}

std::string foldUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE)) c = static_cast<char>(b - 0x20);
  }
  return out;
}

std::string_view fileNamePart(std::string_view path) {
  size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view lastFour(std::string_view text) {
  return text.size() <= 4 ? text : text.substr(text.size() - 4);
}

bool isWavEntry(std::string_view entry) { return lastFour(entry) == ".wav"; }
bool isMidEntry(std::string_view entry) { return lastFour(entry) == ".mid"; }
bool isAviEntry(std::string_view entry) { return lastFour(entry) == ".avi"; }

bool isPictureEntry(std::string_view entry) {
  std::string_view tail = lastFour(entry);
  // The tail only has to occur somewhere in the list, so "p.di" counts as well; the program has
  // always tested it this way.
  return !tail.empty() && PictureExtensions.find(tail) != std::string_view::npos;
}
