// The hover help and its table.
#include "shell/hover_help.h"

#include <string>

#include "database/database.h"
#include "shell/program_windows.h"
#include "shell/status_line.h"

Hwnd hoverWindow{};

namespace {

struct HelpRow {
  int id;
  const char* text;
};

// Compared in this order; the first control that is the window under the pointer wins.
constexpr HelpRow helpTable[] = {
    {IdLoad, "Load an existing database from harddisc."},
    {IdSave, "Save a scan or the current database to harddisc."},
    {IdScan, "Search (=scan) drives and directories for playable or viewable files."},
    {IdInfo, "Give a short information about VORN."},
    {IdWav, "Display only WAV-files. WAV-files contain digital sounds (Multimedia)."},
    {IdMid, "Display only MID-files. MID-files contain musics. (Multimedia)"},
    {IdAvi, "Display only AVI-files. AVI-files contain video-clips. (Multimedia)"},
    {IdPics, "Display only pictures. VORN supports the 9 most used picture-formats."},
    {IdAll, "Display all kind of files which are known by VORN."},
    {IdPlay, "Play or show the selected file."},
    {IdPause, "Pause playing a multimedia-file."},
    {IdEnd, "Stop playing a multimedia-file."},
    {IdEndlessLoop, "Play multimedia-files in continous loop if checked."},
    {IdFileList,
     "Select a filename here to play or show its content. Click right after selection for menu."},
    {IdSwap, "Toggle display between filename and complete path of file."},
    {IdExit, "Quit VORN immediately."},
    {IdAbort, "Stop a running file-scan."},
};

}  // namespace

void hoverHelp() {
  const Hwnd window = windowFromPoint(getCursorPos());
  if (window == hoverWindow) return;
  hoverWindow = window;
  if (window != NoWindow) {
    for (const HelpRow& row : helpTable) {
      if (mainControl(row.id) == window) {
        showStatus(row.text);
        return;
      }
    }
  }
  showStatus(std::to_string(visibleCount) + " files available");
}
