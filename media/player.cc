// Placeholder until this part is built; its owner replaces the bodies.
#include "media/player.h"
std::string currentFileText;
std::string osPath;
std::string hiddenDisplayText;
void selectionChanged() {}
void playCommand() {}
void playMediaFile() {}
