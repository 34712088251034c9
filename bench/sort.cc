// Sorting a full database (16,380 entries): sortDatabase against the exchange insertion sort it
// replaces, on the same data, side by side in one run. Prints both times and their ratio, and
// checks that both give the same slots.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "database/case_rules.h"
#include "database/database.h"
#include "database/sort_order.h"
#include "database_commands/database_sort.h"
#include "platform/user/user.h"
#include "shell/status_line.h"

namespace {

// Paths as a scan of several drives produces them, in a shuffled order, with some upper case.
std::vector<std::string> makeEntries(int count) {
  std::mt19937 random(19);
  const char* kinds[] = {".wav", ".mid", ".avi", ".bmp", ".gif", ".jpg", ".pcx", ".wmf"};
  const char* folders[] = {"windows", "media", "sounds", "music", "games", "pictures", "work"};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string p = std::string(1, static_cast<char>('c' + random() % 4)) + ":\\";
    const int depth = 1 + random() % 4;
    for (int d = 0; d < depth; ++d)
      p += std::string(folders[random() % 7]) + std::to_string(random() % 20) + "\\";
    p += "File" + std::to_string(random() % 100000) + kinds[random() % 8];
    out.push_back(p);
  }
  return out;
}

// The literal algorithm: (N+1)(N+2)/2 comparisons, with a progress text every 25th step.
void exchangeInsertionSort() {
  const int32_t n = entryCount;
  showStatus("Sorting file-list");
  for (int32_t k = 0; k <= n; ++k) Database[k] = foldLower(Database[k]);
  for (int32_t i = 0; i <= n; ++i) {
    if (i % 25 == 0)
      showStatus("Sorting file-list... (" + std::to_string(i) + " / " + std::to_string(n) + ")");
    for (int32_t j = 0; j <= i; ++j) {
      if (sortsBefore(Database[i], Database[j])) std::swap(Database[i], Database[j]);
    }
  }
  showStatus("");
}

template <typename F>
double seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void load(const std::vector<std::string>& entries) {
  createDatabase();
  for (const std::string& e : entries) Database[++entryCount] = e;
}

}  // namespace

int main() {
  if (!initWindowSystem(Backend::Headless)) return 1;
  const std::vector<std::string> entries = makeEntries(MaxEntries);

  load(entries);
  const double baseline = seconds(exchangeInsertionSort);
  const std::vector<std::string> expected(Database.begin(), Database.begin() + entryCount + 1);

  double fastest = 1e9;
  for (int run = 0; run < 5; ++run) {
    load(entries);
    fastest = std::min(fastest, seconds(sortDatabase));
  }
  const bool same = std::equal(expected.begin(), expected.end(), Database.begin());

  std::printf("entries: %d\n", MaxEntries);
  std::printf("exchange insertion sort: %.3f s\n", baseline);
  std::printf("sortDatabase (best of 5): %.6f s\n", fastest);
  std::printf("ratio: %.0fx (goal: at least 50x)\n", baseline / fastest);
  std::printf("same slots: %s\n", same ? "yes" : "NO");
  shutdownWindowSystem();
  return same && baseline / fastest >= 50 ? 0 : 1;
}
