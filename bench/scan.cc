// The full scan through scanSelectedDrives of generated trees of about 312,000 and 1,050,000
// entries (3% media files) mapped as a drive, warm cache, side by side in one run with
//   LC_ALL=C find TREE -xdev -name '.*' -prune -o -type f ( -iname '*.wav' -o ... ) -print
// and fd (Debian's `fdfind`, its default threads) looking for the twelve extensions. The scan is
// timed twice: on the headless backend, and on the SDL backend on a private Xvfb (a child run
// of this benchmark), so that the status line's way to the screen is measured. Then the walk
// alone, the sort and list, and how fast Abort answers.
//
// The trees are made once below $VORN_BENCH_TREE (default /tmp/vorn-bench-tree) and reused;
// VORN_BENCH_ROUNDS sets the number of timed rounds (default 5).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/startup.h"
#include "database/database.h"
#include "database/media_kinds.h"
#include "database_commands/database_sort.h"
#include "database_commands/list_display.h"
#include "platform/dos/drive_map.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/private_x_server_testing.h"
#include "platform/testing/test_driver.h"
#include "platform/user/user.h"
#include "scanner/directory_scan.h"
#include "scanner/drive_dialog.h"
#include "shell/program_windows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int FilesPerLeaf = 38;  // Two of them media files.
// The program's extensions without their dots ("wav", "mid", ...), from its one table.
std::vector<std::string> extensionNames() {
  std::vector<std::string> names;
  for (std::string_view e : eachMediaExtension()) names.emplace_back(e.substr(1));
  return names;
}
const std::vector<std::string> Extensions = extensionNames();

long entriesOf(int fanout) {
  return static_cast<long>(fanout) * fanout * fanout * (FilesPerLeaf + 1) + fanout * fanout +
         fanout;
}

// Builds the tree of fanout x fanout x fanout leaf folders unless a complete one is there.
void makeTree(const fs::path& root, int fanout) {
  if (fs::exists(root / ".complete")) return;
  std::printf("making the tree in %s ...\n", root.c_str());
  std::fflush(stdout);
  fs::remove_all(root);
  // The media files' extensions in mixed case, one case style after the other: lower, upper,
  // capitalised.
  std::vector<std::string> media;
  constexpr const char* Styles = "lUClUlUlUllU";
  for (size_t k = 0; k < Extensions.size(); ++k) {
    std::string e = "." + Extensions[k];
    const char style = Styles[k % 12];
    for (size_t i = 1; i < e.size(); ++i) {
      if (style == 'U' || (style == 'C' && i == 1)) e[i] = static_cast<char>(e[i] - 'a' + 'A');
    }
    media.push_back(e);
  }
  const char* others[] = {".txt", ".DLL", ".exe", ".c", ".h", ".jpeg", ".ini", ".dat"};
  int serial = 0;
  for (int a = 0; a < fanout; ++a) {
    for (int b = 0; b < fanout; ++b) {
      for (int c = 0; c < fanout; ++c) {
        const fs::path leaf = root / ("Dir" + std::to_string(a)) / ("Sub" + std::to_string(b)) /
                              ("Leaf" + std::to_string(c));
        fs::create_directories(leaf);
        for (int f = 0; f < FilesPerLeaf; ++f, ++serial) {
          const std::string extension = f < 2 ? media[serial % media.size()] : others[serial % 8];
          std::ofstream(leaf / ("File" + std::to_string(serial) + extension));
        }
      }
    }
  }
  std::ofstream(root / ".complete");
}

// Runs a shell command and counts the lines it prints.
long countLines(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long lines = 0;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    lines += std::count(buffer, buffer + n, '\n');
  }
  pclose(pipe);
  return lines;
}

std::string findCommand(const fs::path& root) {
  std::string command =
      "LC_ALL=C find '" + root.string() + "' -xdev -name '.*' -prune -o -type f \\(";
  for (size_t k = 0; k < Extensions.size(); ++k) {
    command += std::string(k ? " -o" : "") + " -iname '*." + Extensions[k] + "'";
  }
  return command + " \\) -print";
}

// fd with its default threads; its extension tests ignore case.
std::string fdCommand(const fs::path& root) {
  std::string command = "fdfind --one-file-system -t f";
  for (const std::string& e : Extensions) command += " -e " + e;
  return command + " . '" + root.string() + "'";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

int rounds() {
  const char* text = std::getenv("VORN_BENCH_ROUNDS");
  return std::max(1, text != nullptr ? std::atoi(text) : 5);
}

// Sets up the program on drive D: = tree with the window system of `backend` and warms the cache.
bool startProgramOn(const TemporaryInstallation& installation, const fs::path& tree,
                    Backend backend) {
  if (!installation.status() || !mapDriveForTesting(3, tree.string()) ||
      !writeUnixFile(installation.driveCPath("WINDOWS/SYSTEM.INI"),
                     "[mci]\r\nwaveaudio=mciwave.drv\r\nsequencer=mciseq.drv\r\n"
                     "avivideo=mciavi.drv\r\n")) {
    return false;
  }
  if (backend == Backend::Headless ? !startHeadlessForTesting() : !initWindowSystem(backend)) {
    return false;
  }
  initialise();
  buildWindows();
  showWindow(MainWindow, SW_SHOW);
  pumpMessages();
  driveSelected.fill(false);
  driveSelected[3] = true;
  return true;
}

// The child run on the SDL backend: prints the median scan time in seconds and the count.
int sdlChild(const fs::path& tree) {
  TemporaryInstallation installation;
  if (!startProgramOn(installation, tree, Backend::Sdl)) return 1;
  scanSelectedDrives();
  std::vector<double> times;
  for (int round = 0; round < rounds(); ++round) {
    pumpMessages();
    const auto start = Clock::now();
    scanSelectedDrives();
    pumpMessages();  // To idle: what is left to paint and present goes out.
    times.push_back(secondsSince(start));
  }
  std::printf("%.6f %d\n", median(times), entryCount);
  cleanUp();
  shutdownWindowSystem();
  return 0;
}

// The scan on SDL in a child on the private X server; the median time or a negative value.
double sdlScanSeconds(const std::string& self, const std::string& display, const fs::path& tree) {
  const std::string command =
      "DISPLAY=" + display + " SDL_AUDIODRIVER=dummy '" + self + "' --sdl '" + tree.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double seconds = -1;
  int count = 0;
  if (std::fscanf(pipe, "%lf %d", &seconds, &count) != 2) seconds = -1;
  pclose(pipe);
  return seconds;
}

struct TreeFigures {
  long entries = 0;
  double find = 0, fd = 0, headless = 0, sdl = -1;
};

TreeFigures measureTree(const std::string& self, const PrivateXServer& x, const fs::path& tree,
                        int fanout) {
  TreeFigures figures;
  figures.entries = entriesOf(fanout);
  const std::string find = findCommand(tree), fd = fdCommand(tree);
  const long found = countLines(find);
  const long fdFound = countLines(fd);
  {
    TemporaryInstallation installation;
    if (!startProgramOn(installation, tree, Backend::Headless)) return figures;
    scanSelectedDrives();
    std::vector<double> findTimes, fdTimes, scanTimes;
    for (int round = 0; round < rounds(); ++round) {
      auto start = Clock::now();
      countLines(find);
      findTimes.push_back(secondsSince(start));
      start = Clock::now();
      countLines(fd);
      fdTimes.push_back(secondsSince(start));
      start = Clock::now();
      scanSelectedDrives();
      scanTimes.push_back(secondsSince(start));
    }
    figures.find = median(findTimes);
    figures.fd = median(fdTimes);
    figures.headless = median(scanTimes);
    std::printf("tree of %ld entries: find %ld, fd %ld, scan %d media files\n", figures.entries,
                found, fdFound, entryCount);
    cleanUp();
    stopHeadlessForTesting();
  }
  if (!x.display().empty()) figures.sdl = sdlScanSeconds(self, x.display(), tree);
  return figures;
}

// The walk alone, the sort and list, and Abort, on the headless backend.
int walkSortAndAbort(const fs::path& tree, int fanout) {
  TemporaryInstallation installation;
  if (!startProgramOn(installation, tree, Backend::Headless)) return 1;
  std::vector<double> walkTimes;
  std::vector<double> sortTimes;
  for (int round = 0; round < 3; ++round) {
    clearEntries();
    auto start = Clock::now();
    scanAttributes = 0x31;
    scanDirectory("D:\\*.*", 1);
    walkTimes.push_back(secondsSince(start));
    start = Clock::now();
    sortDatabase();
    refreshList();
    sortTimes.push_back(secondsSince(start));
  }
  std::printf("  the walk alone (scanDirectory)   %8.1f ms\n", median(walkTimes) * 1e3);
  std::printf("  sort and list of %d entries   %8.1f ms\n", entryCount, median(sortTimes) * 1e3);

  // Abort: clicked 100 ms into the walk; how long until scanSelectedDrives returns.
  Clock::time_point clickedAt;
  bool clicked = false;
  const Clock::time_point scanStart = Clock::now();
  setIdleHookForTesting([&] {
    if (!clicked && secondsSince(scanStart) > 0.1 && isVisible(mainControl(IdAbort))) {
      clicked = true;
      clickedAt = Clock::now();
      clickControl(mainControl(IdAbort));
    }
  });
  scanSelectedDrives();
  const double answer = secondsSince(clickedAt);
  setIdleHookForTesting(nullptr);
  std::printf(
      "abort on %d subdirectories: scan returned %.1f ms after the click (goal: at most "
      "100 ms), %d files kept, status: %s\n",
      fanout * fanout * fanout + fanout * fanout + fanout, answer * 1e3, entryCount,
      windowText(mainControl(IdStatusLine)).c_str());
  const bool aborted = clicked && scanAborted;
  cleanUp();
  stopHeadlessForTesting();
  return aborted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--sdl") == 0) return sdlChild(argv[2]);
  const char* treeVariable = std::getenv("VORN_BENCH_TREE");
  const fs::path base = treeVariable ? treeVariable : "/tmp/vorn-bench-tree";
  const fs::path small = base, large = base.string() + "-1m";
  makeTree(small, 20);
  makeTree(large, 30);
  const std::string self = fs::canonical("/proc/self/exe").string();
  PrivateXServer x;
  if (!x.start(1024, 768)) std::printf("no Xvfb: the scan on SDL is left out\n");
  if (std::system("fdfind --version >/dev/null 2>&1") != 0) {
    std::printf("fd (fdfind) is missing: tools/setup.sh installs it\n");
  }

  const TreeFigures a = measureTree(self, x, small, 20);
  const TreeFigures b = measureTree(self, x, large, 30);
  std::printf("full scan, warm cache, medians of %d rounds   %10ld %10ld entries\n", rounds(),
              a.entries, b.entries);
  auto row = [](const char* name, double s, double t) {
    std::printf("  %-42s %8.1f ms %8.1f ms\n", name, s * 1e3, t * 1e3);
  };
  row("find -xdev -type f, 12 -iname, LC_ALL=C", a.find, b.find);
  row("fd (default threads)", a.fd, b.fd);
  row("scanSelectedDrives, headless", a.headless, b.headless);
  row("scanSelectedDrives, SDL on Xvfb, to idle", a.sdl, b.sdl);
  std::printf("  %-42s %8.2fx    %8.2fx   (goal: at most 0.5x)\n", "headless / find",
              a.headless / a.find, b.headless / b.find);
  std::printf("  %-42s %8.2fx    %8.2fx\n", "headless / fd", a.headless / a.fd, b.headless / b.fd);
  std::printf("  %-42s %8.2fx    %8.2fx\n", "SDL / find", a.sdl / a.find, b.sdl / b.find);
  std::printf("  %-42s %8.2fx    %8.2fx   (goal: at most 1.0x)\n", "SDL / fd", a.sdl / a.fd,
              b.sdl / b.fd);
  std::printf("  growth from %ld to %ld entries: %.2fx the entries, headless %.2fx, SDL %.2fx\n",
              a.entries, b.entries, static_cast<double>(b.entries) / a.entries,
              b.headless / a.headless, b.sdl / a.sdl);
  return walkSortAndAbort(small, 20);
}
