// Start-up with a full database (16,380 entries) named in VORN.INI, on the headless backend:
// the time from process start to the first painted MainWindow, and the peak memory then; once
// with the machine's own mount table and once in a private mount namespace that holds 10,000
// mounts, as a host that runs containers has (bind mounts of areas of the root file system for
// the containers' volumes and a tmpfs for each one's shared memory), in turn.
//
// The benchmark prepares a temporary installation (SYSTEM.INI, VORN.INI, C:\VORN\FULL.VDB), then
// starts itself again as a child process for each run. The child runs the program's start
// sequence and, the first time the queue is empty with MainWindow visible (every paint done),
// reports the time since the parent started it and its peak resident memory, and ends the
// program normally. The mount namespace is made by a helper process (unshare of the mount
// namespace with private propagation, the mounts, then it waits); the runs with the long table
// enter it before they start. Where a mount namespace cannot be made (no CAP_SYS_ADMIN) those
// runs are skipped with a message.
#include "app/startup.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "database/database.h"
#include "platform/dos/installation.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/test_driver.h"
#include "platform/user/user.h"
#include "shell/program_windows.h"

extern char** environ;

namespace {

int64_t monotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int child(int64_t startedAt, const char* resultPath) {
  if (!initInstallation()) return 2;
  if (!initWindowSystem(Backend::Headless)) return 2;
  bool reported = false;
  setIdleHookForTesting([&] {
    if (reported || MainWindow == NoWindow || !isWindowVisible(MainWindow)) return;
    reported = true;
    const double seconds = (monotonicNanoseconds() - startedAt) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (FILE* f = std::fopen(resultPath, "w")) {
      std::fprintf(f, "%.6f %ld %d\n", seconds, usage.ru_maxrss, entryCount);
      std::fclose(f);
    }
    quitRequested = true;
  });
  const int code = runProgram();
  setIdleHookForTesting(nullptr);
  shutdownWindowSystem();
  return code;
}

std::string fullDatabase() {
  std::string text = "\r\n";
  const char* kinds[] = {".wav", ".mid", ".avi", ".bmp", ".gif", ".jpg"};
  // In reverse order, so that the start-up sort has work to do.
  for (int i = MaxEntries; i >= 1; --i) {
    text += "c:\\media\\folder" + std::to_string(i % 97) + "\\file" + std::to_string(i) +
            kinds[i % 6] + "\r\n";
  }
  return text;
}

// The 10,000 mounts of a host that runs containers, in a mount namespace of a helper process
// of its own; the mounts go with the helper.
class ContainerHostMounts {
 public:
  // Forks the helper, which makes `count` mounts below the existing folder `folder`. status()
  // says why not when the namespace or a mount cannot be made.
  ContainerHostMounts(const std::string& folder, int count) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    helper_ = ::fork();
    if (helper_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      const std::string said = makeMounts(folder, count);
      [[maybe_unused]] ssize_t n = ::write(ready[1], said.data(), said.size());
      ::close(ready[1]);
      char byte;
      [[maybe_unused]] ssize_t r = ::read(hold[0], &byte, 1);  // Until the parent is done.
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    holdOpen_ = hold[1];
    char text[512];
    ssize_t n = ::read(ready[0], text, sizeof text);
    ::close(ready[0]);
    const std::string said = n > 0 ? std::string(text, static_cast<size_t>(n)) : "no answer";
    if (said.rfind("ok ", 0) != 0) {
      error_ = said;
      return;
    }
    lines_ = std::atoi(said.c_str() + 3);
    namespaceFd_ = ::open(("/proc/" + std::to_string(helper_) + "/ns/mnt").c_str(), O_RDONLY);
    if (namespaceFd_ < 0)
      error_ = std::string("cannot open the namespace: ") + std::strerror(errno);
  }
  ~ContainerHostMounts() {
    if (namespaceFd_ >= 0) ::close(namespaceFd_);
    if (holdOpen_ >= 0) ::close(holdOpen_);
    if (helper_ > 0) ::waitpid(helper_, nullptr, 0);
  }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int lines() const { return lines_; }  // Of the mount table in the namespace.
  int namespaceFd() const { return namespaceFd_; }

 private:
  // In the helper: "ok LINES" or what failed.
  static std::string makeMounts(const std::string& folder, int count) {
    if (::unshare(CLONE_NEWNS) != 0)
      return std::string("a mount namespace cannot be made here: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("private propagation: ") + std::strerror(errno);
    for (int pod = 0, made = 0; made < count; ++pod) {
      const std::string p = std::to_string(pod);
      const std::string volume = folder + "/volumes/v" + p + "/_data";
      const std::string pods = folder + "/pods/p" + p;
      for (const std::string& f :
           {folder + "/volumes", folder + "/volumes/v" + p, volume, volume + "/config",
            folder + "/pods", pods, pods + "/data", pods + "/config", pods + "/shm"}) {
        ::mkdir(f.c_str(), 0755);
      }
      struct Mount {
        std::string source, target;
        const char* type;
        unsigned long flags;
      };
      const Mount mounts[] = {{volume, pods + "/data", nullptr, MS_BIND},
                              {volume + "/config", pods + "/config", nullptr, MS_BIND},
                              {"shm", pods + "/shm", "tmpfs", 0}};
      for (const Mount& m : mounts) {
        if (made == count) break;
        if (::mount(m.source.c_str(), m.target.c_str(), m.type, m.flags,
                    m.type ? "size=64k" : nullptr) != 0)
          return "mount " + m.target + ": " + std::strerror(errno);
        ++made;
      }
    }
    std::string table;
    if (!readUnixFileInto("/proc/self/mountinfo", &table)) return "cannot read the mount table";
    return "ok " + std::to_string(std::count(table.begin(), table.end(), '\n'));
  }

  static bool readUnixFileInto(const std::string& path, std::string* out) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
    std::fclose(f);
    return true;
  }

  pid_t helper_ = -1;
  int holdOpen_ = -1;
  int namespaceFd_ = -1;
  int lines_ = 0;
  std::string error_;
};

double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct RunResult {
  double seconds = 0;
  long peakKb = 0;
  int entries = 0;
};

// One start of the program as a child process, in the mount namespace `namespaceFd` (-1: this
// process's own). False when the child gave no result.
bool runOnce(const std::string& self, const std::string& resultPath, int namespaceFd,
             RunResult* result) {
  std::remove(resultPath.c_str());
  const std::string started = std::to_string(monotonicNanoseconds());
  char* args[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--child"),
                  const_cast<char*>(started.c_str()), const_cast<char*>(resultPath.c_str()),
                  nullptr};
  pid_t pid = ::fork();
  if (pid == 0) {
    if (namespaceFd >= 0 && ::setns(namespaceFd, CLONE_NEWNS) != 0) ::_exit(3);
    ::execve(self.c_str(), args, environ);
    ::_exit(4);
  }
  if (pid < 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  FILE* f = std::fopen(resultPath.c_str(), "r");
  const bool read =
      f && std::fscanf(f, "%lf %ld %d", &result->seconds, &result->peakKb, &result->entries) == 3;
  if (f) std::fclose(f);
  if (!read) std::fprintf(stderr, "a run gave no result (exit status %d)\n", status);
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return child(std::atoll(argv[2]), argv[3]);

  TemporaryInstallation installation;
  if (!installation.status()) {
    std::fprintf(stderr, "cannot prepare the installation: %s\n",
                 installation.status().message().c_str());
    return 1;
  }
  writeUnixFile(
      installation.driveCPath("WINDOWS/SYSTEM.INI"),
      "[mci]\r\nwaveaudio=mciwave.drv\r\nsequencer=mciseq.drv\r\navivideo=mciavi.drv\r\n");
  writeUnixFile(installation.driveCPath("VORN/FULL.VDB"), fullDatabase());
  writeUnixFile(installation.driveCPath("VORN/VORN.INI"),
                "[Misc]\r\nShowFullPath=-1\r\nDatabase=C:\\VORN\\FULL.VDB\r\n");
  const std::string resultPath = installation.prefix() + "/startup-result.txt";
  char self[4096];
  const ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (selfLength <= 0) return 1;
  self[selfLength] = '\0';

  const int mountCount = 10000;
  const std::string mountFolder = installation.prefix() + "/container-host";
  ::mkdir(mountFolder.c_str(), 0755);
  ContainerHostMounts host(mountFolder, mountCount);
  if (!host.ok())
    std::printf("the runs with %d mounts are skipped: %s\n", mountCount, host.error().c_str());

  struct Series {
    const char* name;
    int namespaceFd;
    double goal;
    std::vector<double> times;
    std::vector<double> loads;
  };
  std::vector<Series> series = {{"own mount table", -1, 0.2, {}, {}}};
  if (host.ok()) series.push_back({"10,000 mounts", host.namespaceFd(), 0.15, {}, {}});
  long peakKb = 0;
  int entries = 0;
  const int runs = 7;
  for (int run = 0; run < runs; ++run) {
    for (Series& s : series) {
      // The settings file is rewritten at each end; name the database again.
      writeUnixFile(installation.driveCPath("VORN/VORN.INI"),
                    "[Misc]\r\nShowFullPath=-1\r\nDatabase=C:\\VORN\\FULL.VDB\r\n");
      RunResult r;
      if (!runOnce(self, resultPath, s.namespaceFd, &r)) return 1;
      s.times.push_back(r.seconds);
      s.loads.push_back(loadAverage());
      peakKb = std::max(peakKb, r.peakKb);
      entries = r.entries;
    }
  }
  std::printf("entries loaded: %d\n", entries);
  if (host.ok()) std::printf("mount table in the namespace: %d lines\n", host.lines());
  bool met = true;
  for (Series& s : series) {
    std::vector<double> sorted = s.times;
    std::sort(sorted.begin(), sorted.end());
    std::printf(
        "%s: process start to first painted main window: median %.3f s, min %.3f s, "
        "max %.3f s (%d runs, in turn with the other series; goal: under %.2f s)\n",
        s.name, sorted[runs / 2], sorted.front(), sorted.back(), runs, s.goal);
    std::printf("  each run (load average):");
    for (size_t i = 0; i < s.times.size(); ++i) std::printf(" %.3f (%.1f)", s.times[i], s.loads[i]);
    std::printf("\n");
    met = met && sorted[runs / 2] < s.goal;
  }
  std::printf("peak resident memory: %.1f MB (goal: under 60 MB)\n", peakKb / 1024.0);
  return met && peakKb < 60 * 1024 ? 0 : 1;
}
