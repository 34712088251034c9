#pragma once
// DOS path texts: parsing against the current directory, the path length limit, DOS wildcard
// matching and the platform's case rule. Pure text work; the file system is reached by the
// backends that use these.
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"
#include "platform/base/text_case.h"

// The longest DOS path the file services accept (a longer one is "path not found").
constexpr size_t MaxDosPath = 259;

// An absolute DOS path split into its parts: drive number 0 (A:) to 25 (Z:) and the
// components below the root, with "." and ".." already applied.
struct DosPath {
  int drive = -1;
  std::vector<std::string> components;
};

// Parses `text` (backslashes or forward slashes; drive-relative and relative paths resolve
// against the current directory). Fails with "path not found" (DOS error 3) for an empty text, a
// bad drive letter, or a path longer than MaxDosPath once made absolute. ".." at the root stays
// at the root, as DOS does.
Status parseDosPath(std::string_view text, DosPath* out);
// The same against `current` (a parsed absolute path, such as a file dialog's folder) instead of
// the current directory: an absolute text as it stands, "\X" from the root of current's drive,
// "D:X" from D:'s root unless D: is current's drive, anything else from `current`. An empty text
// is `current` itself. Fails like parseDosPath for a bad drive letter or a result longer than
// MaxDosPath.
Status parseDosPathFrom(const DosPath& current, std::string_view text, DosPath* out);
// "D:\MUSIC\A.WAV" for a parsed path; "D:\" for a drive root.
std::string formatDosPath(const DosPath& path);

// The case rule of the file services (foldLowerByte, foldLowerText, equalsFolded) is that of
// text_case.h.

// True when `pattern` holds a wildcard (* or ?).
bool hasWildcard(std::string_view pattern);
// DOS wildcard matching, case-insensitive by the rule above: "*" matches any run of characters,
// "?" exactly one; "*.*" and "*" match every name, with or without a dot; a pattern ending in
// ".*" also matches the name without that extension ("README.*" matches "README").
bool matchesDosWildcard(std::string_view name, std::string_view pattern);

// The current directory for relative paths, as an absolute DOS path without a trailing
// backslash (a drive root is "C:\"). The program directory by default.
void setCurrentDosDirectory(std::string_view dosPath);
std::string currentDosDirectory();
