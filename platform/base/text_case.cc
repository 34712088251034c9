#include "platform/base/text_case.h"

std::string asciiLowerText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

std::string foldLowerText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = foldLowerByte(c);
  return out;
}

std::string foldUpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = foldUpperByte(c);
  return out;
}

bool equalsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (foldLowerByte(a[i]) != foldLowerByte(b[i])) return false;
  }
  return true;
}
