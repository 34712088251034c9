/*
 * Decides what a key press means in a dialog from a plain description of its controls, and returns
 * an action instead of carrying it out. classifyDialogKey drops an out-of-range focus, hands Tab,
 * arrows and characters to one search each, and answers Enter and Escape directly. The searches
 * walk the controls by index with wrap-around and share the radio group helpers, so a group has
 * the same bounds for all of them. No state is kept between calls.
 */
#include "platform/user/dialog_keys.h"

#include <cctype>

#include "platform/base/text_case.h"
#include "platform/user/user.h"

namespace winsys {
namespace {

bool usable(const DialogControl& c) { return c.visible && c.enabled; }
// Tab stops play no part here: arrows and label mnemonics can reach a control that Tab skips.
bool focusable(const DialogControl& c) {
  return usable(c) && c.kind != DialogControlKind::Static && c.kind != DialogControlKind::GroupBox;
}

bool isRadio(std::span<const DialogControl> cs, int i) {
  return cs[static_cast<size_t>(i)].kind == DialogControlKind::RadioButton;
}

// The radio group of the radio button `i`: the run of radio buttons around it in creation order,
// from the one that starts a WS_GROUP (or follows another kind of control) to the last before
// the next WS_GROUP or other control. First index and one past the last.
void radioGroupBounds(std::span<const DialogControl> cs, int i, int* first, int* end) {
  // `i` must be a radio button. A button with WS_GROUP ends the walk back as a member of this
  // group, but ends the walk forward as the start of the next.
  int f = i;
  while (f > 0 && !cs[static_cast<size_t>(f)].group && isRadio(cs, f - 1)) --f;
  int e = i + 1;
  while (e < static_cast<int>(cs.size()) && !cs[static_cast<size_t>(e)].group && isRadio(cs, e))
    ++e;
  *first = f;
  *end = e;
}

// A radio group is one tab stop, whichever of its buttons carries WS_TABSTOP: the checked
// button (else the first usable one) takes the focus.
int landInGroup(std::span<const DialogControl> cs, int i) {
  if (!isRadio(cs, i)) return i;
  int first, end;
  radioGroupBounds(cs, i, &first, &end);
  for (int k = first; k < end; ++k) {
    const DialogControl& c = cs[static_cast<size_t>(k)];
    if (c.checked && focusable(c)) return k;
  }
  if (focusable(cs[static_cast<size_t>(i)])) return i;
  for (int k = first; k < end; ++k)
    if (focusable(cs[static_cast<size_t>(k)])) return k;
  // No button of the group can take the focus, so a caller that has not checked this must test the
  // result, as tab does.
  return i;
}

bool groupHasTabStop(std::span<const DialogControl> cs, int i) {
  int first, end;
  radioGroupBounds(cs, i, &first, &end);
  for (int k = first; k < end; ++k)
    if (cs[static_cast<size_t>(k)].tabStop) return true;
  return false;
}

// The next (previous) control with a tab stop in creation order, wrapping, whatever group it is
// in; a radio group counts once.
DialogKeyResult tab(std::span<const DialogControl> cs, int focused, bool backwards) {
  int n = static_cast<int>(cs.size());
  // The empty range -1 to -1 skips nothing when the focus is not on a radio button.
  int groupFirst = -1, groupEnd = -1;
  if (focused >= 0 && isRadio(cs, focused)) radioGroupBounds(cs, focused, &groupFirst, &groupEnd);
  // The last step comes back to the focused control, so a lone tab stop outside a radio group is
  // given the focus again.
  for (int step = 1; step <= n; ++step) {
    // In C++ % keeps the sign, hence the second + n: back from 0 among 10 controls, -1 % 10 is -1,
    // and (-1 + 10) % 10 is 9.
    int i = focused < 0 ? (backwards ? n - step : step - 1)
                        : ((focused + (backwards ? -step : step)) % n + n) % n;
    const DialogControl& c = cs[static_cast<size_t>(i)];
    if (i >= groupFirst && i < groupEnd) continue;  // Tabbing leaves the focused radio group.
    if (isRadio(cs, i)) {
      if (!groupHasTabStop(cs, i)) continue;
      const int land = landInGroup(cs, i);
      if (!focusable(cs[static_cast<size_t>(land)])) continue;
      return {DialogAction::MoveFocus, land};
    }
    if (!c.tabStop || !focusable(c)) continue;
    return {DialogAction::MoveFocus, i};
  }
  return {DialogAction::Ignore};
}

DialogKeyResult arrow(std::span<const DialogControl> cs, int focused, bool forward) {
  if (focused < 0) return {DialogAction::Ignore};
  const DialogControl& f = cs[static_cast<size_t>(focused)];
  if (f.wantsArrows || f.wantsAllKeys) return {DialogAction::PassOn};
  if (f.kind != DialogControlKind::RadioButton) return {DialogAction::Ignore};
  int first, end;
  radioGroupBounds(cs, focused, &first, &end);
  int size = end - first;
  for (int step = 1; step < size; ++step) {
    // Going back adds size - step to stay non-negative: in a group at 1 to 4, up from 1 gives 1 +
    // (0 + 3) % 4 = 4.
    int i = first + ((focused - first) + (forward ? step : size - step)) % size;
    if (focusable(cs[static_cast<size_t>(i)])) return {DialogAction::Click, i};
  }
  return {DialogAction::Ignore};
}

DialogKeyResult mnemonic(std::span<const DialogControl> cs, int focused, const DialogKeyInput& in) {
  if (!in.alt && focused >= 0) {
    const DialogControl& f = cs[static_cast<size_t>(focused)];
    if (f.wantsChars || f.wantsAllKeys) return {DialogAction::PassOn};
  }
  char want = asciiUpper(in.character);
  int n = static_cast<int>(cs.size());
  DialogKeyResult none{in.alt ? DialogAction::Ignore : DialogAction::PassOn};
  // Controls without a mnemonic hold 0, so a zero character would match them.
  if (want == 0 || want == ' ') return none;
  for (int step = 1; step <= n; ++step) {
    int i = ((focused < 0 ? -1 : focused) + step + n) % n;
    const DialogControl& c = cs[static_cast<size_t>(i)];
    if (c.mnemonic != want || !usable(c)) continue;
    switch (c.kind) {
      case DialogControlKind::PushButton:
      case DialogControlKind::CheckBox:
      case DialogControlKind::RadioButton:
        return {DialogAction::Click, i};
      case DialogControlKind::Static:
      case DialogControlKind::GroupBox:
        // The first usable match decides: if nothing after the label can take the focus, later
        // controls with the same mnemonic are not tried.
        for (int k = 1; k < n; ++k) {
          int j = (i + k) % n;
          if (focusable(cs[static_cast<size_t>(j)]))
            return {DialogAction::MoveFocus, landInGroup(cs, j)};
        }
        return none;
      default:
        return {DialogAction::MoveFocus, i};
    }
  }
  return none;
}

}  // namespace

char altKeyCharacter(uint32_t vk, bool shift) {
  if (vk == VK_ADD || (shift && vk == VK_OEM_PLUS)) return '+';
  // This must come before the digit test, which ignores Shift and would return '8'.
  if (vk == VK_MULTIPLY || (shift && vk == '8')) return '*';
  if (vk == VK_SUBTRACT || (!shift && vk == VK_OEM_MINUS)) return '-';
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<char>(vk);
  return 0;
}

DialogKeyResult classifyDialogKey(std::span<const DialogControl> controls, int focused,
                                  const DialogKeyInput& input) {
  // From here on a negative index means no focus, and any other is safe to use as a subscript.
  if (focused >= static_cast<int>(controls.size())) focused = -1;
  bool wantsAll = focused >= 0 && controls[static_cast<size_t>(focused)].wantsAllKeys;
  switch (input.key) {
    case DialogKey::Tab:
      if (wantsAll) return {DialogAction::PassOn};
      return tab(controls, focused, input.shift);
    case DialogKey::Enter:
      if (wantsAll) return {DialogAction::PassOn};
      return {DialogAction::Command, -1, 0};
    case DialogKey::Escape:
      if (wantsAll) return {DialogAction::PassOn};
      return {DialogAction::Command, -1, 2};
    case DialogKey::Left:
    case DialogKey::Up:
      return arrow(controls, focused, false);
    case DialogKey::Right:
    case DialogKey::Down:
      return arrow(controls, focused, true);
    case DialogKey::Character:
      return mnemonic(controls, focused, input);
  }
  return {};
}

}  // namespace winsys
