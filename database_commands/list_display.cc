// The file list: the kind filter and file names or full paths.
#include "database_commands/list_display.h"

#include <string>

#include "database/case_rules.h"
#include "database/database.h"
#include "database/media_kinds.h"
#include "platform/user/user.h"
#include "shell/dialog_windows.h"
#include "shell/event_poll.h"
#include "shell/globals.h"
#include "shell/list_selection.h"
#include "shell/program_windows.h"
#include "shell/status_line.h"

void refreshList() {
  setCursor(Cursor::Hourglass);
  showStatus("Sorting file-mask");
  updateAllWindows();  // The rebuild does not poll: what is due is seen while it runs.
  const Hwnd list = mainControl(IdFileList);
  sendMessage(list, LB_RESETCONTENT);
  showWindow(ViewerWindow, SW_HIDE);
  int32_t c = 0;
  for (int32_t k = 1; k <= entryCount; ++k) {
    if (entryIsOfKind(Database[k], kindFilter)) VisibleList[++c] = Database[k];
  }
  sendMessage(list, LB_SETCOLUMNWIDTH, showNamesOnly ? NameColumnWidth : PathColumnWidth);
  for (int32_t r = 1; r <= c; ++r) {
    const std::string row =
        showNamesOnly ? std::string(fileNamePart(VisibleList[r])) : VisibleList[r];
    sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(row.c_str()));
  }
  visibleCount = c;
  showStatus(std::to_string(c) + " files available");
  setCursor(Cursor::Arrow);
}

void resetKindFilter() {
  sendMessage(mainControl(radioOfKind(kindFilter)), BM_SETCHECK, 0);
  kindFilter = KindAll;
  sendMessage(mainControl(IdAll), BM_SETCHECK, 1);
  showWindow(mainControl(IdPause), SW_HIDE);
  showWindow(mainControl(IdEnd), SW_HIDE);
}

void kindRadioClicked(int id) {
  const int32_t kind = kindOfRadio(id);
  if (sendMessage(mainControl(id), BM_GETCHECK) != 0 && kindFilter != kind) {
    kindFilter = kind;
    refreshList();
  }
}

void swapDisplayMode() {
  showNamesOnly = !showNamesOnly;
  const SelectedRow selected = selectedRow();
  const bool noted = selected.isValid();
  if (showNamesOnly) {
    setButtonImages(mainControl(IdSwap), toolbarImages[Swap0], toolbarImages[Swap1]);
  } else {
    setButtonImages(mainControl(IdSwap), toolbarImages[Swap1], toolbarImages[Swap0]);
  }
  refreshList();
  if (noted) {
    sendMessage(mainControl(IdFileList), LB_SETCURSEL, static_cast<WParam>(selected.slot - 1));
    pollEvent();
  }
}
