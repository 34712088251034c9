#pragma once
// The copy routines and the copy and delete commands.
#include <cstdint>
#include <string>
#include <string_view>

extern std::string lastCopySource;
// 0 on success, 1 on failure. Paths are DOS paths (OEM characters).
int32_t copyFile(std::string_view source, std::string_view destination);
int32_t copyFileSkipHeader(std::string_view source, std::string_view destination);
void deleteSelectedEntry();
void copySelectedFile(int32_t destinationNumber);  // 1: desktopDir, otherwise windowsDir.
