// The media kinds table and the rules derived from it.
#include "database/media_kinds.h"

#include "database/case_rules.h"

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

const std::string& playableExtensions() {
  static const std::string playable = extensionsRunTogether(true);
  return playable;
}

std::vector<std::string_view> mediaExtensionList() {
  std::vector<std::string_view> list;
  for (const MediaKind& k : MediaKinds) {
    for (size_t start = 0; start < k.extensions.size();) {
      const size_t next = k.extensions.find('.', start + 1);
      const size_t end = next == std::string_view::npos ? k.extensions.size() : next;
      list.push_back(k.extensions.substr(start, end - start));
      start = end;
    }
  }
  return list;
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
