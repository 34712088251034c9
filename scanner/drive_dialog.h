#pragma once
// The Scan command: the drive selection dialog, then the scan.
#include <array>

extern std::array<bool, 27> driveSelected;  // 0 = A: ... 25 = Z:
extern bool includeHidden;
void scanCommand();
