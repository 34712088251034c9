#pragma once
// The one reader of the files the program reads as text: the .VDB databases, VORN.INI,
// SYSTEM.INI, drives.ini and the system's own small text files (the mount table). A file is read
// whole into memory, up to a limit fit for the file, and never blocks the program: it is opened
// without waiting (a FIFO with no writer, a device) and read only when it is a regular file.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/status.h"

// The limit of the small configuration files (VORN.INI, SYSTEM.INI, drives.ini, the mount
// table): far above what they hold, low enough that any file is read in an instant.
constexpr size_t ConfigurationFileLimit = size_t{1} << 20;

// Reads at most `limit` bytes of the regular file at the Unix path `unixPath` (symbolic links
// followed) into *text; a longer file is read up to the limit, which is not an error. A folder,
// device, FIFO or socket fails with AccessDenied (DOS error 5) without being read; a missing
// file fails with NotFound; a read error fails with IoError. On failure *text is empty.
Status readTextFile(const std::string& unixPath, size_t limit, std::string* text);
// The same for a DOS path, resolved through the drive map like dosOpen does.
Status dosReadTextFile(std::string_view dosPath, size_t limit, std::string* text);
