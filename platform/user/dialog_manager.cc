// isDialogMessage: describes a dialog's controls for the pure keyboard decision of
// dialog_keys.h and carries the answer out.
#include <cctype>
#include <vector>

#include "platform/base/text_case.h"
#include "platform/user/dialog_keys.h"
#include "platform/user/user.h"
#include "platform/user/window_internal.h"

namespace winsys {
namespace {

bool isWithin(Hwnd hwnd, Hwnd dialog) {
  for (Window* w = findWindow(hwnd); w; w = w->isChild() ? findWindow(w->parent) : nullptr)
    if (Hwnd{w->handle} == dialog) return true;
  return false;
}

char mnemonicOf(const Window& w) {
  if (w.mnemonic) return w.mnemonic;
  if (w.className == "static" && (w.style & SS_NOPREFIX)) return 0;
  const std::string& t = w.text;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] != '&') continue;
    if (t[i + 1] == '&') {
      ++i;
      continue;
    }
    return asciiUpper(t[i + 1]);
  }
  return 0;
}

DialogControl describe(Hwnd hwnd, const Window& w) {
  DialogControl c;
  c.id = w.id;
  c.visible = isWindowVisible(hwnd);
  c.enabled = w.enabledFlag();
  c.tabStop = (w.style & WS_TABSTOP) != 0;
  c.group = (w.style & WS_GROUP) != 0;
  c.mnemonic = mnemonicOf(w);
  LResult code = sendMessage(hwnd, WM_GETDLGCODE);
  c.wantsArrows = (code & DLGC_WANTARROWS) != 0;
  c.wantsChars = (code & DLGC_WANTCHARS) != 0;
  c.wantsAllKeys = (code & DLGC_WANTALLKEYS) != 0;
  if (w.className == "button") {
    uint32_t t = w.style & BS_TYPEMASK;
    if (t == BS_GROUPBOX)
      c.kind = DialogControlKind::GroupBox;
    else if (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON)
      c.kind = DialogControlKind::RadioButton;
    else if (t == BS_CHECKBOX || t == BS_AUTOCHECKBOX)
      c.kind = DialogControlKind::CheckBox;
    else
      c.kind = DialogControlKind::PushButton;
    if (c.kind == DialogControlKind::RadioButton) c.checked = sendMessage(hwnd, BM_GETCHECK) != 0;
  } else if (w.className == "static") {
    c.kind = DialogControlKind::Static;
  } else if (code & DLGC_BUTTON) {
    c.kind =
        (code & DLGC_RADIOBUTTON) ? DialogControlKind::RadioButton : DialogControlKind::PushButton;
  } else if (code & DLGC_STATIC) {
    c.kind = DialogControlKind::Static;
  }
  return c;
}

void focusControl(Hwnd hwnd) {
  setFocus(hwnd);
  if (sendMessage(hwnd, WM_GETDLGCODE) & DLGC_HASSETSEL) sendMessage(hwnd, EM_SETSEL, 0, -1);
}

}  // namespace
}  // namespace winsys

using namespace winsys;

bool isDialogMessage(Hwnd dialog, const Msg& msg) {
  Window* d = findWindow(dialog);
  if (!d || !isWithin(msg.hwnd, dialog)) return false;
  DialogKeyInput in;
  bool candidate = true;
  KeyModifiers mods = currentModifiers();
  in.shift = mods.shift;
  in.alt = (msg.lParam & KF_ALTDOWN_BIT) != 0;
  if (msg.message == WM_KEYDOWN) {
    switch (msg.wParam) {
      case VK_TAB:
        in.key = DialogKey::Tab;
        break;
      case VK_RETURN:
        in.key = DialogKey::Enter;
        break;
      case VK_ESCAPE:
        in.key = DialogKey::Escape;
        break;
      case VK_LEFT:
        in.key = DialogKey::Left;
        break;
      case VK_RIGHT:
        in.key = DialogKey::Right;
        break;
      case VK_UP:
        in.key = DialogKey::Up;
        break;
      case VK_DOWN:
        in.key = DialogKey::Down;
        break;
      default:
        candidate = false;
        break;
    }
  } else if (msg.message == WM_CHAR) {
    in.key = DialogKey::Character;
    in.character = static_cast<char>(msg.wParam);
    in.alt = false;
  } else if (msg.message == WM_SYSKEYDOWN) {
    // Alt + key: the mnemonic of the key's character.
    const char c = altKeyCharacter(static_cast<uint32_t>(msg.wParam), mods.shift);
    candidate = c != 0;
    in.key = DialogKey::Character;
    in.character = c;
    in.alt = true;
  } else {
    candidate = false;
  }
  if (!candidate) {
    translateMessage(msg);
    dispatchMessage(msg);
    return true;
  }
  std::vector<Hwnd> handles;
  std::vector<DialogControl> controls;
  int focused = -1;
  Hwnd focus = getFocus();
  for (Hwnd c : d->children) {
    Window* cw = findWindow(c);
    if (!cw) continue;
    if (c == focus || (focus != NoWindow && isWithin(focus, c)))
      focused = static_cast<int>(handles.size());
    handles.push_back(c);
    controls.push_back(describe(c, *cw));
  }
  DialogKeyResult r = classifyDialogKey(controls, focused, in);
  switch (r.action) {
    case DialogAction::PassOn:
      translateMessage(msg);
      dispatchMessage(msg);
      break;
    case DialogAction::Ignore:
      break;
    case DialogAction::MoveFocus:
      focusControl(handles[static_cast<size_t>(r.index)]);
      break;
    case DialogAction::Click: {
      // Check boxes and radio buttons take the focus; a push button is clicked where it is, so
      // the focus stays (in the main window: on the file list).
      Hwnd target = handles[static_cast<size_t>(r.index)];
      if (controls[static_cast<size_t>(r.index)].kind != DialogControlKind::PushButton)
        setFocus(target);
      sendMessage(target, BM_CLICK);
      break;
    }
    case DialogAction::Command:
      sendMessage(dialog, WM_COMMAND, static_cast<WParam>(r.id), 0);
      break;
  }
  return true;
}
