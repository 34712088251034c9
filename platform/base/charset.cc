// Windows-1252 as the platform's one 8-bit character set, and the lossless mapping between Unix
// file names and 8-bit names.
//
// Escapes (hexadecimal digits are written in upper case and read in either case, so an escape
// survives the program's case folding):
//   0x81 HH        one raw byte of the Unix name: a control character, a character DOS reserves
//                  in names, or a byte that is not part of valid UTF-8.
//   0x8D HHHH      a character of the Basic Multilingual Plane that Windows-1252 lacks.
//   0x8F HHHHHH    a character beyond the Basic Multilingual Plane.
// The three lead bytes are undefined in Windows-1252, so no real name produces them.
#include "platform/base/charset.h"

#include <cstdint>

namespace {

constexpr unsigned char RawByteEscape = 0x81;
constexpr unsigned char BmpEscape = 0x8D;
constexpr unsigned char SupplementaryEscape = 0x8F;

// Unicode code points of the bytes 0x80 to 0x9F; 0 marks the five undefined bytes.
constexpr char32_t HighControlRange[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Unicode character of a Windows-1252 byte, or 0 for the five undefined bytes.
char32_t byteToUnicode(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return HighControlRange[b - 0x80];
  return b;
}

// The Windows-1252 byte of a character, or -1 when the set lacks it.
int unicodeToByte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i) {
    if (HighControlRange[i] != 0 && HighControlRange[i] == c) return 0x80 + i;
  }
  return -1;
}

bool isReservedInNames(char32_t c) {
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return c < 0x20 || c == 0x7F;
  }
}

// Decodes one UTF-8 sequence at text[i]. Returns its length and stores the character, or returns
// 0 when the bytes there are not a valid, shortest-form sequence of a scalar value.
size_t decodeUtf8(std::string_view text, size_t i, char32_t* out) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  size_t length;
  char32_t c;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    c = b0 & 0x1F;
    minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    c = b0 & 0x0F;
    minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    c = b0 & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *out = c;
  return length;
}

void appendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void appendHex(std::string* out, uint32_t value, int digits) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out->push_back(Digits[(value >> shift) & 0xF]);
  }
}

void appendEscape(std::string* out, char32_t c) {
  if (c <= 0xFFFF) {
    out->push_back(static_cast<char>(BmpEscape));
    appendHex(out, c, 4);
  } else {
    out->push_back(static_cast<char>(SupplementaryEscape));
    appendHex(out, c, 6);
  }
}

// A character as its Windows-1252 byte, or as an escape when the set lacks it.
void appendCharacter(std::string* out, char32_t c) {
  const int mapped = unicodeToByte(c);
  if (mapped >= 0) {
    out->push_back(static_cast<char>(mapped));
  } else {
    appendEscape(out, c);
  }
}

void appendRawByteEscape(std::string* out, unsigned char b) {
  out->push_back(static_cast<char>(RawByteEscape));
  appendHex(out, b, 2);
}

int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// An escape read from an 8-bit text.
struct Escape {
  enum class Kind { None, RawByte, Character } kind = Kind::None;
  char32_t value = 0;
  size_t length = 0;  // Bytes of the text the escape takes, lead byte included.
};

// Reads the escape at text[i], if a well-formed one stands there. A lead byte without the right
// hexadecimal digits after it is no escape.
Escape readEscape(std::string_view text, size_t i) {
  Escape e;
  int digits;
  switch (static_cast<unsigned char>(text[i])) {
    case RawByteEscape:
      digits = 2;
      break;
    case BmpEscape:
      digits = 4;
      break;
    case SupplementaryEscape:
      digits = 6;
      break;
    default:
      return e;
  }
  if (i + 1 + digits > text.size()) return e;
  uint32_t value = 0;
  for (int k = 0; k < digits; ++k) {
    int v = hexValue(text[i + 1 + k]);
    if (v < 0) return e;
    value = (value << 4) | static_cast<uint32_t>(v);
  }
  if (digits == 2) {
    e.kind = Escape::Kind::RawByte;
  } else {
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return e;
    e.kind = Escape::Kind::Character;
  }
  e.value = value;
  e.length = 1 + digits;
  return e;
}

bool isPlainNameByte(unsigned char b) { return b >= 0x20 && b < 0x7F && !isReservedInNames(b); }

}  // namespace

std::string ansiToOem(std::string_view text) { return std::string(text); }
std::string oemToAnsi(std::string_view text) { return std::string(text); }

std::string unixNameToDos(std::string_view unixName) {
  std::string out;
  out.reserve(unixName.size());
  size_t i = 0;
  while (i < unixName.size()) {
    unsigned char b = static_cast<unsigned char>(unixName[i]);
    if (isPlainNameByte(b)) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t c;
    size_t length = decodeUtf8(unixName, i, &c);
    if (length == 0 || isReservedInNames(c)) {
      appendRawByteEscape(&out, b);
      ++i;
      continue;
    }
    appendCharacter(&out, c);
    i += length;
  }
  return out;
}

std::string dosNameToUnix(std::string_view dosName) {
  std::string out;
  out.reserve(dosName.size());
  size_t i = 0;
  while (i < dosName.size()) {
    unsigned char b = static_cast<unsigned char>(dosName[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    Escape e = readEscape(dosName, i);
    if (e.kind == Escape::Kind::RawByte) {
      out.push_back(static_cast<char>(e.value));
      i += e.length;
    } else if (e.kind == Escape::Kind::Character) {
      appendUtf8(&out, e.value);
      i += e.length;
    } else {
      // An undefined byte that starts no escape stands for the control character of the same
      // number, as Windows itself maps it.
      char32_t c = byteToUnicode(b);
      appendUtf8(&out, c != 0 ? c : b);
      ++i;
    }
  }
  return out;
}

std::u32string dosTextToUnicode(std::string_view text) {
  constexpr char32_t Replacement = 0xFFFD;
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    Escape e = readEscape(text, i);
    if (e.kind == Escape::Kind::RawByte) {
      // Reserved characters show as themselves; control characters and stray bytes cannot be
      // shown and appear as the replacement character.
      char32_t c = e.value;
      out.push_back(c >= 0x20 && c < 0x7F ? c : Replacement);
      i += e.length;
    } else if (e.kind == Escape::Kind::Character) {
      char32_t c = e.value;
      out.push_back(c < 0x20 || (c >= 0x7F && c < 0xA0) ? Replacement : c);
      i += e.length;
    } else {
      char32_t c = byteToUnicode(b);
      out.push_back(c != 0 ? c : Replacement);
      ++i;
    }
  }
  return out;
}

int windows1252ByteOf(char32_t c) { return unicodeToByte(c); }

std::string dosTextToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : dosTextToUnicode(text)) appendUtf8(&out, c);
  return out;
}

std::string utf8ToDosText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t c;
    size_t length = decodeUtf8(utf8, i, &c);
    if (length == 0) {
      appendRawByteEscape(&out, b);
      ++i;
      continue;
    }
    appendCharacter(&out, c);
    i += length;
  }
  return out;
}
