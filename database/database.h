#pragma once
// The database: the table of found media files (full lower-case paths) and the visible list of
// the rows the file list shows. Slot 0 of the Database is reserved (it holds the first line of a
// loaded file); entries live in slots 1 to entryCount. Both tables are allocated once at
// start-up with all their slots; entries are stored so that moving them (sorting, removal)
// moves references, not characters.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int32_t MaxEntries = 16380;
constexpr int32_t SlotCount = MaxEntries + 1;  // Slots 0 to 16380.

// Program-wide tables. Slot access: Database[k] for 0 <= k <= 16380.
extern std::vector<std::string> Database;
extern int32_t entryCount;
extern std::vector<std::string> VisibleList;
extern int32_t visibleCount;

// What the last scan or load found but could not store because the Database was full: the
// media files (or lines of the file) beyond MaxEntries, counted, not stored; `atLeast` when the
// counting stopped before the end, so that `count` is only the least there are.
struct LeftOutEntries {
  int64_t count = 0;
  bool atLeast = false;
};
extern LeftOutEntries entriesLeftOut;

// The kind the list shows (KindWav ... KindAll of database/media_kinds.h).
extern int32_t kindFilter;
extern bool showNamesOnly;
extern std::string databaseName;  // Upper-cased full path of the current database file.

// Allocates both tables and sets the defaults (called by initialise).
void createDatabase();
// entryCount = 0 and nothing left out; slot 0 keeps its text.
void clearEntries();
// Appends foldLower(path) when entryCount < MaxEntries; otherwise counts it in entriesLeftOut.
void append(std::string_view path);
// Removes slot k (1 <= k <= entryCount); later entries move down one slot.
void removeAt(int32_t k);
// VisibleList slot r + 1: the full path of row r.
const std::string& pathOfRow(int32_t row);
// What the final status of a scan or load adds when entries were left out:
// " (database full: 277894 more were left out)" ("1 more was", "at least 277894 more were" when
// the count stopped early; " (database full: more lines may have been left out)" when it
// stopped before it counted one); empty when nothing was left out.
std::string databaseFullNote();
