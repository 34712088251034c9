// Code pages through glibc's iconv. Each converter is opened once for the life of the process;
// double-byte code pages are split into characters here, by their lead-byte ranges, so that
// every character knows how many bytes it took (metafile text gives one advance per byte).
#include <iconv.h>

#include <array>
#include <cstring>
#include <map>

#include "platform/base/code_page.h"

namespace {

constexpr char32_t Replacement = 0xFFFD;

// The code pages glibc converts, with its names for them; any other is read as Windows-1252.
struct CodePageName {
  int codePage;
  const char* iconvName;
};
constexpr CodePageName CodePageNames[] = {
    {437, "CP437"},   {874, "CP874"},   {932, "CP932"},   {936, "CP936"},
    {949, "CP949"},   {950, "CP950"},   {1250, "CP1250"}, {1251, "CP1251"},
    {1252, "CP1252"}, {1253, "CP1253"}, {1254, "CP1254"}, {1255, "CP1255"},
    {1256, "CP1256"}, {1257, "CP1257"}, {1258, "CP1258"}, {1361, "JOHAB"},
};

const char* iconvNameOf(int codePage) {
  for (const CodePageName& c : CodePageNames) {
    if (c.codePage == codePage) return c.iconvName;
  }
  return "CP1252";
}

bool isLeadByte(int codePage, uint8_t b) {
  switch (codePage) {
    case 932:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
      return b >= 0x81 && b <= 0xFE;
    case 1361:
      return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xF9);
    default:
      return false;
  }
}

// The converters opened so far, one per code page, closed when the process ends.
struct Converters {
  std::map<int, iconv_t> byCodePage;
  ~Converters() {
    for (const auto& [codePage, cd] : byCodePage) {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  }
};

// The converter of a code page, or (iconv_t)-1 when glibc has none.
iconv_t converterOf(int codePage) {
  static Converters converters;
  auto found = converters.byCodePage.find(codePage);
  if (found != converters.byCodePage.end()) return found->second;
  const iconv_t cd = iconv_open("UTF-32LE", iconvNameOf(codePage));
  converters.byCodePage[codePage] = cd;
  return cd;
}

// Converts one character's bytes; Replacement when the code page does not define them. A
// converter that composes (1258 holds base letters back, waiting for a combining mark) is
// flushed, so each call gives what its own bytes hold.
char32_t convertOne(iconv_t cd, const char* bytes, size_t length) {
  std::array<char, 16> out{};
  char* in = const_cast<char*>(bytes);
  size_t inLeft = length;
  char* to = out.data();
  size_t outLeft = out.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv(cd, nullptr, nullptr, &to, &outLeft);
  if (done == static_cast<size_t>(-1) || inLeft != 0 || out.size() - outLeft < 4) {
    return Replacement;
  }
  uint32_t code = 0;
  std::memcpy(&code, out.data(), 4);
  return static_cast<char32_t>(code);
}

}  // namespace

int codePageOfCharSet(int charSet) {
  switch (charSet) {
    case 2:
      return 0;  // SYMBOL_CHARSET.
    case 128:
      return 932;
    case 129:
      return 949;
    case 130:
      return 1361;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    case 255:
      return 437;
    default:
      return 1252;
  }
}

std::vector<DecodedChar> decodeCodePage(int codePage, std::string_view bytes) {
  std::vector<DecodedChar> out;
  out.reserve(bytes.size());
  const iconv_t cd = converterOf(codePage);
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80) {
      out.push_back({b, 1});
      ++i;
      continue;
    }
    const size_t length = isLeadByte(codePage, b) && i + 1 < bytes.size() ? 2 : 1;
    char32_t code = Replacement;
    if (cd != reinterpret_cast<iconv_t>(-1) && !(length == 1 && isLeadByte(codePage, b))) {
      code = convertOne(cd, bytes.data() + i, length);
    }
    out.push_back({code, static_cast<uint8_t>(length)});
    i += length;
  }
  return out;
}

void prepareCodePages() {
  for (const CodePageName& c : CodePageNames) converterOf(c.codePage);
}
