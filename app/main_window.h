#pragma once
// MainWindow, the ViewerWindow, the control ids and the owner-drawn buttons.
#include <cstdint>
#include <string_view>

#include "platform/gdi.h"
#include "platform/user.h"

extern Hwnd MainWindow;
extern Hwnd ViewerWindow;
extern int32_t lineHeight;
constexpr uint32_t dialogStyle = 0x00080002;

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

void buildWindows();
// The control of MainWindow with that id.
Hwnd mainControl(int id);
void setButtonImages(Hwnd button, Hbitmap first, Hbitmap second);
void setMainCaption(std::string_view text);  // "VORN: " + text

// The shared look of the program's dialog windows: a top-level window of dialogStyle filled
// light grey, registered with pollEvent's dialog handling while it exists. `number` identifies
// the dialog (1 MainWindow, 2 drive dialog, ...); opening a number that is open destroys the old
// one first. Its controls get the dialog font ("MS Sans Serif", height -10).
Hwnd openDialogWindow(int number, std::string_view title, int x, int y, int width, int height);
void closeDialogWindow(Hwnd dialog);
// Creates a control of a program window with the window's font.
Hwnd createControl(Hwnd parent, std::string_view className, std::string_view text, uint32_t style,
                   int id, int x, int y, int width, int height);
// A faceButton: an owner-drawn push button drawn as a raised 3-D key with its caption.
Hwnd createFaceButton(Hwnd parent, std::string_view caption, uint32_t style, int id, int x, int y,
                      int width, int height);
