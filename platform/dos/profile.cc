// GetPrivateProfileString over the DOS file services.
#include "platform/dos/profile.h"

#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/installation.h"
#include "platform/dos/text_file.h"

namespace {

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// .INI files are small; a larger file is read up to the limit. A file that is no regular file
// (a device, a FIFO) is not read, and the default applies.
bool readProfileFile(const std::string& dosPath, std::string* text) {
  return static_cast<bool>(dosReadTextFile(dosPath, ConfigurationFileLimit, text));
}

// The value of `key` in `section`, or nothing. The first matching section and key count.
bool findValue(std::string_view text, std::string_view section, std::string_view key,
               std::string* value) {
  bool inSection = false;
  bool sectionSeen = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trimBlanks(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      if (inSection) return false;  // The section ended without the key.
      inSection = !sectionSeen && equalsFolded(trimBlanks(line.substr(1, close - 1)), section);
      sectionSeen = sectionSeen || inSection;
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!equalsFolded(trimBlanks(line.substr(0, eq)), key)) continue;
    std::string_view v = trimBlanks(line.substr(eq + 1));
    // One pair of matching quotes around the value is not part of it.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      v = v.substr(1, v.size() - 2);
    }
    *value = std::string(v);
    return true;
  }
  return false;
}

}  // namespace

size_t getPrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view defaultValue, std::string* out, size_t size,
                               std::string_view fileName) {
  std::string path(fileName);
  if (path.find_first_of("\\/:") == std::string::npos) path = getWindowsDirectory() + "\\" + path;
  std::string text, value;
  std::string result(defaultValue);
  if (!key.empty() && readProfileFile(path, &text) && findValue(text, section, key, &value)) {
    result = std::move(value);
  }
  if (size == 0) {
    out->clear();
    return 0;
  }
  if (result.size() > size - 1) result.resize(size - 1);
  *out = std::move(result);
  return out->size();
}
