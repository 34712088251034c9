#pragma once
// The program's entry and exit.
#include <optional>
#include <string>

// The start sequence: initialise, buildWindows, readSettings, the wait window hidden, MainWindow
// shown with the focus on Exit, the main loop, writeSettings, cleanUp. Returns
// the process exit code (0, also after the fatal start-up error). The window system and the
// installation are started by the caller. `databaseFile`: see startProgram.
int runProgram(const std::optional<std::string>& databaseFile = std::nullopt);
// The start sequence up to the main loop: initialise, buildWindows, readSettings, the wait window
// hidden and MainWindow shown with the focus on Exit. With `databaseFile` (a Unix path given on
// the command line), the settings' database is not reopened; that file is opened instead, once
// MainWindow is shown, by openCommandLineDatabase. False when the program must end at once
// (the fatal start-up error, already reported). Once the settings are read, and until cleanUp, a
// termination signal closes MainWindow and a lost display ends with endWithoutDisplay.
bool startProgram(const std::optional<std::string>& databaseFile = std::nullopt);
// Opens the database file at the Unix path `unixPath` as the Open button opens a chosen file:
// the path is named by its DOS path through the drive map and goes through the same checks and
// messages; a file that no drive holds gets the load's error box.
void openCommandLineDatabase(const std::string& unixPath);
// The end of the start sequence after the main loop: writeSettings, then cleanUp.
void endProgram();
// The end when the display connection is lost: writeSettings, the temporary files deleted and
// every file closed, without touching a window (the display is gone).
void endWithoutDisplay();
// Deletes tempCopyPath and tempMetafilePath where they exist; false at the first failure.
bool deleteTemporaryFiles();
// Sets every start-up global, shows the media-support boxes, loads the button images and builds
// the context menu. Returns false after the fatal error (no module path), which it has already
// reported; the program must then end at once.
bool initialise();
// Frees the windows, the pictures and the button images and deletes the temporary files. Stops
// silently at the first failure.
void cleanUp();
