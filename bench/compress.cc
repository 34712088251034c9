// Compression of a full database with many duplicate names.
//  1. compressDatabase (mode 1, the pause switched off) against the pair loop that compares every
//     two slots, which is kept here only as the baseline. Both must leave the same entries.
//  2. With the batch files (mode 6) over real files: 16,380 entries of which 5,000 pairs are
//     duplicates of small files on disk, each proven a second copy (identities and a byte
//     comparison) before its DEL line is written, against mode 1 on the same database, in turn
//     (A/B/A/B), with the files in the page cache (warm) and dropped from it (cold, by
//     posix_fadvise on the files alone, so that no other program's cache is touched). Goal: mode 6
//     under 2 s. The load average is printed beside each figure.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "database/case_rules.h"
#include "database/database.h"
#include "database_commands/compression.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/test_driver.h"
#include "shell/globals.h"
#include "shell/status_line.h"

namespace {

using Clock = std::chrono::steady_clock;

// The one-minute load average, as /proc/loadavg gives it.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string first;
  in >> first;
  return first.empty() ? "?" : first;
}

// 16380 sorted entries: 2000 names, each found in several folders of several drives.
std::vector<std::string> fullDatabase() {
  std::vector<std::string> entries;
  const char* extensions[] = {".wav", ".mid", ".bmp", ".jpg"};
  for (int k = 0; static_cast<int32_t>(entries.size()) < MaxEntries; ++k) {
    const int name = (k * 7919) % 2000;
    entries.push_back(std::string(1, static_cast<char>('c' + k % 4)) + ":\\folder" +
                      std::to_string(k % 97) + "\\sub" + std::to_string(k % 13) + "\\file" +
                      std::to_string(name) + extensions[name % 4]);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

constexpr int DuplicatePairs = 5000;

// A music collection on D: and its backup copy: 5,000 small files (1 to 12 KiB, like short
// sounds and icons, with 8.3 names) in 100 folders, each also in the backup, and 6,380 more
// entries whose names occur once. Returns the sorted entries; `files` gets every file written.
std::vector<std::string> collectionWithBackup(const std::string& tree,
                                              std::vector<std::string>* files) {
  namespace fs = std::filesystem;
  std::mt19937 random(42);
  std::uniform_int_distribution<int> size(1024, 12 * 1024);
  const char* extensions[] = {".wav", ".mid", ".bmp", ".gif", ".jpg", ".wmf"};
  std::vector<std::string> entries;
  std::string content;
  for (int k = 0; k < DuplicatePairs; ++k) {
    const std::string folder = "album" + std::to_string(k % 100);
    // DOS 8.3 names, so that every pair gets its proof and a DEL line.
    const std::string name = "trk" + std::to_string(k) + extensions[k % 6];
    content.resize(static_cast<size_t>(size(random)));
    for (char& c : content) c = static_cast<char>(random());
    for (const char* top : {"music", "backup"}) {
      const fs::path path = fs::path(tree) / top / folder / name;
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary).write(content.data(), content.size());
      files->push_back(path.string());
      entries.push_back(std::string("d:\\") + top + "\\" + folder + "\\" + name);
    }
  }
  for (int k = 0; static_cast<int32_t>(entries.size()) < MaxEntries; ++k) {
    entries.push_back("e:\\other\\sub" + std::to_string(k % 50) + "\\single" + std::to_string(k) +
                      ".wav");
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

void load(const std::vector<std::string>& entries) {
  clearEntries();
  Database[0].clear();
  for (const std::string& e : entries) append(e);
}

// Compression as first written: every pair of slots compared, then removeAt for each empty
// slot from the top.
void pairLoopCompress() {
  const int32_t n = entryCount;
  int32_t deleted = 0;
  showStatus("Compressing database...");
  for (int32_t i = 0; i <= n; ++i) {
    if (i % 25 == 0) {
      showStatus("Compressing database... (" + std::to_string(i) + " / " + std::to_string(n) + ")");
    }
    if (Database[i].empty()) continue;
    for (int32_t j = i + 1; j <= n; ++j) {
      if (fileNamePart(Database[j]) == fileNamePart(Database[i])) {
        Database[j].clear();
        ++deleted;
      }
    }
  }
  showStatus("Re-arranging database...");
  for (int32_t k = n; k >= 1; --k) {
    if (Database[k].empty()) removeAt(k);
  }
  showStatus(std::to_string(deleted) + " entries deleted...");
}

double secondsOf(void (*run)(), const std::vector<std::string>& entries, int rounds) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    load(entries);
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

double secondsOfOne(int mode, const std::vector<std::string>& entries) {
  load(entries);
  const auto start = Clock::now();
  compressDatabase(mode);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Drops the files' pages from the page cache.
void dropFromCache(const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

int countLines(const std::string& path, const std::string& prefix) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) count += line.rfind(prefix, 0) == 0;
  return count;
}

}  // namespace

int main() {
  TemporaryInstallation installation;
  if (!installation.status() || !startHeadlessForTesting()) {
    std::fprintf(stderr, "cannot set up the installation and the window system\n");
    return 1;
  }
  programDir = "C:\\VORN\\";
  createDatabase();
  compressionPauseMilliseconds = 0;
  const std::vector<std::string> entries = fullDatabase();

  load(entries);
  pairLoopCompress();
  const std::vector<std::string> want(Database.begin() + 1, Database.begin() + 1 + entryCount);
  load(entries);
  compressDatabase(CompressOnly);
  const std::vector<std::string> got(Database.begin() + 1, Database.begin() + 1 + entryCount);
  if (want != got) {
    std::fprintf(stderr, "the two compressions disagree\n");
    return 1;
  }

  const double pairLoop = secondsOf(pairLoopCompress, entries, 2);
  const std::string pairLoopLoad = loadAverage();
  const double linear = secondsOf([] { compressDatabase(CompressOnly); }, entries, 5);
  std::printf("compression of %d entries (%zu kept), pause excluded:\n", MaxEntries, got.size());
  std::printf("  pair loop (baseline)   %10.3f ms  (load %s)\n", pairLoop * 1e3,
              pairLoopLoad.c_str());
  std::printf("  compressDatabase(1)    %10.3f ms  (load %s)\n", linear * 1e3,
              loadAverage().c_str());
  std::printf("  speed-up               %10.1fx (goal: at least 100x)\n", pairLoop / linear);

  // Mode 6 over real files: every duplicate proven before its DEL line.
  const std::string tree = installation.mapTemporaryDrive(3);
  std::vector<std::string> files;
  const std::vector<std::string> collection = collectionWithBackup(tree, &files);
  const std::string batch = installation.driveCPath("VORN/KILLDBL.BAT");
  std::printf("compression of %d entries with %d duplicate pairs of small files on disk:\n",
              MaxEntries, DuplicatePairs);
  double worst = 0;
  for (const bool cold : {false, true}) {
    for (int round = 0; round < 3; ++round) {
      for (const int mode : {CompressOnly, CompressWithBatch}) {
        if (cold) dropFromCache(files);
        const std::string before = loadAverage();
        const double seconds = secondsOfOne(mode, collection);
        std::printf("  %s compressDatabase(%d)  %10.3f ms  (load %s)\n", cold ? "cold" : "warm",
                    mode, seconds * 1e3, before.c_str());
        if (mode == CompressWithBatch) {
          worst = std::max(worst, seconds);
          const int dels = countLines(batch, "DEL ");
          if (!batchFileOk || dels != DuplicatePairs) {
            std::fprintf(stderr, "the batch file holds %d DEL lines, not %d\n", dels,
                         DuplicatePairs);
            return 1;
          }
        }
      }
    }
  }
  std::printf("  slowest with the batch files %.3f s (goal: under 2 s)\n", worst);
  return 0;
}
