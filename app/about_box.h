#pragma once
// The About box: the author's note and an OK button, modal over MainWindow.
#include <string>

// Opens the box, disables MainWindow and polls until a command other than the note's own (id 0
// or 5) arrives: OK (1), Alt+O, Enter or Space on OK, or Escape (2). Then enables MainWindow and
// destroys the box.
void aboutBox();
// The note shown in the box: lines that begin with a blank, separated by CR LF, ending with one.
std::string aboutNoteText();
