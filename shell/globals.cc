// The program-wide state.
#include "shell/globals.h"

#include "database/media_kinds.h"

const std::string programVersion = "1.19";
int32_t screenWidth = 0;
int32_t screenHeight = 0;
bool developmentMode = false;
std::string programDir;
std::string iniPath;
bool waveSupported = false;
bool midiSupported = false;
bool aviSupported = false;
bool scanAllKinds = true;
std::array<bool, 26> driveAvailable{};
std::string windowsDir;
std::string desktopDir;
std::string tempCopyPath;
std::string tempMetafilePath;
Hmenu listMenu{};
const std::string noSelectionText = "Error while selecting...";
std::string currentFileText;

bool playableKindSupported(int32_t kind) {
  switch (kind) {
    case KindWav:
      return waveSupported;
    case KindMid:
      return midiSupported;
    case KindAvi:
      return aviSupported;
    default:
      return false;
  }
}
