#pragma once
// The one reader of the files the program reads as text: the .VDB databases, VORN.INI,
// SYSTEM.INI, drives.ini and the system's own small text files (the mount table). A file is read
// whole into memory up to a limit fit for the file, or handed on in pieces to a reader that sets
// its own limit, and never blocks the program: it is opened without waiting (a FIFO with no
// writer, a device) and read only when it is a regular file.
#include <cstddef>
#include <functional>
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
// For a file read as it goes (with no limit of its own): passes the bytes of the regular file at
// the DOS path in order, in pieces of at most 64 KiB, to `consume` until the file ends or
// `consume` returns false. The same failures as dosReadTextFile; after a read error the pieces
// passed before it stay passed, and the failure is returned.
Status dosReadTextFileInPieces(std::string_view dosPath,
                               const std::function<bool(std::string_view piece)>& consume);
