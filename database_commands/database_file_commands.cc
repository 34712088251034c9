// The Load and Save commands.
#include "database_commands/database_file_commands.h"

#include <string>

#include "database/case_rules.h"
#include "database/database.h"
#include "database/database_file.h"
#include "database_commands/database_sort.h"
#include "database_commands/list_display.h"
#include "platform/dialogs/file_dialog.h"
#include "platform/dialogs/message_box.h"
#include "platform/dos/dos_file.h"
#include "platform/user/user.h"
#include "shell/globals.h"
#include "shell/program_windows.h"
#include "shell/status_line.h"

namespace {

// The one filter pair of both file dialogs.
constexpr const char* FilterDescription = "VORN-Database";
constexpr const char* FilterPattern = "*.VDB";

void fileErrorBox(std::string_view text) {
  messageBeep(0);
  messageBox(MainWindow, text, "VORN: Error", MB_OK | MB_ICONHAND);
}

void setDatabaseLabel(std::string_view path) {
  setWindowText(mainControl(IdDatabaseLabel), foldUpper(fileNamePart(path)));
}

OpenFileName databaseDialog(const char* title, uint32_t flags) {
  OpenFileName ofn;
  ofn.owner = MainWindow;
  ofn.title = title;
  ofn.filterDescription = FilterDescription;
  ofn.filterPattern = FilterPattern;
  ofn.filterIndex = 0;
  ofn.file = databaseName;
  ofn.maxFile = 240;
  ofn.maxFileTitle = 240;
  ofn.initialDir = programDir;
  ofn.defaultExtension = "VDB";
  ofn.flags = flags;
  return ofn;
}

// The dialog's result into databaseName, upper-cased; false (and databaseName empty) when the
// user cancelled or the name does not end in ".VDB".
bool takeChosenName(std::string_view chosen) {
  databaseName = chosen;
  if (databaseName.empty()) return false;
  databaseName = foldUpper(databaseName);
  if (lastFour(databaseName) != ".VDB") {
    databaseName.clear();
    return false;
  }
  return true;
}

// The end of a load that could not read its file: no entry, nothing left out, the error box.
void loadFailed() {
  entryCount = 0;
  entriesLeftOut = {};
  dosCloseAll();
  fileErrorBox("Error while reading database!\rDatabase corrupted?");
}

// The end of the Open command: the Play button hidden, Save and Swap shown with entries, and
// the result on the status line (also after a cancelled dialog, for the entries in memory).
void showOpenResult() {
  showWindow(mainControl(IdPlay), SW_HIDE);
  const int command = entryCount >= 1 ? SW_SHOW : SW_HIDE;
  showWindow(mainControl(IdSave), command);
  showWindow(mainControl(IdSwap), command);
  // A file with more lines than the Database holds says how many it could not take.
  showStatus(entryCount >= 1 ? std::to_string(entryCount) + " files loaded" + databaseFullNote()
                             : std::string("Problems with loading?"));
}

}  // namespace

void loadDatabase(std::string_view path) {
  resetKindFilter();
  if (!readDatabaseFile(path)) loadFailed();
}

void saveDatabase(std::string_view path) {
  if (!writeDatabaseFile(path)) {
    fileErrorBox("Error while saving database!\rDatabase is perhaps corrupted...");
    return;
  }
  setDatabaseLabel(path);
}

void openDatabaseFile(std::string_view path) {
  const std::string name(path);  // The caller may pass databaseName itself.
  loadDatabase(name);
  setCursor(Cursor::Hourglass);
  if (entryCount >= 1) {
    setDatabaseLabel(name);
    setMainCaption(name);
    sortDatabase();
    refreshList();
  }
  setCursor(Cursor::Arrow);
}

void openDatabaseCommand() {
  OpenFileName ofn = databaseDialog("Open Database", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
  getOpenFileName(&ofn);
  openChosenDatabase(ofn.file);
}

void openChosenDatabase(std::string_view chosen) {
  if (takeChosenName(chosen)) openDatabaseFile(databaseName);
  showOpenResult();
}

void openUnreachableDatabase() {
  // The Open dialog offers only files on the drives; a name from outside them has no DOS name to
  // keep, and fails as a file that cannot be read.
  databaseName.clear();
  resetKindFilter();
  loadFailed();
  showOpenResult();
}

void saveDatabaseAsCommand() {
  OpenFileName ofn = databaseDialog("Save Database As", OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST);
  getSaveFileName(&ofn);
  if (!takeChosenName(ofn.file)) return;
  setMainCaption(databaseName);
  saveDatabase(databaseName);
}
