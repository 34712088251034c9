#pragma once
// The program's dialog windows (MainWindow among them) and their controls: the shared look,
// the registry pollEvent's dialog keyboard handling reads, the owner-drawn buttons, and the
// window procedure of every program window.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "shell/dialog_numbers.h"

constexpr uint32_t dialogStyle = 0x00080002;
// The light grey every dialog window of the program is filled with.
constexpr Color DialogGrey{192, 192, 192};
// The window classes of the program's windows; both use programWindowProcedure.
constexpr const char* DialogClassName = "VornDialog";
constexpr const char* ViewerClassName = "VornViewer";

// Registers both window classes. Called before every window of them is created: the window
// system may have been restarted (tests), and registering a class twice only replaces it.
void registerProgramClasses();

// The shared look of the program's dialog windows: a top-level window of dialogStyle filled
// light grey, registered with pollEvent's dialog handling while it exists. `number` identifies
// the dialog; opening a number that is open destroys the old one first. Its controls get the
// dialog font ("MS Sans Serif", height -10). Its outer rectangle is the one asked for, moved the
// least needed to lie fully on the screen (at the top-left corner when it is larger than the
// screen). The window is created hidden; the caller shows it.
// Returns NoWindow when it cannot be created.
Hwnd openDialogWindow(DialogNumber number, std::string_view title, int x, int y, int width,
                      int height);
// Destroys a window made by openDialogWindow (with its controls and font) and unregisters it.
void closeDialogWindow(Hwnd dialog);
// Creates a visible child control of a program window (WS_CHILD | WS_VISIBLE are added to
// `style`) with the window's font. Returns NoWindow when it cannot be created.
Hwnd createControl(Hwnd parent, std::string_view className, std::string_view text, uint32_t style,
                   int id, int x, int y, int width, int height);
// A faceButton: an owner-drawn push button drawn as a raised 3-D key with its caption ("&" marks
// the mnemonic), in the platform painter's face-button look. BS_OWNERDRAW is added to `style`.
Hwnd createFaceButton(Hwnd parent, std::string_view caption, uint32_t style, int id, int x, int y,
                      int width, int height);
// An image button of MainWindow: an owner-drawn button that shows the first bitmap of its pair,
// the second while pressed (none until setButtonImages), with the mnemonic key `mnemonic`.
// `placeholder` is its window text.
Hwnd createImageButton(std::string_view placeholder, int id, int x, int y, int width, int height,
                       char mnemonic);
// Replaces an image button's pair of bitmaps (normal, pressed), keeps its mnemonic and redraws
// the button at once. The bitmaps stay owned by the caller (the toolbarImages).
void setButtonImages(Hwnd button, Hbitmap first, Hbitmap second);

// The open dialog windows in pollEvent's order (MainWindow first), for the dialog keyboard
// handling.
std::vector<Hwnd> openDialogWindows();
// Whether `window` is one of the open dialog windows.
bool isProgramDialog(Hwnd window);
// The controls created with createControl in a dialog window, in creation order (empty for a
// window that is not an open dialog).
std::vector<Hwnd> dialogControls(Hwnd dialog);
// Whether a control is a push button (plain, default or owner-drawn) of the button class.
bool isPushButton(Hwnd control);

// Draws one owner-drawn button of the program (image or face button) as the window system asks
// in WM_DRAWITEM. Returns false when the control is not one of the program's owner-drawn buttons.
bool drawOwnerButton(const DrawItemStruct& item);
// The window procedure of every program window (dialogs and the ViewerWindow): it reports
// closing, commands and the viewer's repaints to pollEvent and draws the owner-drawn buttons.
LResult programWindowProcedure(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam);
// Destroys both windows (ViewerWindow first) and every open dialog window, and forgets their
// buttons. Called by cleanUp.
void destroyWindows();
