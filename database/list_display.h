#pragma once
// The file list (control 130): the kind filter, names or full paths, and the selection.
#include <cstdint>
#include <string>

// Rebuilds VisibleList, visibleCount and the list box from the Database, kindFilter and
// showNamesOnly, with its status texts. The list has no selection afterwards.
void refreshList();
// kindFilter = All, the All radio button checked, the Pause and End buttons hidden.
void resetKindFilter();
// Radio button 111 to 115 clicked (id - 110 is the kind).
void kindRadioClicked(int id);
// The Swap button: toggles showNamesOnly, keeps the selected row.
void swapDisplayMode();

struct SelectedRow {
  std::string text;  // "ERROR" when there is no selection or its text cannot be read.
  int32_t slot = 0;  // Row index + 1 (the VisibleList slot); 0 without selection.
  bool isValid() const { return text != "ERROR" && !text.empty(); }
};
SelectedRow selectedRow();
