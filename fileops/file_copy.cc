// Placeholder until this part is built; its owner replaces the bodies.
#include "fileops/file_copy.h"
std::string lastCopySource;
int32_t copyFile(std::string_view, std::string_view) { return 1; }
int32_t copyFileSkipHeader(std::string_view, std::string_view) { return 1; }
void deleteSelectedEntry() {}
void copySelectedFile(int32_t) {}
