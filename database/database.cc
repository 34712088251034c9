// Placeholder until this part is built; its owner replaces the bodies.
#include "database/database.h"

std::vector<std::string> Database;
int32_t entryCount = 0;
std::vector<std::string> VisibleList;
int32_t visibleCount = 0;
int32_t kindFilter = KindAll;
bool showNamesOnly = true;
std::string databaseName;
void createDatabase() {}
void clearEntries() {}
void append(std::string_view) {}
void removeAt(int32_t) {}
const std::string& pathOfRow(int32_t row) { return VisibleList.at(row + 1); }
std::string foldLower(std::string_view text) { return std::string(text); }
std::string foldUpper(std::string_view text) { return std::string(text); }
std::string_view fileNamePart(std::string_view path) { return path; }
std::string_view lastFour(std::string_view text) { return text; }
bool isWavEntry(std::string_view) { return false; }
bool isMidEntry(std::string_view) { return false; }
bool isAviEntry(std::string_view) { return false; }
bool isPictureEntry(std::string_view) { return false; }
