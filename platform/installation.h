#pragma once
// The virtual Windows installation the program runs in: a prefix folder (VORN_PREFIX, else
// $XDG_DATA_HOME/vorn, else ~/.local/share/vorn) whose drive_c is drive C:, holding WINDOWS\
// (SYSTEM.INI, DESKTOP -> the user's desktop) and VORN\ (the program directory).
#include <string>

#include "platform/status.h"

// Creates the prefix (mode 0700), drive_c\WINDOWS, drive_c\VORN and the drive map on first
// start, and reads the drive map. Called once at start-up before any file service; tests call
// it again after changing VORN_PREFIX.
Status initInstallation();
// The prefix folder as a Unix path.
std::string installationPrefix();

// GetModuleFileName: the program's module path, "C:\VORN\VORN.EXE" unless a test set another.
std::string getModuleFileName();
void setModuleFileNameForTesting(const std::string& dosPath);
// GetWindowsDirectory: "C:\WINDOWS" (no trailing backslash).
std::string getWindowsDirectory();
