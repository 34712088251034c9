// Windows-1252 to UTF-8 and back for display and typed input inside the window system.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window_internal.h"

namespace winsys {
namespace {

// Code points of 0x80-0x9F; 0 where Windows-1252 leaves the byte undefined.
constexpr uint16_t high[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                               0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

void appendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    uint8_t b = static_cast<uint8_t>(ch);
    uint32_t cp = b;
    if (b >= 0x80 && b < 0xA0) cp = high[b - 0x80] ? high[b - 0x80] : 0xFFFD;
    appendUtf8(&out, cp);
  }
  return out;
}

std::string utf8ToCp1252(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    uint32_t cp = 0;
    int len = 1;
    if (b < 0x80) cp = b;
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; len = 2; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; len = 3; }
    else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; len = 4; }
    else { ++i; continue; }
    if (i + static_cast<size_t>(len) > utf8.size()) break;
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    i += static_cast<size_t>(len);
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    for (int k = 0; k < 32; ++k)
      if (high[k] == cp) {
        out.push_back(static_cast<char>(0x80 + k));
        break;
      }
  }
  return out;
}

}  // namespace winsys

namespace winsys {

std::string unixPathOfDosPath(std::string_view dosPath) {
  // Until the DOS file services map drives, only Unix paths are readable here.
  if (!dosPath.empty() && dosPath[0] == '/') return std::string(dosPath);
  return std::string();
}

}  // namespace winsys
