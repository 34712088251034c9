// The program's dialog windows, their controls and owner-drawn buttons, and the window
// procedure of every program window.
#include "shell/dialog_windows.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "platform/user/control_painter.h"
#include "shell/event_poll.h"
#include "shell/program_windows.h"

namespace {

struct DialogWindow {
  DialogNumber number = DialogNumber::Main;
  Hwnd window = NoWindow;
  Hfont font{};
  std::vector<Hwnd> controls;  // Creation order.
};

struct ImagePair {
  Hbitmap first{};
  Hbitmap second{};
};

// Open dialog windows, ordered by number (MainWindow first).
std::vector<DialogWindow> dialogs;
std::map<Hwnd, ImagePair> imageButtons;
std::set<Hwnd> faceButtons;

DialogWindow* findDialog(Hwnd window) {
  for (DialogWindow& d : dialogs)
    if (d.window == window) return &d;
  return nullptr;
}

void forgetButtonsOf(const DialogWindow& d) {
  for (Hwnd c : d.controls) {
    imageButtons.erase(c);
    faceButtons.erase(c);
  }
}

void drawImageButton(const DrawItemStruct& item, const ImagePair& pair) {
  if (!(item.itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) return;  // Focus is not drawn.
  Hbitmap bitmap = (item.itemState & ODS_SELECTED) ? pair.second : pair.first;
  if (bitmap == Hbitmap{}) return;
  Hdc memory = createCompatibleDC(item.hdc);
  Hbitmap old = selectObject(memory, bitmap);
  Rect client = getClientRect(item.hwndItem);
  bitBlt(item.hdc, 0, 0, client.width(), client.height(), memory, 0, 0, SRCCOPY);
  selectObject(memory, old);
  deleteDC(memory);
}

void drawFaceButton(const DrawItemStruct& item) {
  // Every action redraws the whole key: the result is the same as drawing only the changed part.
  ButtonLook look;
  look.pushed = (item.itemState & ODS_SELECTED) != 0;
  look.focused = (item.itemState & ODS_FOCUS) != 0;
  look.disabled = (item.itemState & ODS_DISABLED) != 0;
  // The caption is drawn in the dialog's font; a button outside a program dialog keeps the
  // font the context has.
  const DialogWindow* d = findDialog(getParent(item.hwndItem));
  drawButtonFace(item.hdc, getClientRect(item.hwndItem), getWindowText(item.hwndItem), look,
                 d ? d->font : Hfont{});
}

}  // namespace

void registerProgramClasses() {
  registerClass({DialogClassName, programWindowProcedure, DialogGrey});
  registerClass({ViewerClassName, programWindowProcedure, std::nullopt});
}

Hwnd openDialogWindow(DialogNumber number, std::string_view title, int x, int y, int width,
                      int height) {
  for (const DialogWindow& d : dialogs) {
    if (d.number == number) {
      closeDialogWindow(d.window);
      break;
    }
  }
  registerProgramClasses();
  // The place asked for, moved the least needed to lie fully on the screen (near an edge, the
  // drive dialog at the pointer would run off it).
  const Point screen = screenSize();
  x = std::max(0, std::min(x, screen.x - width));
  y = std::max(0, std::min(y, screen.y - height));
  Hwnd window = createWindow(DialogClassName, title, dialogStyle, x, y, width, height);
  if (window == NoWindow) return NoWindow;
  // Every other dialog opens over the main window: the window manager keeps it above.
  if (MainWindow != NoWindow && isWindow(MainWindow)) setDesktopOwner(window, MainWindow);
  setWindowBackground(window, DialogGrey);
  LogFont font;
  font.height = -10;
  font.weight = FW_NORMAL;
  font.faceName = "MS Sans Serif";
  DialogWindow d{number, window, createFont(font), {}};
  auto at = std::find_if(dialogs.begin(), dialogs.end(),
                         [number](const DialogWindow& o) { return o.number > number; });
  dialogs.insert(at, d);
  return window;
}

void closeDialogWindow(Hwnd dialog) {
  auto it = std::find_if(dialogs.begin(), dialogs.end(),
                         [dialog](const DialogWindow& d) { return d.window == dialog; });
  if (it == dialogs.end()) {
    destroyWindow(dialog);
    return;
  }
  DialogWindow d = *it;
  dialogs.erase(it);
  forgetButtonsOf(d);
  destroyWindow(d.window);
  if (d.font != Hfont{}) deleteObject(d.font);
}

Hwnd createControl(Hwnd parent, std::string_view className, std::string_view text, uint32_t style,
                   int id, int x, int y, int width, int height) {
  Hwnd control =
      createWindow(className, text, style | WS_CHILD | WS_VISIBLE, x, y, width, height, parent, id);
  if (control == NoWindow) return control;
  if (DialogWindow* d = findDialog(parent)) {
    sendMessage(control, WM_SETFONT, static_cast<WParam>(d->font), 0);
    d->controls.push_back(control);
  }
  return control;
}

Hwnd createFaceButton(Hwnd parent, std::string_view caption, uint32_t style, int id, int x, int y,
                      int width, int height) {
  Hwnd button = createControl(parent, "button", caption, (style & ~BS_TYPEMASK) | BS_OWNERDRAW, id,
                              x, y, width, height);
  if (button != NoWindow) faceButtons.insert(button);
  return button;
}

Hwnd createImageButton(std::string_view placeholder, int id, int x, int y, int width, int height,
                       char mnemonic) {
  Hwnd button =
      createControl(MainWindow, "button", placeholder, BS_OWNERDRAW, id, x, y, width, height);
  if (button == NoWindow) return button;
  imageButtons[button] = ImagePair{};
  setButtonMnemonic(button, mnemonic);
  return button;
}

void setButtonImages(Hwnd button, Hbitmap first, Hbitmap second) {
  auto it = imageButtons.find(button);
  if (it == imageButtons.end()) return;
  it->second = ImagePair{first, second};
  invalidateRect(button, nullptr, false);
  updateWindow(button);
}

std::vector<Hwnd> openDialogWindows() {
  std::vector<Hwnd> out;
  for (const DialogWindow& d : dialogs)
    if (isWindow(d.window)) out.push_back(d.window);
  return out;
}

bool isProgramDialog(Hwnd window) { return window != NoWindow && findDialog(window) != nullptr; }

std::vector<Hwnd> dialogControls(Hwnd dialog) {
  const DialogWindow* d = findDialog(dialog);
  return d ? d->controls : std::vector<Hwnd>{};
}

bool isPushButton(Hwnd control) {
  if (control == NoWindow || getClassName(control) != "button") return false;
  const uint32_t type = getWindowStyle(control) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
}

bool drawOwnerButton(const DrawItemStruct& item) {
  if (auto it = imageButtons.find(item.hwndItem); it != imageButtons.end()) {
    drawImageButton(item, it->second);
    return true;
  }
  if (faceButtons.count(item.hwndItem)) {
    drawFaceButton(item);
    return true;
  }
  return false;
}

LResult programWindowProcedure(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case WM_CLOSE:
      // The window stays; the loop that sees the request decides.
      recordCloseRequest(hwnd);
      return 0;
    case WM_COMMAND:
      recordCommand(hwnd, wParam, lParam);
      return 0;
    case WM_DRAWITEM:
      if (drawOwnerButton(*reinterpret_cast<const DrawItemStruct*>(lParam))) return 1;
      break;
    case WM_PAINT:
      if (hwnd == ViewerWindow) {
        // The viewer is drawn by the program after the poll returns (paintViewer, through its
        // own context); here the invalid area is only erased and validated.
        PaintStruct paint;
        beginPaint(hwnd, &paint);
        endPaint(hwnd, paint);
        recordRepaint(hwnd);
        return 0;
      }
      break;
    default:
      break;
  }
  return defWindowProc(hwnd, message, wParam, lParam);
}

void destroyWindows() {
  if (ViewerWindow != NoWindow) destroyWindow(ViewerWindow);
  ViewerWindow = NoWindow;
  while (!dialogs.empty()) closeDialogWindow(dialogs.back().window);
  MainWindow = NoWindow;
  imageButtons.clear();
  faceButtons.clear();
}
