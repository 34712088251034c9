#pragma once
// Windows code pages: the 8-bit and double-byte character sets that fonts of a national
// character set hold their text in, decoded into Unicode characters.
#include <cstdint>
#include <string_view>
#include <vector>

// One decoded character and the number of bytes (1 or 2) of the text it came from.
struct DecodedChar {
  char32_t code = 0;
  uint8_t bytes = 1;
};

// The Windows code page of a LOGFONT character set (lfCharSet): 1252 for ANSI and DEFAULT, 437
// for OEM, 932 for SHIFTJIS and so on; 0 for SYMBOL_CHARSET, whose bytes are the font's own
// glyph numbers. Unknown character sets are taken for ANSI.
int codePageOfCharSet(int charSet);

// Decodes `bytes` in Windows code page `codePage` (874, 932, 936, 949, 950, 1250-1258, 1361,
// 437). Every byte is accounted for: a lead byte with no trail byte, or a sequence the code page
// does not define, gives U+FFFD for its bytes. An unknown code page is read as Windows-1252.
std::vector<DecodedChar> decodeCodePage(int codePage, std::string_view bytes);

// Opens the converters of every code page decodeCodePage knows now, which loads the system's
// conversion modules from their files; after it, decodeCodePage opens no file (for a process
// that is about to lose the right to).
void prepareCodePages();
