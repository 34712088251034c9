#pragma once
// The program-wide state every command reads: set once by the start sequence (initialise), apart
// from currentFileText, which the player, the viewer and the context menu set for the file they
// work on.
#include <array>
#include <cstdint>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/user/popup_menu.h"
#include "shell/toolbar_images.h"  // toolbarImages

extern const std::string programVersion;  // "1.19"
extern int32_t screenWidth;
extern int32_t screenHeight;
extern bool developmentMode;
extern std::string programDir;  // Ends with a backslash (or is empty).
extern std::string iniPath;
extern bool waveSupported;
extern bool midiSupported;
extern bool aviSupported;
extern bool scanAllKinds;
extern std::array<bool, 26> driveAvailable;  // 0 = A: ... 25 = Z:
extern std::string windowsDir;               // Lower-case, ends with a backslash.
extern std::string desktopDir;               // Lower-case, ends with a backslash, or empty.
extern std::string tempCopyPath;
extern std::string tempMetafilePath;
extern Hmenu listMenu;
extern const std::string noSelectionText;  // "Error while selecting..."
// The text of the selected file as the status line shows it: its full path, "Play: " or
// "Show: " and the path, "(hidden) " and the path, or noSelectionText.
extern std::string currentFileText;

// Whether the machine can play files of a playable kind (KindWav, KindMid, KindAvi of
// database/media_kinds.h): waveSupported, midiSupported or aviSupported. False for every other
// number.
bool playableKindSupported(int32_t kind);
