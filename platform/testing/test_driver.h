#pragma once
// The test driver: runs the window system on the headless backend and drives it like a user
// (pointer and keys at screen positions, queued like real input), pumps the queue, reads the
// state of windows and controls and snapshots windows to PNG. Used by the tests of every layer.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"
#include "platform/user/user.h"

// initWindowSystem(Backend::Headless, screen) and its end.
Status startHeadlessForTesting(Point screen = {640, 480});
void stopHeadlessForTesting();

enum class MouseButton { Left, Right };
struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
};

// Input at screen positions; nothing happens until messages are taken from the queue.
void moveMouse(Point screen);
void clickAt(Point screen, MouseButton button = MouseButton::Left);  // Press and release.
void doubleClickAt(Point screen);
void rightClickAt(Point screen);
void dragFromTo(Point from, Point to);  // Left button, with a few moves between.
// Key down and up; character keys (letters, digits, space, + - *) also type their character
// unless Control or Alt is held. Letters are upper case with Shift.
void pressKey(uint32_t vk, Modifiers modifiers = {});
void typeText(std::string_view text);  // Windows-1252 characters, as WM_CHAR.
void clickControl(Hwnd control);       // The centre of a control (or window).
// The left button pressed (and held) or released at a screen position.
void pressAndHoldForTesting(Point screen);
void releaseForTesting(Point screen);
// The desktop gives the keyboard to another program, and the user comes back.
void switchToAnotherProgramForTesting();
void comeBackFromAnotherProgramForTesting();

// Takes and dispatches messages (translateMessage + dispatchMessage; isDialogMessage is not
// applied) until the queue is empty or `maxMessages` were handled; paints what is invalid.
void pumpMessages(int maxMessages = 10000);
// Called by peekMessage each time it finds the queue empty (nullptr: none). Lets tests inject
// input while a program loop or a modal dialog loop spins. While a hook is set, empty polls
// never wait.
void setIdleHookForTesting(std::function<void()> hook);
// The fake clock of the window system's timers and deadlines (the repeat of a held scroll
// arrow, the idle waits, the 30 seconds after which a headless dialog without input gives up;
// see user/window_clock.h): from useFakeClockForTesting() until stopHeadlessForTesting, time
// moves only by advanceClockForTesting and by the idle waits, which then return at once.
void useFakeClockForTesting();
void advanceClockForTesting(int milliseconds);
// Whether spinning empty polls may wait briefly (on by default; the poll benchmark measures
// the bare cost with it off).
void setIdleWaitForTesting(bool enabled);

// Called with each top-level window as it is put on the screen (nullptr: none); what the
// screen shows then is what pixelAtNoPaint reads and what the windows' texts say, less the
// windows still invalid (hasPendingPaint).
void setPresentObserverForTesting(std::function<void(Hwnd topLevel)> observer);
// Whether the window has an area waiting to be painted.
bool hasPendingPaint(Hwnd hwnd);

// Top-level windows, front first.
std::vector<Hwnd> topLevelWindows();

std::string windowText(Hwnd hwnd);
bool isVisible(Hwnd hwnd);
bool isEnabled(Hwnd hwnd);
bool isChecked(Hwnd button);
std::vector<std::string> listRows(Hwnd listBox);
int listSelection(Hwnd listBox);  // -1 when nothing is selected.
Hwnd focusedWindow();
Rect windowRect(Hwnd hwnd);         // Screen coordinates, frame included.
Rect controlScreenRect(Hwnd hwnd);  // Same as windowRect; named for controls.
// How many frames of the top-level window went to the display with nothing left to paint after
// the display reported the window exposed (mapped on the screen). From the first one on, the
// screen shows the window as it is painted: a screenshot taken then shows it. Always 0 on the
// headless backend, which has no screen.
int completeFramesPresented(Hwnd topLevel);
// Paints what is pending and writes the top-level window (frame included) as PNG.
Status snapshotPng(Hwnd topLevel, const std::string& unixPath);
// The colour of one pixel of a top-level window's image (window coordinates, frame included),
// after painting what is pending; pixelAtNoPaint reads the image as it stands.
Color pixelAt(Hwnd topLevel, Point p);
Color pixelAtNoPaint(Hwnd topLevel, Point p);
