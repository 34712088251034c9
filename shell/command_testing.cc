#include "shell/command_testing.h"

#include "database/database.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/file_search.h"
#include "platform/user/user.h"
#include "shell/dialog_windows.h"
#include "shell/globals.h"
#include "shell/toolbar_images.h"

void CommandTest::SetUp() {
  ASSERT_TRUE(installation_.status().isOk()) << installation_.status().message();
  ASSERT_TRUE(startHeadlessForTesting().isOk());
  writeSystemIni(AllKinds);
}

void CommandTest::TearDown() {
  setIdleHookForTesting(nullptr);
  if (started_) {
    destroyWindows();
    deleteToolbarImages();
    if (listMenu != Hmenu{}) destroyMenu(listMenu);
    listMenu = Hmenu{};
  }
  started_ = false;
  stopHeadlessForTesting();
}

bool CommandTest::start() {
  // What initialise sets for a program in C:\VORN\ of the temporary installation.
  const Point screen = screenSize();
  screenWidth = screen.x;
  screenHeight = screen.y;
  developmentMode = false;
  programDir = "C:\\VORN\\";
  iniPath = programDir + "VORN.INI";
  waveSupported = midiSupported = aviSupported = true;
  scanAllKinds = true;
  registerProgramResources();
  loadToolbarImages();
  createDatabase();
  driveAvailable.fill(false);
  for (int drive = 2; drive <= 25; ++drive)
    driveAvailable[drive] = getDriveType(drive) > DRIVE_NO_ROOT_DIR;
  windowsDir = "c:\\windows\\";
  desktopDir = fileExists("c:\\windows\\desktop\\*.*", 0) ? "c:\\windows\\desktop\\" : "";
  tempCopyPath = "c:\\VORN.TMP";
  tempMetafilePath = "c:\\VORN.WMF";
  showNamesOnly = true;
  currentFileText.clear();
  // The windows, as buildWindows and the end of the start sequence leave them.
  registerProgramClasses();
  measureLineHeight();
  started_ = createWaitWindow() && createMainWindow();
  if (!started_) return false;
  showWindow(ViewerWindow, SW_HIDE);
  setWindowText(ViewerWindow, "VORN");
  showWindow(MainWindow, SW_SHOW);
  setFocus(mainControl(IdExit));
  pumpMessages();
  return true;
}

void CommandTest::writeSystemIni(std::string_view text) {
  ASSERT_TRUE(writeUnixFile(installation_.driveCPath("WINDOWS/SYSTEM.INI"), text));
}

std::string CommandTest::programFile(std::string_view name) {
  return installation_.driveCPath("VORN/" + std::string(name));
}

void CommandTest::writeProgramFile(std::string_view name, std::string_view text) {
  ASSERT_TRUE(writeUnixFile(programFile(name), text));
}

std::string CommandTest::status() { return windowText(mainControl(IdStatusLine)); }

void CommandTest::setEntries(std::initializer_list<const char*> entries) {
  entryCount = 0;
  for (const char* e : entries) Database[++entryCount] = e;
}
