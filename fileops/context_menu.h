#pragma once
// The file list's context menu.
// buildListMenu: creates listMenu with its items (called by initialise after the folders are
// known).
void buildListMenu();
void showContextMenu();
void contextMenuCommand(int id);
