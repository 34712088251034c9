#pragma once
// The program's case rules and the parts of a path it compares. Texts are the program's 8-bit
// characters; only the letters the rules name change. The rules are the platform's file-service
// rule (platform/base/text_case.h), under the program's names.
#include <string>
#include <string_view>

#include "platform/base/text_case.h"

// Every character of `text` by the case rules: to lower case, A-Z and 0xC0-0xDE get 0x20 added;
// to upper case, a-z and 0xE0-0xFE lose it; every other byte stays.
inline std::string foldLower(std::string_view text) { return foldLowerText(text); }
inline std::string foldUpper(std::string_view text) { return foldUpperText(text); }
// The text after the last backslash; the whole text when it holds none.
std::string_view fileNamePart(std::string_view path);
// The last four characters (the whole text when shorter).
std::string_view lastFour(std::string_view text);
