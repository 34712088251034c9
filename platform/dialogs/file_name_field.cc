#include "platform/dialogs/file_name_field.h"

namespace {

std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

bool isValidFileName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20) return false;
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

FieldResult interpretFileNameField(const DosPath& current, std::string_view input) {
  FieldResult result;
  std::string text = trimmed(input);
  if (text.empty()) return result;
  for (char& c : text)
    if (c == '/') c = '\\';

  // The last component is what follows the last backslash (or the drive's colon).
  size_t cut = text.find_last_of('\\');
  if (cut == std::string::npos && text.size() >= 2 && text[1] == ':') cut = 1;
  const std::string folderText = cut == std::string::npos ? "" : text.substr(0, cut + 1);
  const std::string last = cut == std::string::npos ? text : text.substr(cut + 1);

  DosPath folder;
  if (!parseDosPathFrom(current, folderText, &folder)) {
    result.meaning = FieldMeaning::Invalid;
    return result;
  }
  result.folder = folder;
  result.name = last;
  if (last.empty() || last == "." || last == "..") {
    DosPath target;
    if (!parseDosPathFrom(current, text, &target)) {
      result.meaning = FieldMeaning::Invalid;
      return result;
    }
    result.meaning = FieldMeaning::Folder;
    result.folder = target;
    result.name.clear();
    return result;
  }
  if (hasWildcard(last)) {
    result.meaning = last.find_first_of("\"/:<>|") == std::string::npos ? FieldMeaning::Pattern
                                                                        : FieldMeaning::Invalid;
    return result;
  }
  DosPath whole = folder;
  whole.components.push_back(last);
  if (!isValidFileName(last) || formatDosPath(whole).size() > MaxDosPath) {
    result.meaning = FieldMeaning::Invalid;
    return result;
  }
  result.meaning = FieldMeaning::FolderOrFile;
  return result;
}

std::string withDefaultExtension(std::string_view name, std::string_view defaultExtension) {
  if (!name.empty() && name.back() == '.') {
    name.remove_suffix(1);
    return std::string(name);
  }
  if (name.find('.') != std::string_view::npos || defaultExtension.empty())
    return std::string(name);
  std::string out(name);
  out.push_back('.');
  out.append(defaultExtension);
  return out;
}
