// initialise, the start sequence and cleanUp.
#include "app/startup.h"

#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "database/case_rules.h"
#include "database/database.h"
#include "database_commands/database_file_commands.h"
#include "fileops/context_menu.h"
#include "media/viewer.h"
#include "platform/base/charset.h"
#include "platform/dialogs/message_box.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/file_search.h"
#include "platform/dos/installation.h"
#include "platform/dos/profile.h"
#include "platform/gdi/picture_library.h"
#include "platform/mci/message_beep.h"
#include "platform/user/termination_request.h"
#include "platform/user/user.h"
#include "shell/dialog_windows.h"
#include "shell/globals.h"
#include "shell/program_windows.h"
#include "shell/toolbar_images.h"

namespace {

constexpr int ProgramIconResource = 1;  // resources/001_ICON.bmp

std::string cutAtNul(std::string text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// The program icon (bitmap resource 1) for the desktop's window list; a missing resource leaves
// the desktop's default icon.
void setProgramIcon() {
  const Hbitmap icon = loadBitmap(ProgramIconResource);
  if (icon == Hbitmap{}) return;
  setApplicationIcon(icon);
  deleteObject(icon);
}

bool mciKeySupported(std::string_view key) {
  std::string value;
  getPrivateProfileString("mci", key, "", &value, 64, "SYSTEM.INI");
  return !cutAtNul(value).empty();
}

}  // namespace

bool initialise() {
  // 1.
  quitRequested = false;
  const Point screen = screenSize();
  screenWidth = screen.x;
  screenHeight = screen.y;
  // 2. and 3.
  std::string modulePath = getModuleFileName();
  if (modulePath.empty()) {
    messageBox(NoWindow, "System crash on initializing!", "VORN: Error", MB_OK);
    return false;
  }
  modulePath = oemToAnsi(cutAtNul(modulePath));
  if (modulePath.find("KELDRUN8") != std::string::npos) {
    developmentMode = true;
    programDir = "C:\\VORN\\";
  } else {
    developmentMode = false;
    const size_t slash = modulePath.rfind('\\');
    programDir = slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1);
  }
  programDir = ansiToOem(programDir);
  // 4.
  iniPath = programDir + "VORN.INI";
  // 5. to 7. The media-support probe.
  waveSupported = mciKeySupported("waveaudio");
  midiSupported = mciKeySupported("sequencer");
  aviSupported = mciKeySupported("avivideo");
  if (!waveSupported && !midiSupported && !aviSupported) {
    messageBox(NoWindow,
               "Your system doesn't support multimedia-extensions.\rPlease install a "
               "sound-hardware!",
               "VORN: Error", MB_OK);
  }
  scanAllKinds = true;
  if (!waveSupported || !midiSupported || !aviSupported) {
    const int answer = messageBox(NoWindow,
                                  "Would you like VORN to search for _all_ multimedia-files\r"
                                  "although your system does not support all "
                                  "multimedia-extensions?",
                                  "VORN: Message", MB_YESNO | MB_ICONQUESTION);
    if (answer == IDNO) scanAllKinds = false;
  }
  // 8. The button images, through one shared surface.
  registerProgramResources();
  setProgramIcon();
  loadToolbarImages();
  // 9.
  createDatabase();
  // 10. Drives C: to Z:.
  driveAvailable.fill(false);
  for (int drive = 2; drive <= 25; ++drive)
    driveAvailable[drive] = getDriveType(drive) > DRIVE_NO_ROOT_DIR;
  // 11. and 12.
  const std::string windows = cutAtNul(getWindowsDirectory());
  windowsDir = foldLower(windows + "\\");
  desktopDir = foldLower(windows + "\\desktop\\");
  if (!fileExists(desktopDir + "*.*", 0)) desktopDir.clear();
  tempCopyPath = windowsDir.substr(0, 3) + "VORN.TMP";
  tempMetafilePath = windowsDir.substr(0, 3) + "VORN.WMF";
  // What a killed earlier run left of its atomic replaces in the folders the program writes.
  for (const std::string& folder : {programDir, windowsDir, foldLower(windows + "\\desktop\\")}) {
    if (!folder.empty()) dosRemoveStaleTemporaries(folder);
  }
  // 13. to 16.
  buildListMenu();
  showNamesOnly = true;
  viewerPicture = Hbitmap{};
  nviewLibSetLanguage("English");
  viewerIsMetafile = false;
  return true;
}

bool deleteTemporaryFiles() {
  for (const std::string& path : {tempCopyPath, tempMetafilePath}) {
    if (path.empty() || !fileExists(path, 0)) continue;
    if (!dosDelete(path)) return false;
  }
  return true;
}

void cleanUp() {
  // The windows go: neither a termination request nor a lost display can reach them any more.
  routeTerminationRequests(NoWindow);
  setDisplayLostHandler(nullptr);
  if (viewerPicture != Hbitmap{}) {
    if (!deleteObject(viewerPicture)) return;
    viewerPicture = Hbitmap{};
  }
  destroyWindows();
  deleteToolbarImages();
  if (listMenu != Hmenu{}) destroyMenu(listMenu);
  listMenu = Hmenu{};
  deleteTemporaryFiles();
}

bool startProgram(const std::optional<std::string>& databaseFile) {
  if (!initialise()) return false;
  if (!buildWindows()) {
    messageBox(NoWindow, "System crash on initializing!", "VORN: Error", MB_OK);
    destroyWindows();
    return false;
  }
  readSettings(databaseFile ? LastDatabase::Skip : LastDatabase::Reopen);
  // From here on the settings that were read can be written back: a termination request closes
  // MainWindow, and a lost display ends the program with its last words. cleanUp undoes both.
  routeTerminationRequests(MainWindow);
  setDisplayLostHandler(endWithoutDisplay);
  setWindowText(ViewerWindow, "VORN");
  showWindow(ViewerWindow, SW_HIDE);
  showWindow(MainWindow, SW_SHOW);
  setFocus(mainControl(IdExit));
  // As the Open button would, in the shown window: its box, if any, has the window as owner.
  if (databaseFile) openCommandLineDatabase(*databaseFile);
  return true;
}

void openCommandLineDatabase(const std::string& unixPath) {
  // The program keeps the name upper-cased; by that name it must reach the file named, not a
  // case twin of it.
  const std::optional<std::string> dosPath = dosPathOfUnixFile(unixPath);
  if (dosPath && dosPathReachesUnixFile(foldUpper(*dosPath), unixPath)) {
    openChosenDatabase(*dosPath);
  } else {
    openUnreachableDatabase();
  }
}

void endWithoutDisplay() {
  writeSettings();
  deleteTemporaryFiles();
  dosCloseAll();
}

void endProgram() {
  writeSettings();
  cleanUp();
}

int runProgram(const std::optional<std::string>& databaseFile) {
  if (!startProgram(databaseFile)) return 0;
  // Off the program's thread, once the window shows: the first beep then plays at once.
  prepareMessageBeep();
  runMainLoop();
  endProgram();
  return 0;
}
