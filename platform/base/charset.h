#pragma once
// The platform's 8-bit character set is Windows-1252, used as both ANSI and OEM. Unix names (UTF-8
// or arbitrary bytes) map to exactly one 8-bit name and back; what Windows-1252 cannot hold, and
// the characters DOS reserves, become short escapes that start with a byte Windows-1252 leaves
// undefined, so no real name produces one.
#include <string>
#include <string_view>

// AnsiToOemBuff and OemToAnsiBuff: identities here, since ANSI and OEM are the same set.
std::string ansiToOem(std::string_view text);
std::string oemToAnsi(std::string_view text);

// One Unix file-name component to its 8-bit name, and back. Lossless both ways.
std::string unixNameToDos(std::string_view unixName);
std::string dosNameToUnix(std::string_view dosName);
// An 8-bit text (which may hold escapes) as the characters it shows, for display: escapes of
// characters as those characters, escapes of reserved characters as themselves, and control
// characters, stray bytes and the five undefined bytes as U+FFFD.
std::u32string dosTextToUnicode(std::string_view text);
// The same as UTF-8.
std::string dosTextToUtf8(std::string_view text);
// The Windows-1252 byte of a character, or -1 when the set lacks it.
int windows1252ByteOf(char32_t c);
// UTF-8 typed by the user to the 8-bit text the program works with.
std::string utf8ToDosText(std::string_view utf8);
