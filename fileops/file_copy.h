#pragma once
// The copy routines and the copy and delete commands.
#include <cstdint>
#include <string>
#include <string_view>

// The full path of the file copySelectedFile last set out to copy; empty at start.
extern std::string lastCopySource;

// Copies source to destination through one 8192-byte buffer. 0 on success, 1 on failure
// (source missing or unreadable, destination read-only or not creatable, a failed read or
// write). The copy is written into a temporary file in the destination's folder and renamed
// over the destination at the end, so a failure leaves an existing destination whole. Time
// stamp and attributes of the source are not carried over. Paths are DOS paths (OEM
// characters).
int32_t copyFile(std::string_view source, std::string_view destination);
// As copyFile, without the first 22 bytes of the source (the placeable header of a metafile).
// A source of 22 bytes gives an empty destination; a shorter one fails.
int32_t copyFileSkipHeader(std::string_view source, std::string_view destination);

// Removes the entry of the selected row from the Database (the file stays on disk) and
// rebuilds the list, reporting on the status line.
void deleteSelectedEntry();
// Copies the selected row's file into desktopDir (1) or windowsDir (any other number), asking
// before it overwrites, reporting on the status line.
void copySelectedFile(int32_t destinationNumber);
