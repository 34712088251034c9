#pragma once
// VORN.INI: display mode, last database, window positions.
#include <string>

// Whether readSettings opens the database the settings name.
enum class LastDatabase {
  Reopen,  // The usual start.
  Skip,    // Another database is opened at start (one given on the command line).
};
// Reads iniPath (if it exists) and applies what it finds: the display mode, the window positions
// that lie on the screen, and, with LastDatabase::Reopen, the database it names, which is loaded,
// sorted and listed. A file that cannot be read leaves the defaults. No window shows a failure;
// one line on standard error says it: that the file cannot be read, or that something that is no
// ordinary file (a FIFO, a folder, a device) has its name, which is then left as it is for the
// whole run.
void readSettings(LastDatabase lastDatabase = LastDatabase::Reopen);
// Rewrites iniPath with its 21 lines (display mode, database, the outer top-left corners of
// MainWindow and the ViewerWindow). The old file is replaced atomically: a failed write (a full
// or read-only disk) leaves it whole and is said in one line on standard error, never in a
// window. Writes nothing where readSettings found no ordinary file under the name.
void writeSettings();
// The 21 lines writeSettings writes, each ended by CR LF, for the current state and time.
std::string settingsFileText();
