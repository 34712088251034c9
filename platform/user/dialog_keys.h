#pragma once
// The dialog keyboard decision: which key does what among a dialog's controls. A pure function
// over a description of the controls, so that it is tested without any window; isDialogMessage
// describes the real controls and carries out the answer.
#include <cstdint>
#include <span>

namespace winsys {

enum class DialogControlKind {
  PushButton,  // Plain, default or owner-drawn push buttons.
  CheckBox,
  RadioButton,
  GroupBox,
  Static,
  Other,  // List boxes, edits, scroll bars.
};

struct DialogControl {
  DialogControlKind kind = DialogControlKind::Other;
  int id = 0;
  bool visible = true;
  bool enabled = true;
  bool tabStop = false;
  bool group = false;  // WS_GROUP: starts a group.
  bool checked = false;
  char mnemonic = 0;  // Upper-case mnemonic character ("&" letter or the button's own key); 0 none.
  bool wantsArrows = false;
  bool wantsChars = false;
  bool wantsAllKeys = false;  // Takes Enter, Escape and Tab too (multi-line edits).
};

enum class DialogKey { Tab, Enter, Escape, Left, Right, Up, Down, Character };

struct DialogKeyInput {
  DialogKey key = DialogKey::Character;
  bool shift = false;
  bool alt = false;
  char character = 0;  // For DialogKey::Character: the typed character.
};

enum class DialogAction {
  PassOn,     // Not a dialog key here: the message goes to the focused control as usual.
  Ignore,     // A dialog key with nothing to do: swallowed.
  MoveFocus,  // Focus `index`.
  Click,      // Focus `index` and click it (buttons, check boxes, radio buttons).
  Command,    // WM_COMMAND with id `id` and lParam 0 to the dialog.
};

struct [[nodiscard]] DialogKeyResult {
  DialogAction action = DialogAction::PassOn;
  int index = -1;  // Control index for MoveFocus and Click.
  int id = 0;      // Command id.
  bool operator==(const DialogKeyResult&) const = default;
};

// `focused` is the index of the control with the focus, or -1. Rules:
// - Tab / Shift+Tab: the next / previous visible, enabled control with a tab stop in creation
//   order (wrapping), whatever group it is in. A radio group (the run of radio buttons that
//   starts at a WS_GROUP or after another kind of control) is one stop when one of its buttons
//   has a tab stop: its checked button takes the focus (else the first usable one).
// - Arrows on a radio button: the next / previous usable button of its radio group (wrapping),
//   clicked; controls that want arrows keep them; elsewhere arrows do nothing.
// - Enter: Command 0 unless the focused control wants all keys.
// - Escape: Command 2 (IDCANCEL) unless the focused control wants all keys.
// - A character: with Alt, or alone when the focused control does not take characters, the
//   control whose mnemonic it is (case-insensitive, searched after the focused one): buttons,
//   check boxes and radio buttons are clicked; a static or group box moves the focus to the next
//   control that can take it. No match: PassOn without Alt, Ignore with Alt.
DialogKeyResult classifyDialogKey(std::span<const DialogControl> controls, int focused,
                                  const DialogKeyInput& input);

// The character a key pressed together with Alt stands for (WM_SYSCHAR, mnemonics), as on a US
// keyboard: letters (upper case) and digits, "+" and "-" and "*" of the keypad, "-" of the main
// keyboard, and with Shift "+" (the "=" key) and "*" (the "8" key). 0 for other keys.
char altKeyCharacter(uint32_t vk, bool shift);

}  // namespace winsys
