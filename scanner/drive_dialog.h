#pragma once
// The Scan command: the drive selection dialog, then the scan.
#include <array>

// The drives ticked at the last confirmation of the dialog (0 = A: ... 26); only C: to Z: can
// be true. Written only when the dialog ends with Scan; read by the scan.
extern std::array<bool, 27> driveSelected;
// "Include hidden files and directories" at the last confirmation.
extern bool includeHidden;

// Runs the drive dialog at the mouse pointer with MainWindow disabled; when it ends with Scan
// (or a close request) and at least one drive ticked, scans those drives.
void scanCommand();
