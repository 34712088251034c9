// The main loop and the command dispatch of MainWindow.
#include "app/main_loop.h"

#include "app/about_box.h"
#include "database_commands/database_file_commands.h"
#include "database_commands/list_display.h"
#include "fileops/context_menu.h"
#include "media/player.h"
#include "media/viewer.h"
#include "scanner/drive_dialog.h"
#include "shell/event_poll.h"
#include "shell/hover_help.h"
#include "shell/program_windows.h"
#include "platform/user/termination_request.h"

bool quitRequested = false;

namespace {

struct DispatchRow {
  int id;
  void (*run)(int id);
};

// The command dispatch of MainWindow. Ids without a row only close the viewer.
constexpr DispatchRow dispatchTable[] = {
    {IdLoad, [](int) { openDatabaseCommand(); }},
    {IdSave, [](int) { saveDatabaseAsCommand(); }},
    {IdScan, [](int) { scanCommand(); }},
    {IdInfo, [](int) { aboutBox(); }},
    {IdWav, kindRadioClicked},
    {IdMid, kindRadioClicked},
    {IdAvi, kindRadioClicked},
    {IdPics, kindRadioClicked},
    {IdAll, kindRadioClicked},
    {IdPlay, [](int) { playCommand(); }},
    {IdSwap, [](int) { swapDisplayMode(); }},
    {IdExit, [](int) { quitRequested = true; }},
};

}  // namespace

void dispatchMainCommand(int id) {
  closeViewer();
  for (const DispatchRow& row : dispatchTable) {
    if (row.id == id) {
      row.run(id);
      return;
    }
  }
}

void runMainLoop() {
  hoverWindow = NoWindow;
  // A termination request arrives as a close request for MainWindow; the flag also ends the loop
  // when an inner polling loop took that request.
  while (!quitRequested && !terminationRequested()) {
    const Event event = pollEvent();
    if (event.message == WM_COMMAND && event.notification == LBN_SELCHANGE) {
      selectionChanged();
    } else if (event.message == WM_MOUSEMOVE) {
      hoverHelp();
    } else if (event.message == WM_RBUTTONUP) {
      // Like every command of MainWindow, the context menu closes the viewer first.
      closeViewer();
      showContextMenu();
    }
    switch (event.kind) {
      case EventKind::CloseRequest:
        if (event.window == MainWindow) quitRequested = true;
        break;
      case EventKind::MenuCommand:
        if (event.source == MainWindow) {
          closeViewer();
          contextMenuCommand(event.id);
        }
        break;
      case EventKind::RepaintRequest:
        if (event.window == ViewerWindow) paintViewer();
        break;
      case EventKind::ControlCommand:
        if (event.source == MainWindow) dispatchMainCommand(event.id);
        break;
      case EventKind::None:
        break;
    }
  }
}
