#pragma once
// Upper and lower case of 8-bit texts, by two rules:
// - ASCII: only A-Z and a-z change (names of window classes, font faces, file types, media
//   commands, mnemonic letters). No locale is consulted.
// - The case rule of the file services, the same as the program's (database/case_rules.h names
//   it foldLower and foldUpper): to lower case, A-Z and 0xC0-0xDE get 0x20 added; to upper
//   case, a-z and 0xE0-0xFE lose it; every other byte stays (DOS names and everything compared
//   like them).
#include <string>
#include <string_view>

constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string asciiLowerText(std::string_view text);
// Equal but for the case of ASCII letters.
bool equalsAsciiNoCase(std::string_view a, std::string_view b);

inline char foldLowerByte(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE)) return static_cast<char>(b + 0x20);
  return c;
}
inline char foldUpperByte(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE)) return static_cast<char>(b - 0x20);
  return c;
}
std::string foldLowerText(std::string_view text);
std::string foldUpperText(std::string_view text);
bool equalsFolded(std::string_view a, std::string_view b);
