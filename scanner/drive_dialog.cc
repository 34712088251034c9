// Placeholder until this part is built; its owner replaces the bodies.
#include "scanner/drive_dialog.h"
std::array<bool, 27> driveSelected{};
bool includeHidden = false;
void scanCommand() {}
