#pragma once
// VORN.INI: display mode, last database, window positions.
#include <string>

// Reads iniPath (if it exists) and applies what it finds: the display mode, the window positions
// that lie on the screen, and the database it names, which is loaded, sorted and listed. A file
// that cannot be read ends the reading silently with what was applied so far.
void readSettings();
// Rewrites iniPath with its 21 lines (display mode, database, the outer top-left corners of
// MainWindow and the ViewerWindow). The old file is replaced atomically: a failed write leaves it
// whole and is reported in one line on standard error; no window shows it.
void writeSettings();
// The 21 lines writeSettings writes, each ended by CR LF, for the current state and time.
std::string settingsFileText();
