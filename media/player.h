#pragma once
// The media player: selection feedback, the Play command and the modal MCI player.
#include <string>

extern std::string currentFileText;
extern std::string osPath;
extern std::string hiddenDisplayText;
void selectionChanged();
void playCommand();
void playMediaFile();
