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
#include "platform/user/termination_request.h"
#include "platform/user/user.h"
#include "resources/embedded_resources.h"
#include "shell/dialog_windows.h"
#include "shell/globals.h"
#include "shell/program_windows.h"

namespace {

struct ButtonImage {
  const char* file;
  int resourceId;
  int width;
  int height;
};

// In the order of toolbarImages (and of loading).
constexpr ButtonImage buttonImages[16] = {
    {"OPEN0.BMP", 100, 24, 22}, {"OPEN1.BMP", 101, 24, 22}, {"SAVE0.BMP", 102, 24, 22},
    {"SAVE1.BMP", 103, 24, 22}, {"SCAN0.BMP", 104, 24, 22}, {"SCAN1.BMP", 105, 24, 22},
    {"INFO0.BMP", 106, 24, 22}, {"INFO1.BMP", 107, 24, 22}, {"PLAY0.BMP", 110, 48, 32},
    {"PLAY1.BMP", 111, 48, 32}, {"STOP0.BMP", 112, 48, 32}, {"STOP1.BMP", 113, 48, 32},
    {"ENDE0.BMP", 114, 48, 32}, {"ENDE1.BMP", 115, 48, 32}, {"SWAP0.BMP", 120, 20, 64},
    {"SWAP1.BMP", 121, 20, 64},
};

// The off-screen surface every button image is drawn into before it is copied into its own
// bitmap; created for the sixteen images and deleted after the last one.
constexpr int ProgramIconResource = 1;  // resources/001_ICON.bmp
constexpr int SurfaceWidth = 48;
constexpr int SurfaceHeight = 64;
Hdc surfaceDc{};
Hbitmap surfaceBitmap{};
Hbitmap surfaceOld{};

std::string cutAtNul(std::string text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

void registerProgramResources() {
  static std::vector<BitmapResource> table;
  if (table.empty()) {
    for (const EmbeddedResource* r = embeddedBitmapResources; r->id != 0; ++r)
      table.push_back(BitmapResource{r->id, std::span<const uint8_t>(r->data, r->size)});
  }
  registerBitmapResources(table);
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

void openSurface() {
  surfaceDc = createCompatibleDC(Hdc{});
  surfaceBitmap = createCompatibleBitmap(Hdc{}, SurfaceWidth, SurfaceHeight);
  surfaceOld = selectObject(surfaceDc, surfaceBitmap);
}

void closeSurface() {
  selectObject(surfaceDc, surfaceOld);
  deleteObject(surfaceBitmap);
  deleteDC(surfaceDc);
  surfaceDc = Hdc{};
  surfaceBitmap = Hbitmap{};
}

}  // namespace

Hbitmap loadButtonImage(std::string_view file, int resourceId, int width, int height) {
  Hbitmap loaded{};
  if (developmentMode) {
    if (!fileExists(file, 0)) {
      messageBox(NoWindow, "File \r" + std::string(file) + "\rdoesn't exist",
                 "VORN: Startup-Message", MB_OK);
    }
    loaded = loadBitmapFile(file);
  } else {
    loaded = loadBitmap(resourceId);
  }
  const bool ownSurface = surfaceDc == Hdc{};
  if (ownSurface) openSurface();
  if (loaded != Hbitmap{}) {
    Hdc source = createCompatibleDC(Hdc{});
    Hbitmap old = selectObject(source, loaded);
    bitBlt(surfaceDc, 0, 0, SurfaceWidth, SurfaceHeight, source, 0, 0, SRCCOPY);
    selectObject(source, old);
    deleteDC(source);
    deleteObject(loaded);
  }
  Hbitmap result = createCompatibleBitmap(Hdc{}, width, height);
  Hdc target = createCompatibleDC(Hdc{});
  Hbitmap old = selectObject(target, result);
  bitBlt(target, 0, 0, width, height, surfaceDc, 0, 0, SRCCOPY);
  selectObject(target, old);
  deleteDC(target);
  if (ownSurface) closeSurface();
  return result;
}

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
  openSurface();
  for (size_t i = 0; i < toolbarImages.size(); ++i) {
    const ButtonImage& image = buttonImages[i];
    toolbarImages[i] =
        loadButtonImage(programDir + image.file, image.resourceId, image.width, image.height);
  }
  closeSurface();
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
  // The Info pair first, then Load, Save, Scan, Play, Pause, End, Swap.
  constexpr int order[] = {Info0, Info1, Open0, Open1, Save0, Save1, Scan0, Scan1,
                           Play0, Play1, Stop0, Stop1, Ende0, Ende1, Swap0, Swap1};
  for (int i : order) {
    if (toolbarImages[i] != Hbitmap{}) deleteObject(toolbarImages[i]);
    toolbarImages[i] = Hbitmap{};
  }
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
  const std::optional<std::string> dosPath = dosPathOfUnixFile(unixPath);
  if (dosPath) {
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
  runMainLoop();
  endProgram();
  return 0;
}
