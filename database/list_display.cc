// Placeholder until this part is built; its owner replaces the bodies.
#include "database/list_display.h"
void refreshList() {}
void resetKindFilter() {}
void kindRadioClicked(int) {}
void swapDisplayMode() {}
SelectedRow selectedRow() { return {"ERROR", 0}; }
