#pragma once
// The Load and Save commands over the .VDB database file (database/database_file.h).
#include <string_view>

// Reads the file into the Database by readDatabaseFile; first resets the kind filter to All. On
// any failure entryCount is 0 and the error box is shown.
void loadDatabase(std::string_view path);
// Writes the Database by writeDatabaseFile and shows the file name in the database label; on
// failure the error box (the old file stays whole).
void saveDatabase(std::string_view path);
// loadDatabase, then, with at least one entry, the label, the caption, the sort and the list.
void openDatabaseFile(std::string_view path);
// The Load button: the Open dialog, then openChosenDatabase with its result.
void openDatabaseCommand();
// The Open command after its dialog, for the name the dialog returned (empty: cancelled): the
// name into databaseName, upper-cased, and, when it ends in ".VDB", openDatabaseFile; then the
// Play button hidden, Save and Swap shown with entries, and the count (or "Problems with
// loading?") on the status line. Also opens a file given on the command line.
void openChosenDatabase(std::string_view chosen);
// The Open command for a file that no DOS path names (one outside every drive): as for a file
// that cannot be read, the kind filter reset, no entry, the load's error box and its result on
// the status line; databaseName becomes empty.
void openUnreachableDatabase();
// The Save button: the Save As dialog, then saveDatabase.
void saveDatabaseAsCommand();
