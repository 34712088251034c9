#pragma once
// File copies through one fixed buffer, for the commands that copy a selected file and for the
// player and viewer, which work on copies of hidden files and metafiles.
#include <cstdint>
#include <string_view>

// Copies source to destination through one 8192-byte buffer. 0 on success, 1 on failure
// (source missing, unreadable or no regular file (a device, a FIFO, a socket, a folder),
// destination read-only, not creatable or no regular file, a failed read or write). The copy
// is written into a temporary file in the destination's folder and renamed over the destination
// at the end, so a failure leaves an existing destination whole. Time stamp and attributes of
// the source are not carried over. Paths are DOS paths (OEM characters).
int32_t copyFile(std::string_view source, std::string_view destination);
// As copyFile, without the first 22 bytes of the source (the placeable header of a metafile).
// A source of 22 bytes gives an empty destination; a shorter one fails.
int32_t copyFileSkipHeader(std::string_view source, std::string_view destination);
