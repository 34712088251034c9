#pragma once
// The .VDB database file: CR LF lines, slot 0 first. Load and Save commands.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads the file into the Database (line 1 to slot 0, line k+1 to slot k) and sets entryCount;
// first resets the kind filter to All. On any failure entryCount is 0 and the error box is shown.
void loadDatabase(std::string_view path);
// Writes slots 0 to entryCount as CR LF lines through an atomic replace (a failed write leaves the
// old file whole) and shows the file name in the database label; on failure the error box.
void saveDatabase(std::string_view path);
// loadDatabase, then, with at least one entry, the label, the caption, the sort and the list.
void openDatabaseFile(std::string_view path);
// The Load button: the Open dialog, then openDatabaseFile and the result on the status line.
void openDatabaseCommand();
// The Save button: the Save As dialog, then saveDatabase.
void saveDatabaseAsCommand();
