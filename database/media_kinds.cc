// The media kinds table and the rules derived from it.
#include "database/media_kinds.h"

#include "database/case_rules.h"
#include "platform/base/text_case.h"

namespace {

std::string extensionsRunTogether(bool playableOnly) {
  std::string all;
  for (const MediaKind& k : MediaKinds) {
    if (!playableOnly || k.playable) all += k.extensions;
  }
  return all;
}

}  // namespace

std::string_view extensionsOf(int32_t kind) {
  for (const MediaKind& k : MediaKinds)
    if (k.kind == kind) return k.extensions;
  return {};
}

const std::string& allMediaExtensions() {
  static const std::string all = extensionsRunTogether(false);
  return all;
}

std::vector<std::string_view> eachMediaExtension() {
  std::vector<std::string_view> each;
  for (const MediaKind& k : MediaKinds) {
    std::string_view rest = k.extensions;
    while (!rest.empty()) {
      const size_t next = rest.find('.', 1);
      each.push_back(rest.substr(0, next));
      rest.remove_prefix(next == std::string_view::npos ? rest.size() : next);
    }
  }
  return each;
}

bool hasMediaExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view tail = name.substr(dot);
  for (const std::string_view extension : eachMediaExtension()) {
    if (equalsAsciiNoCase(tail, extension)) return true;
  }
  return false;
}

const std::string& playableExtensions() {
  static const std::string playable = extensionsRunTogether(true);
  return playable;
}

bool entryIsOfKind(std::string_view entry, int32_t kind) {
  const std::string_view tail = lastFour(entry);
  switch (kind) {
    case KindWav:
    case KindMid:
    case KindAvi:
      return tail == extensionsOf(kind);
    case KindPics:
      return !tail.empty() && extensionsOf(KindPics).find(tail) != std::string_view::npos;
    default:
      return true;
  }
}
