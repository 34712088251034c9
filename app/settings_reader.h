#pragma once
// The reader of VORN.INI: key matching over the bytes of the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The values a settings file holds, as its reader finds them. Positions are -1 when not set,
// also when their number does not fit a 32-bit integer.
struct SettingsValues {
  bool showNamesOnly = true;
  std::string database;  // Lower-case, as read; empty when absent.
  int32_t diaXPos = -1;
  int32_t diaYPos = -1;
  int32_t winXPos = -1;
  int32_t winYPos = -1;
};

// The reader of VORN.INI over the bytes of the file, fed in pieces of any size. Lines end at LF
// (a CR before it is dropped); a Ctrl+Z that is the file's last byte is not text. Lines are
// lower-cased and matched by their key up to the first "=" (blanks around the key do not
// count); the last occurrence of a key wins.
// Lines longer than MaxLineLength bytes keep only their first MaxLineLength bytes.
class SettingsReader {
 public:
  static constexpr size_t MaxLineLength = 65536;
  void feed(std::string_view bytes);
  // Ends the file: the last line without LF is read too.
  void finish();
  const SettingsValues& values() const { return values_; }

 private:
  void line(std::string_view text);
  SettingsValues values_;
  std::string pending_;
  bool pendingCut_ = false;
};

// Reads a settings value as a number: leading blanks ignored, then an optional sign, digits, an
// optional fraction and exponent; text that is no number reads as 0. The number is truncated
// toward zero. Returns false when it does not fit a 32-bit signed integer.
bool readSettingsNumber(std::string_view value, int32_t* number);
