// Case-insensitive resolution: opening files by the lower-cased paths the database holds,
// against opening them by their exact names. Every folder is read once into the directory
// cache, so a lower-cased open costs a few extra system calls, not a directory read.
//
// The tree: 200 folders of 80 files each with mixed-case names (16,000 files, about the
// database's capacity), made in a temporary installation and removed at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "database/case_rules.h"
#include "database/database.h"
#include "platform/dos/dos_file.h"
#include "platform/testing/installation_testing.h"

namespace {

double secondsOf(const std::function<void()>& job) {
  auto start = std::chrono::steady_clock::now();
  job();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  TemporaryInstallation installation;
  const std::string root = installation.mapTemporaryDrive(3);
  if (!installation.status() || root.empty()) {
    std::fprintf(stderr, "cannot set up the installation\n");
    return 1;
  }
  std::vector<std::string> exact, lowered;
  for (int f = 0; f < 200; ++f) {
    const std::string folder = "Music" + std::to_string(f) + "_Album";
    ::mkdir((root + "/" + folder).c_str(), 0755);
    for (int i = 0; i < 80; ++i) {
      const std::string name = "Track" + std::to_string(i) + "_Title.WAV";
      int fd = ::open((root + "/" + folder + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd >= 0) ::close(fd);
      exact.push_back("D:\\" + folder + "\\" + name);
      lowered.push_back(foldLower(exact.back()));
    }
  }
  int failures = 0;
  auto openAll = [&](const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
      DosHandle h;
      if (!dosOpen(p, OpenMode::Read, &h) || !dosClose(h)) ++failures;
    }
  };
  openAll(lowered);  // Fills the directory cache, as the first plays after a load would.
  std::vector<double> exactTimes, loweredTimes;
  for (int r = 0; r < 5; ++r) {
    exactTimes.push_back(secondsOf([&] { openAll(exact); }));
    loweredTimes.push_back(secondsOf([&] { openAll(lowered); }));
  }
  std::sort(exactTimes.begin(), exactTimes.end());
  std::sort(loweredTimes.begin(), loweredTimes.end());
  const double a = exactTimes[2], b = loweredTimes[2];
  std::printf("open+close of %zu files by exact path:      median %.1f ms (%.2f us each)\n",
              exact.size(), a * 1e3, a * 1e6 / exact.size());
  std::printf("open+close of %zu files by lower-case path: median %.1f ms (%.2f us each)\n",
              lowered.size(), b * 1e3, b * 1e6 / lowered.size());
  std::printf("ratio lower-case / exact: %.2fx; failed opens: %d\n", b / a, failures);
  return failures == 0 ? 0 : 2;
}
