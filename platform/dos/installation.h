#pragma once
// The virtual Windows installation the program runs in: a prefix folder (VORN_PREFIX, else
// $XDG_DATA_HOME/vorn, else ~/.local/share/vorn) whose drive_c is drive C:, holding WINDOWS
// (SYSTEM.INI, DESKTOP -> the user's desktop) and VORN\ (the program directory).
#include <functional>
#include <string>

#include "platform/base/status.h"

// Creates the prefix (mode 0700), drive_c\WINDOWS (with SYSTEM.INI when it is missing),
// drive_c\WINDOWS\DESKTOP, drive_c\VORN and the drive map on first start, and reads the drive
// map. DESKTOP is a symbolic link to the user's desktop folder when that exists, else a plain
// folder; at each start a plain DESKTOP that is still empty becomes the link once the desktop
// folder exists (one holding files stays as it is). Called once at start-up before any file
// service; tests call it again after changing VORN_PREFIX. Each call starts the file services
// afresh: every file is closed, the directory cache is emptied, the drive map is re-read
// (letters mapped for tests are gone) and the current directory is the program directory again.
Status initInstallation();
// The prefix folder as a Unix path.
std::string installationPrefix();

// GetModuleFileName: the program's module path, "C:\VORN\VORN.EXE" unless a test set another.
// An empty text given to setModuleFileNameForTesting returns to the default.
std::string getModuleFileName();
void setModuleFileNameForTesting(const std::string& dosPath);
// GetWindowsDirectory: "C:\WINDOWS" (no trailing backslash).
std::string getWindowsDirectory();

// The media layer registers here what the [mci] section of a new SYSTEM.INI holds: the probe
// returns the section's lines (for example "waveaudio=mciwave.drv\r\n"). It is called only when
// initInstallation creates SYSTEM.INI; without a probe the section is written without keys.
void setSystemIniMciProbe(std::function<std::string()> probe);
