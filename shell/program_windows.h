#pragma once
// The program's two windows: MainWindow with its controls, and the ViewerWindow, which shows
// pictures (and the "please wait" caption during start-up). The start sequence builds them
// (buildWindows in app/, which makes MainWindow with createMainWindow); every command reaches
// MainWindow's controls through mainControl.
#include <cstdint>
#include <string_view>

#include "platform/user/user.h"

extern Hwnd MainWindow;
extern Hwnd ViewerWindow;
// The line height of the fixed-pitch system font, measured by buildWindows.
extern int32_t lineHeight;

enum ControlId : int {
  IdExit = 1,
  IdAbort = 2,
  IdDatabaseGroup = 100,
  IdLoad = 101,
  IdSave = 102,
  IdScan = 103,
  IdInfo = 104,
  IdDatabaseLabel = 105,
  IdDisplayGroup = 110,
  IdWav = 111,
  IdMid = 112,
  IdAvi = 113,
  IdPics = 114,
  IdAll = 115,
  IdPlayerGroup = 120,
  IdPlay = 121,
  IdPause = 122,
  IdEnd = 123,
  IdEndlessLoop = 124,
  IdFileList = 130,
  IdSwap = 131,
  IdStatusLine = 140,
};

// The Display radio button of a kind of database/media_kinds.h (IdWav for KindWav ... IdAll for
// KindAll), and the kind of such a button.
constexpr int radioOfKind(int32_t kind) { return IdDisplayGroup + kind; }
constexpr int32_t kindOfRadio(int id) { return id - IdDisplayGroup; }

// The column widths of the file list (LB_SETCOLUMNWIDTH): file names only, and full paths.
constexpr int NameColumnWidth = 133;
constexpr int PathColumnWidth = 399;

// Sets lineHeight: the line height of the fixed-pitch system font, measured in a window off the
// screen (registerProgramClasses first). Leaves it as it is when no window can be made.
void measureLineHeight();
// Creates the ViewerWindow in its wait role, shown: a bare caption bar "VORN: Please wait..."
// near the centre of the screen (screenWidth, screenHeight). False when it cannot be created.
bool createWaitWindow();
// Creates MainWindow (hidden) with all its controls in their start state: the toolbarImages on
// the image buttons, names-only column width, the All filter (kindFilter too), Save, Play,
// Pause, End, Swap and Abort hidden, the radio buttons of kinds the machine cannot play
// disabled. Needs screenWidth, screenHeight and lineHeight. False when it cannot be created.
bool createMainWindow();
// The control of MainWindow with that id (NoWindow before buildWindows or for an unknown id).
Hwnd mainControl(int id);
// Shows or hides the control of MainWindow with that id.
void showMainControl(int id, bool visible);
void setMainCaption(std::string_view text);  // "VORN: " + text
