// Placeholder until this part is built; its owner replaces the bodies.
#include "app/startup.h"
#include "app/globals.h"
const std::string programVersion = "1.19";
bool quitRequested = false;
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
std::array<Hbitmap, 16> toolbarImages{};
const std::string noSelectionText = "Error while selecting...";
int runProgram() { return 0; }
void initialise() {}
void cleanUp() {}
