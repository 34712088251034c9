#pragma once
// The media player: selection feedback, the Play command and the modal MCI player.
#include <string>

extern std::string currentFileText;
extern std::string osPath;
extern std::string hiddenDisplayText;
void selectionChanged();
void playCommand();
void playMediaFile();
// The player keeps the addresses of MMSYSTEM's functions once it has found them; tests of a
// machine without MMSYSTEM make it look them up again.
void forgetMmsystemForTesting();
