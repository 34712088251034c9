// The drive walk, timed against find(1) on the same generated tree.
//
// Builds (once, then reuses) a tree of about 310,000 entries in 30,000 directories: mostly
// ordinary files, 3% media files under the twelve extensions in mixed case, some hidden files
// and folders, some symbolic links to files and folders. Maps it as drive D: and walks it the
// way the scan does: find-first/find-next with mask 0x31 on "<folder>\*.*", descending into
// every directory whose name does not start with ".", testing "." + the last three characters of
// each lower-cased file name against the extension list and collecting prefix + name. The same
// job is timed with
//   find TREE -xdev -name '.*' -prune -o -type f ( -iname '*.wav' -o ... ) -print
// (hidden names pruned and links left out, as the walk does). Both run warm, alternating, and
// the medians are compared.
//
// Environment: VORN_WALK_TREE overrides the tree's folder (default /tmp/vorn-walk-tree);
// VORN_WALK_ROUNDS the number of timed rounds (default 7).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "database/case_rules.h"
#include "database/database.h"
#include "database/media_kinds.h"
#include "platform/dos/directory_read_ahead.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/file_search.h"
#include "platform/testing/installation_testing.h"

namespace {

constexpr int DirectoryCount = 30000;
constexpr int FileCount = 280000;
constexpr const char* TreeVersion = "vorn walk tree 2\n";
// The program's extensions, from its one table.
const std::string& MediaExtensions = allMediaExtensions();

using Clock = std::chrono::steady_clock;

std::string randomName(std::mt19937& random, bool mixedCase) {
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
  std::uniform_int_distribution<int> length(4, 14);
  std::uniform_int_distribution<int> letter(0, sizeof Letters - 2);
  std::string name;
  for (int n = length(random); n > 0; --n) {
    char c = Letters[letter(random)];
    if (mixedCase && (random() & 3) == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    name.push_back(c);
  }
  return name;
}

// Creates the tree unless a complete one of this version is there. Returns false on failure.
bool ensureTree(const std::string& root, int* mediaFiles) {
  const std::string marker = root + "/.complete";
  {
    FILE* f = std::fopen(marker.c_str(), "r");
    if (f != nullptr) {
      char text[64] = {};
      size_t n = std::fread(text, 1, sizeof text - 1, f);
      std::fclose(f);
      std::string s(text, n);
      if (s.rfind(TreeVersion, 0) == 0) {
        *mediaFiles = std::atoi(s.c_str() + std::string(TreeVersion).size());
        return true;
      }
    }
  }
  std::printf("building the tree in %s ...\n", root.c_str());
  std::fflush(stdout);
  std::string command = "rm -rf '" + root + "'";
  if (std::system(command.c_str()) != 0) return false;
  if (::mkdir(root.c_str(), 0755) != 0) return false;

  std::mt19937 random(42);
  std::vector<std::string> folders = {root};
  // Breadth-first with a random fan-out gives depths of up to about eight levels.
  for (size_t parent = 0; folders.size() < static_cast<size_t>(DirectoryCount); ++parent) {
    int children = 1 + static_cast<int>(random() % 5);
    for (int c = 0; c < children && folders.size() < static_cast<size_t>(DirectoryCount); ++c) {
      bool hidden = random() % 200 == 0;
      std::string path = folders[parent] + "/" + (hidden ? "." : "") + randomName(random, true);
      if (::mkdir(path.c_str(), 0755) == 0) folders.push_back(path);
    }
  }
  static const char* const Other[] = {".txt", ".c",    ".h",    ".so", ".png", ".mp3",  ".doc",
                                      ".py",  ".json", ".html", ".o",  ".xml", ".jpeg", ".dat"};
  const std::vector<std::string_view> Media = eachMediaExtension();
  int media = 0;
  std::uniform_int_distribution<size_t> folderOf(0, folders.size() - 1);
  for (int i = 0; i < FileCount; ++i) {
    const std::string& folder = folders[folderOf(random)];
    bool hidden = random() % 100 == 0;
    bool isMedia = random() % 100 < 3;
    std::string extension(isMedia ? Media[random() % Media.size()] : Other[random() % 14]);
    if (isMedia && random() % 2 == 0) {
      for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::string name = hidden ? "." : "";
    name += randomName(random, true);
    name += extension;
    std::string path = folder + "/" + name;
    if (random() % 100 == 0) {
      // A link to a media file elsewhere, or to a folder: never listed by the walk.
      std::string target = random() % 2 ? folders[folderOf(random)] : path + ".target";
      if (::symlink(target.c_str(), (folder + "/" + randomName(random, false) + ".wav").c_str()) !=
          0) {
        continue;
      }
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    ::close(fd);
    // Count what the walk must find: visible files in visible folders.
    if (isMedia && !hidden && folder.find("/.") == std::string::npos) ++media;
  }
  FILE* f = std::fopen(marker.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "%s%d\n", TreeVersion, media);
  std::fclose(f);
  *mediaFiles = media;
  return true;
}

// The scan's walk of one folder, as scanDirectory does it (without the window's status line and
// event polling, which are not file work).
void scanDirectory(const std::string& pattern, std::vector<std::string>* found) {
  size_t cut = pattern.rfind('\\');
  std::string prefix = pattern.substr(0, cut + 1);
  std::unique_ptr<FileSearch> search;
  FoundEntry entry;
  if (!FileSearch::findFirst(pattern, 0x31, &search, &entry)) return;
  do {
    if ((entry.attribute & FA_DIRECTORY) == 0) {
      std::string name = foldLower(entry.name);
      std::string key = ".";
      key.append(name, name.size() > 3 ? name.size() - 3 : 0);
      if (MediaExtensions.find(key) != std::string::npos)
        found->push_back(foldLower(prefix + name));
    } else if (entry.name[0] != '.') {
      scanDirectory(prefix + entry.name + "\\*.*", found);
    }
  } while (search->findNext(&entry));
}

double secondsOf(const std::function<void()>& job) {
  Clock::time_point start = Clock::now();
  job();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const char* treeVariable = std::getenv("VORN_WALK_TREE");
  const std::string tree = treeVariable != nullptr ? treeVariable : "/tmp/vorn-walk-tree";
  const char* roundsVariable = std::getenv("VORN_WALK_ROUNDS");
  const int rounds = std::max(1, roundsVariable != nullptr ? std::atoi(roundsVariable) : 7);

  int mediaFiles = 0;
  if (!ensureTree(tree, &mediaFiles)) {
    std::fprintf(stderr, "cannot build the tree in %s\n", tree.c_str());
    return 1;
  }
  TemporaryInstallation installation;
  if (!installation.status() || !mapDriveForTesting(3, tree)) {
    std::fprintf(stderr, "cannot set up the installation\n");
    return 1;
  }

  // The C locale spares find the multibyte case folding of the UTF-8 locales.
  std::string find = "LC_ALL=C find '" + tree + "' -xdev -name '.*' -prune -o -type f \\(";
  for (size_t i = 0; i < MediaExtensions.size(); i += 4) {
    find += std::string(i == 0 ? "" : " -o") + " -iname '*" + MediaExtensions.substr(i, 4) + "'";
  }
  find += " \\) -print";
  FILE* pipe = ::popen((find + " | wc -l").c_str(), "r");
  int findCount = -1;
  if (pipe != nullptr) {
    if (std::fscanf(pipe, "%d", &findCount) != 1) findCount = -1;
    ::pclose(pipe);
  }
  const std::string findQuiet = find + " > /dev/null";

  std::vector<std::string> found;
  found.reserve(16384);
  auto ours = [&] {
    found.clear();
    scanDirectory("D:\\*.*", &found);
  };
  auto oursAhead = [&] {
    const DirectoryReadAhead readAhead;
    found.clear();
    scanDirectory("D:\\*.*", &found);
  };
  auto theirs = [&] {
    if (std::system(findQuiet.c_str()) != 0) std::fprintf(stderr, "find failed\n");
  };
  // The bare walk of find, without any name test: the least any walk of the tree can cost.
  const std::string bareFind = "find '" + tree + "' -xdev > /dev/null";
  auto bare = [&] {
    if (std::system(bareFind.c_str()) != 0) std::fprintf(stderr, "find failed\n");
  };
  ours();  // Warm the caches for all three.
  theirs();
  bare();
  std::vector<double> oursTimes, aheadTimes, findTimes, bareTimes;
  for (int r = 0; r < rounds; ++r) {
    oursTimes.push_back(secondsOf(ours));
    aheadTimes.push_back(secondsOf(oursAhead));
    findTimes.push_back(secondsOf(theirs));
    bareTimes.push_back(secondsOf(bare));
  }
  const double a = median(oursTimes), b = median(findTimes), c = median(bareTimes);
  std::printf("tree: %s (%d directories, %d files made; %d media files expected)\n", tree.c_str(),
              DirectoryCount, FileCount, mediaFiles);
  std::printf("media files found: walk %zu, find %d\n", found.size(), findCount);
  std::printf("walk through FileSearch (mask 0x31): median %.1f ms over %d rounds\n", a * 1e3,
              rounds);
  std::printf("the same walk with read-ahead:        median %.1f ms over %d rounds\n",
              median(aheadTimes) * 1e3, rounds);
  std::printf("find -xdev -iname x12:               median %.1f ms over %d rounds\n", b * 1e3,
              rounds);
  std::printf("bare find -xdev (no name tests):      median %.1f ms over %d rounds\n", c * 1e3,
              rounds);
  std::printf("ratio walk / find with name tests: %.2fx (goal: at most 1.0x)\n", a / b);
  std::printf("ratio walk / bare find:            %.2fx\n", a / c);
  return found.size() == static_cast<size_t>(findCount) ? 0 : 2;
}
