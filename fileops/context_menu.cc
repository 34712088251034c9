// Placeholder until this part is built; its owner replaces the bodies.
#include "fileops/context_menu.h"
void buildListMenu() {}
void showContextMenu() {}
void contextMenuCommand(int) {}
