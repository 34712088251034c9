#pragma once
// The .VDB database file: CR LF lines, slot 0 first, read by the rules of database_lines.h.
#include <string_view>

#include "platform/base/status.h"

// Reads the file into the Database (line 1 to slot 0, line k+1 to slot k) and sets entryCount
// to the number of lines read less one (0 for an empty file), and entriesLeftOut to the complete
// lines after the last slot (counted in a bounded part of the file). On failure the slots read
// so far keep what was read into them, entryCount is 0 with nothing left out, and the failure is
// returned; the file is closed either way.
Status readDatabaseFile(std::string_view path);
// Writes slots 0 to entryCount as CR LF lines through an atomic replace: a failed write leaves
// the old file whole and is returned.
Status writeDatabaseFile(std::string_view path);
