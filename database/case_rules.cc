// The path parts.
#include "database/case_rules.h"

std::string_view fileNamePart(std::string_view path) {
  size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view lastFour(std::string_view text) {
  return text.size() <= 4 ? text : text.substr(text.size() - 4);
}
