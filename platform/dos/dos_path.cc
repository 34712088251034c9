#include "platform/dos/dos_path.h"

#include "platform/dos/dos_file.h"

namespace {

std::string& currentDirectoryText() {
  static std::string current = "C:\\VORN";
  return current;
}

Status pathNotFound(std::string_view text) {
  return Status::notFound("path not found: " + std::string(text)).withDosError(DOS_PATH_NOT_FOUND);
}

int driveOfLetter(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return b - 'a';
  if (b >= 'A' && b <= 'Z') return b - 'A';
  return -1;
}

// Adds the components of `text` (separated by backslashes) to `out`, applying "." and "..".
void appendComponents(std::string_view text, std::vector<std::string>* out) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (part.empty() || part == ".") {
      // Doubled separators and "." leave the path where it is.
    } else if (part == "..") {
      if (!out->empty()) out->pop_back();
    } else {
      out->emplace_back(part);
    }
    start = end + 1;
  }
}

}  // namespace

Status parseDosPath(std::string_view input, DosPath* out) {
  if (input.empty()) return pathNotFound(input);
  // The current directory is kept as an absolute path that parseDosPath made.
  const std::string& text = currentDirectoryText();
  DosPath current;
  current.drive = driveOfLetter(text[0]);
  appendComponents(std::string_view(text).substr(2), &current.components);
  return parseDosPathFrom(current, input, out);
}

Status parseDosPathFrom(const DosPath& current, std::string_view input, DosPath* out) {
  std::string text(input);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  DosPath path;
  std::string_view rest = text;
  if (rest.size() >= 2 && rest[1] == ':') {
    path.drive = driveOfLetter(rest[0]);
    if (path.drive < 0) return pathNotFound(input);
    rest.remove_prefix(2);
  } else {
    path.drive = current.drive;
  }
  if (rest.empty() || rest[0] != '\\') {
    // Relative to `current` when it is on the same drive; otherwise to the root.
    if (path.drive == current.drive) path.components = current.components;
  }
  appendComponents(rest, &path.components);
  size_t length = 3;
  for (size_t i = 0; i < path.components.size(); ++i) {
    length += path.components[i].size() + (i > 0 ? 1 : 0);
  }
  if (length > MaxDosPath) return pathNotFound(input);
  *out = std::move(path);
  return Status::ok();
}

std::string formatDosPath(const DosPath& path) {
  std::string out;
  out.push_back(static_cast<char>('A' + path.drive));
  out += ":\\";
  for (size_t i = 0; i < path.components.size(); ++i) {
    if (i > 0) out.push_back('\\');
    out += path.components[i];
  }
  return out;
}

bool hasWildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

namespace {

bool globMatch(std::string_view name, std::string_view pattern) {
  // Iterative matching with one backtracking point for the last star.
  size_t n = 0, p = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || foldLowerByte(pattern[p]) == foldLowerByte(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool matchesDosWildcard(std::string_view name, std::string_view pattern) {
  if (pattern == "*" || pattern == "*.*") return true;
  if (globMatch(name, pattern)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return globMatch(name, pattern.substr(0, pattern.size() - 2));
  }
  return false;
}

void setCurrentDosDirectory(std::string_view dosPath) {
  DosPath parsed;
  if (!parseDosPath(dosPath, &parsed)) return;
  currentDirectoryText() = formatDosPath(parsed);
}

std::string currentDosDirectory() { return currentDirectoryText(); }
