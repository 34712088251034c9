// The dialog keyboard decision, over described controls (no windows).
#include "platform/user/dialog_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace winsys {
namespace {

using K = DialogControlKind;

// Builds a visible, enabled, unchecked control. Kind Other also takes arrows and characters, as a
// list box does, so those keys pass on to it unless Alt is held; the tests set any other flag by
// hand.
DialogControl control(K kind, int id, char mnemonic = 0, bool tabStop = false, bool group = false) {
  DialogControl c;
  c.kind = kind;
  c.id = id;
  c.mnemonic = mnemonic;
  c.tabStop = tabStop;
  c.group = group;
  if (kind == K::Other) c.wantsArrows = c.wantsChars = true;
  return c;
}

// A layout like the main window's: a label, a radio group, a check box, a list, an image
// button with its own key, two push buttons.
std::vector<DialogControl> sample() {
  // The numbers at the line ends are the indexes that the cases use for the focus and the expected
  // result, so a control inserted in the middle shifts them. The radio group is 1 to 4: it starts
  // at the WS_GROUP on 1 and ends before the check box.
  std::vector<DialogControl> cs = {
      control(K::Static, 105, 'N'),                   // 0 label "&Name"
      control(K::RadioButton, 111, 'W', true, true),  // 1
      control(K::RadioButton, 112, 'M'),              // 2
      control(K::RadioButton, 113, 'A'),              // 3 (disabled below)
      control(K::RadioButton, 115, 'L'),              // 4 (checked below)
      control(K::CheckBox, 124, 'E', true, true),     // 5
      control(K::Other, 130, 0, true, true),          // 6 list box
      control(K::PushButton, 131, 'Y', false, true),  // 7 image button
      control(K::PushButton, 1, 'X', true, true),     // 8
      control(K::PushButton, 2, 'C', true),           // 9 (hidden below)
  };
  // Each of these three would otherwise be chosen by some case: 3 by its mnemonic and by an arrow
  // from 2, and 9 by Tab from 8 and by its mnemonic. The checked button 4 differs from the one
  // with the tab stop, 1, so landing on the checked one can be told from landing on the tab stop.
  cs[3].enabled = false;
  cs[4].checked = true;
  cs[9].visible = false;
  return cs;
}

// The main window as it is built: only the first radio button carries WS_GROUP and WS_TABSTOP,
// and no control after the radio group starts a new group.
std::vector<DialogControl> mainWindowLayout() {
  // The radio group is 3 to 7, and only the change of kind at the group box 8 ends it, as no
  // WS_GROUP follows.
  std::vector<DialogControl> cs = {
      control(K::GroupBox, 100),                      // 0 " Database "
      control(K::PushButton, 101, 'O'),               // 1 image buttons, no tab stop
      control(K::GroupBox, 110),                      // 2 " Display "
      control(K::RadioButton, 111, 'W', true, true),  // 3 WAV
      control(K::RadioButton, 112, 'M'),              // 4
      control(K::RadioButton, 113, 'A'),              // 5
      control(K::RadioButton, 114, 'P'),              // 6
      control(K::RadioButton, 115, 'L'),              // 7 All (checked)
      control(K::GroupBox, 120),                      // 8 " Player "
      control(K::CheckBox, 124, 0, true),             // 9 Endless-Loop
      control(K::Other, 130, 0, true),                // 10 file list
      control(K::Static, 140),                        // 11 status line
      control(K::PushButton, 1, 'X', true),           // 12 Exit
  };
  // The checked button is the last of the group, while the tab stop is on the first, so entering
  // the group from either side has to look at all of it.
  cs[7].checked = true;
  return cs;
}

// Tab and Shift+Tab walk every tab stop of the main window in creation order, the radio group
// once; arrows stay inside the radio group.
TEST(DialogKeys, TabOrderAcrossGroupsOfTheMainWindow) {
  const auto cs = mainWindowLayout();
  const auto Tab = DialogKey::Tab;
  struct Case {
    const char* name;
    int focused;
    DialogKeyInput input;
    DialogKeyResult want;
  };
  // In the inputs the second value is Shift. From Exit at 12, Tab wraps to 0, passes the group
  // boxes and the image button, which have no tab stop, reaches the radio button 3 and lands on
  // the checked 7. Shift+Tab from 7 skips 6 to 3 as its own group, finds no tab stop at 2 to 0 and
  // wraps to 12.
  const Case cases[] = {
      {"tab from Exit enters the radio group at All", 12, {Tab}, {DialogAction::MoveFocus, 7}},
      {"tab from All leaves the group", 7, {Tab}, {DialogAction::MoveFocus, 9}},
      {"tab from WAV leaves the group", 3, {Tab}, {DialogAction::MoveFocus, 9}},
      {"tab from the check box to the list", 9, {Tab}, {DialogAction::MoveFocus, 10}},
      {"tab from the list to Exit", 10, {Tab}, {DialogAction::MoveFocus, 12}},
      {"shift-tab from the list", 10, {Tab, true}, {DialogAction::MoveFocus, 9}},
      {"shift-tab from the check box enters the group",
       9,
       {Tab, true},
       {DialogAction::MoveFocus, 7}},
      {"shift-tab from All wraps to Exit", 7, {Tab, true}, {DialogAction::MoveFocus, 12}},
      {"down from All wraps to WAV", 7, {DialogKey::Down}, {DialogAction::Click, 3}},
      {"up from WAV wraps to All", 3, {DialogKey::Up}, {DialogAction::Click, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, classifyDialogKey(cs, c.focused, c.input));
  }
}

TEST(DialogKeys, Decisions) {
  const auto cs = sample();
  // It has no tab stop, but the cases place the focus on it directly, so Tab never has to find it.
  DialogControl edit = control(K::Other, 5);
  edit.wantsAllKeys = true;
  // The edit goes into a copy, since an eleventh control in the sample itself would take part in
  // the wrap-around of the other cases.
  auto withEdit = cs;
  withEdit.push_back(edit);  // 10: a multi-line edit.
  const auto Tab = DialogKey::Tab;
  const auto Chr = DialogKey::Character;
  struct Case {
    const char* name;
    // Points at one of the two vectors above, which outlive the table.
    const std::vector<DialogControl>* controls;
    int focused;
    DialogKeyInput input;
    DialogKeyResult want;
  };
  // A character input gives key, Shift, Alt and character. Arrow right from 2 tries the disabled 3
  // and then clicks 4. Alt with 'n' finds the label 0, whose next focusable control is the radio
  // button 1, and the focus then lands on 4, the checked button of that group. The mnemonics 'a'
  // and 'c' belong to the disabled 3 and the hidden 9, so with Alt they are swallowed, while the
  // unknown 'q' without Alt passes on.
  const Case cases[] = {
      {"tab into a radio group lands on its checked button",
       &cs,
       0,
       {Tab},
       {DialogAction::MoveFocus, 4}},
      {"tab leaves the radio group", &cs, 2, {Tab}, {DialogAction::MoveFocus, 5}},
      {"tab to the list", &cs, 5, {Tab}, {DialogAction::MoveFocus, 6}},
      {"tab skips controls without a tab stop", &cs, 6, {Tab}, {DialogAction::MoveFocus, 8}},
      {"tab skips hidden controls and wraps", &cs, 8, {Tab}, {DialogAction::MoveFocus, 4}},
      {"shift-tab goes back", &cs, 5, {Tab, true}, {DialogAction::MoveFocus, 4}},
      {"shift-tab wraps", &cs, 4, {Tab, true}, {DialogAction::MoveFocus, 8}},
      {"tab without focus takes the first", &cs, -1, {Tab}, {DialogAction::MoveFocus, 4}},
      {"down in a group clicks the next radio",
       &cs,
       1,
       {DialogKey::Down},
       {DialogAction::Click, 2}},
      {"arrows skip disabled radios", &cs, 2, {DialogKey::Right}, {DialogAction::Click, 4}},
      {"up wraps inside the group", &cs, 1, {DialogKey::Up}, {DialogAction::Click, 4}},
      {"down wraps inside the group", &cs, 4, {DialogKey::Down}, {DialogAction::Click, 1}},
      {"the list keeps its arrows", &cs, 6, {DialogKey::Down}, {DialogAction::PassOn}},
      {"arrows on a check box do nothing", &cs, 5, {DialogKey::Down}, {DialogAction::Ignore}},
      {"enter reports command 0", &cs, 8, {DialogKey::Enter}, {DialogAction::Command, -1, 0}},
      {"enter from the list reports command 0",
       &cs,
       6,
       {DialogKey::Enter},
       {DialogAction::Command, -1, 0}},
      {"escape reports IDCANCEL", &cs, 6, {DialogKey::Escape}, {DialogAction::Command, -1, 2}},
      {"a multi-line edit keeps enter", &withEdit, 10, {DialogKey::Enter}, {DialogAction::PassOn}},
      {"a multi-line edit keeps escape",
       &withEdit,
       10,
       {DialogKey::Escape},
       {DialogAction::PassOn}},
      {"a multi-line edit keeps tab", &withEdit, 10, {Tab}, {DialogAction::PassOn}},
      {"alt+key clicks a button", &cs, 6, {Chr, false, true, 'x'}, {DialogAction::Click, 8}},
      {"image-button key with alt", &cs, 6, {Chr, false, true, 'y'}, {DialogAction::Click, 7}},
      {"key alone on a button clicks", &cs, 8, {Chr, false, false, 'y'}, {DialogAction::Click, 7}},
      {"key alone goes to a list that takes chars",
       &cs,
       6,
       {Chr, false, false, 'y'},
       {DialogAction::PassOn}},
      {"radio mnemonic clicks it", &cs, 8, {Chr, false, false, 'm'}, {DialogAction::Click, 2}},
      {"disabled control has no mnemonic", &cs, 8, {Chr, false, true, 'a'}, {DialogAction::Ignore}},
      {"hidden control has no mnemonic", &cs, 8, {Chr, false, true, 'c'}, {DialogAction::Ignore}},
      {"label mnemonic focuses the next control",
       &cs,
       8,
       {Chr, false, true, 'n'},
       {DialogAction::MoveFocus, 4}},
      {"unknown key alone passes on", &cs, 8, {Chr, false, false, 'q'}, {DialogAction::PassOn}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing field by field shows in a failure whether the action, the index or the command id
    // differs.
    DialogKeyResult got = classifyDialogKey(*c.controls, c.focused, c.input);
    EXPECT_EQ(c.want.action, got.action);
    EXPECT_EQ(c.want.index, got.index);
    EXPECT_EQ(c.want.id, got.id);
  }
}

TEST(DialogKeys, SymbolMnemonicsOfImageButtons) {
  // The symbols have no upper case, so they must come through the case folding unchanged to match.
  std::vector<DialogControl> cs = {control(K::PushButton, 121, '+'),
                                   control(K::PushButton, 122, '-'),
                                   control(K::PushButton, 123, '*')};
  for (int i = 0; i < 3; ++i) {
    // Alt is off, yet the search runs: with no focus there is no control that could claim the
    // character.
    DialogKeyInput in{DialogKey::Character, false, false, "+-*"[i]};
    // The extra parentheses keep the commas of the braced value from splitting the macro's
    // arguments.
    EXPECT_EQ((DialogKeyResult{DialogAction::Click, i, 0}), classifyDialogKey(cs, -1, in));
  }
}

TEST(DialogKeys, EmptyDialog) {
  std::vector<DialogControl> none;
  // With no controls the search loop does not run, so the remainder by the control count, here
  // zero, is never computed.
  EXPECT_EQ(DialogAction::Ignore, classifyDialogKey(none, -1, {DialogKey::Tab}).action);
  // Escape needs no control at all: with no focus, nothing can claim the key and the command is
  // still reported.
  EXPECT_EQ(DialogAction::Command, classifyDialogKey(none, -1, {DialogKey::Escape}).action);
}

}  // namespace
}  // namespace winsys
