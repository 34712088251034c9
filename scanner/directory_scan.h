#pragma once
// The drive walk that fills the Database: every chosen drive from its root downwards, depth
// first in directory order, collecting the lower-cased full path of each media file.
#include <cstdint>
#include <string>
#include <string_view>

// The search attribute mask: 0x31 (archive, directory, read-only), 0x33 with hidden entries.
extern uint8_t scanAttributes;
// Set when the user clicks Abort during the walk; kept until the next scan starts.
extern bool scanAborted;

// Scans the drives of driveSelected into the Database with the window locked, then sorts,
// lists and reports the count, and, when the Database was full, how many media files it had no
// room for. Called by scanCommand when at least one drive was chosen.
void scanSelectedDrives();
// Lists the directory of `pattern` (a path ending in "*.*"), appends its media files (counting
// in entriesLeftOut those a full Database has no room for) and, when depth is not 0, walks each
// subdirectory with depth + 1, polling once before each for Abort. A directory that cannot be
// listed counts as empty.
void scanDirectory(std::string_view pattern, uint16_t depth);

// Whether a file of this name is collected, by scanAllKinds and the support flags: the key "."
// + the last three characters (the whole name when shorter) must occur in allMediaExtensions(),
// or, when not every kind is collected, in the extensions of KindPics, unless the name ends in
// the extension of a playable kind the machine supports (database/media_kinds.h). Letters are
// compared after foldLower.
bool isMediaFileName(std::string_view name);
// The pattern up to and including its last backslash; else up to its last colon; else empty.
std::string_view directoryPrefix(std::string_view pattern);
