#pragma once
// Font files opened ahead: a process that will lose the right to open files (the sandboxed
// picture helper) opens the font files it may draw with while it still can, and reads them
// from memory afterwards. Single-threaded, like the metafile player that uses it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Opens each of `paths` for reading now (raising the process's descriptor limit to what they
// need, as far as it may) and keeps the descriptors to the end of the process. Paths that
// cannot be opened are left out. From this call on, fontFilesOpenedAhead is true.
void openFontFilesAhead(const std::vector<std::string>& paths);

// True once openFontFilesAhead was called: fonts must then come from fontFileBytes only.
bool fontFilesOpenedAhead();

// The bytes of a file opened ahead, mapped at the first call for the life of the process.
// Empty when the file was not opened ahead or cannot be mapped.
std::span<const uint8_t> fontFileBytes(const std::string& path);
