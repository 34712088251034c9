// The entry table and the visible list.
#include "database/database.h"

#include <algorithm>

#include "database/case_rules.h"
#include "database/media_kinds.h"

std::vector<std::string> Database;
int32_t entryCount = 0;
std::vector<std::string> VisibleList;
int32_t visibleCount = 0;
LeftOutEntries entriesLeftOut;
int32_t kindFilter = KindAll;
bool showNamesOnly = true;
std::string databaseName;

namespace {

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
  entriesLeftOut = {};
  visibleCount = 0;
  kindFilter = KindAll;
  showNamesOnly = true;
  databaseName.clear();
}

void clearEntries() {
  entryCount = 0;
  entriesLeftOut = {};
}

void append(std::string_view path) {
  if (entryCount >= MaxEntries) {
    ++entriesLeftOut.count;
    return;
  }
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

std::string databaseFullNote() {
  if (entriesLeftOut.count == 0) {
    // The count can stop inside the first line past the slots: nothing counted, yet more there.
    return entriesLeftOut.atLeast ? " (database full: more lines may have been left out)" : "";
  }
  return std::string(" (database full: ") + (entriesLeftOut.atLeast ? "at least " : "") +
         std::to_string(entriesLeftOut.count) +
         (entriesLeftOut.count == 1 && !entriesLeftOut.atLeast ? " more was left out)"
                                                               : " more were left out)");
}
