#pragma once
// The Open and Save As dialogs in the Windows 3.1 layout, over the DOS file services and the
// drive map. Modal: the owner is disabled while they run.
#include <cstdint>
#include <string>

#include "platform/user.h"

constexpr uint32_t OFN_READONLY = 0x00000001;
constexpr uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
constexpr uint32_t OFN_HIDEREADONLY = 0x00000004;
constexpr uint32_t OFN_PATHMUSTEXIST = 0x00000800;
constexpr uint32_t OFN_FILEMUSTEXIST = 0x00001000;

struct OpenFileName {
  Hwnd owner = NoWindow;
  std::string title;
  std::string filterDescription;  // One filter pair, e.g. "VORN-Database" with "*.VDB".
  std::string filterPattern;
  int filterIndex = 0;
  std::string file;        // In: initial name; out: the chosen full DOS path, "" on cancel.
  size_t maxFile = 240;    // Size of the caller's file-name buffer, terminating NUL included.
  std::string fileTitle;   // Out: the chosen name without its directory.
  size_t maxFileTitle = 240;
  std::string initialDir;  // DOS path; empty: the current directory.
  std::string defaultExtension;  // Without the dot; added to a name that has none.
  uint32_t flags = 0;      // OFN_*; OFN_READONLY also reports the read-only box on return.
};

// Return true when the user chose a file (ofn->file holds the full DOS path); false on Cancel
// or failure, with ofn->file empty.
bool getOpenFileName(OpenFileName* ofn);
bool getSaveFileName(OpenFileName* ofn);
