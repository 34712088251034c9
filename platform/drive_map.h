#pragma once
// The drive map: which real folder each DOS drive letter C: to Z: stands for. Written with
// defaults into the prefix on first start and re-read at each start. No two letters reach the
// same file: walks stop at mount points, other drives' roots and symbolic links.
#include <optional>
#include <string>

constexpr int DRIVE_UNKNOWN = 0;
constexpr int DRIVE_NO_ROOT_DIR = 1;
constexpr int DRIVE_REMOVABLE = 2;
constexpr int DRIVE_FIXED = 3;
constexpr int DRIVE_REMOTE = 4;
constexpr int DRIVE_CDROM = 5;

// GetDriveType for drive number 0 (A:) to 25 (Z:): 0 or 1 when the letter is not mapped.
int getDriveType(int driveNumber);
// The Unix folder of a mapped drive, or nothing.
std::optional<std::string> driveRoot(int driveNumber);
