// The readers of the files the program reads as text (drives.ini, VORN.INI, SYSTEM.INI, a .VDB)
// over files that are no ordinary small text file: a FIFO without a writer, a link to /dev/zero,
// a folder, a socket, a 200 MB file and 2 MiB without a line end. For each reader and file: the
// time until the reader is done (the goal is under 1 s, the file's own message or defaults) and
// the peak memory above the process's memory before the read (the goal for the 200 MB file is at
// most 20 MB).
//
// Each case runs in a child process of its own, so that its peak memory is its own and a reader
// that never ends (or grows without bound) is stopped after 10 s (or at 4 GiB) and reported so.
// Uses only the program's public entry points, so the same file measures older versions.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/globals.h"
#include "app/startup.h"
#include "database/database_file.h"
#include "database_commands/database_file_commands.h"
#include "platform/testing/dialog_script.h"
#include "platform/dos/installation.h"
#include "platform/testing/installation_testing.h"
#include "platform/dos/profile.h"
#include "platform/testing/test_driver.h"

namespace {

enum class Kind { Fifo, Zero, Folder, Socket, Huge, NoLineEnds };
const char* const KindNames[] = {"FIFO", "/dev/zero", "folder", "socket", "200 MB", "no LF 2 MiB"};
enum class Reader { DriveMap, Settings, SystemIni, Database };
const char* const ReaderNames[] = {"drives.ini", "VORN.INI", "SYSTEM.INI", ".VDB"};

bool make(Kind kind, const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  switch (kind) {
    case Kind::Fifo:
      return ::mkfifo(path.c_str(), 0644) == 0;
    case Kind::Zero:
      return ::symlink("/dev/zero", path.c_str()) == 0;
    case Kind::Folder:
      return ::mkdir(path.c_str(), 0755) == 0;
    case Kind::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) return false;
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      return bound;
    }
    case Kind::Huge: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const bool ok = fd >= 0 && ::ftruncate(fd, off_t{200} << 20) == 0;
      if (fd >= 0) ::close(fd);
      return ok;
    }
    case Kind::NoLineEnds: {
      std::string text;
      while (text.size() < (size_t{2} << 20)) text += "[Drives] D=/ waveaudio=x Database=a.vdb ";
      std::ofstream(path, std::ios::binary) << text;
      return true;
    }
  }
  return false;
}

long statusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  }
  return 0;
}

// The child: prepares the case, then measures the reader alone. Writes "milliseconds peakKb".
[[noreturn]] void runCase(Reader reader, Kind kind, int resultFd) {
  TemporaryInstallation installation;
  if (!installation.status() || !startHeadlessForTesting()) ::_exit(2);
  writeUnixFile(installation.driveCPath("WINDOWS/SYSTEM.INI"),
                "[mci]\r\nwaveaudio=a\r\nsequencer=b\r\navivideo=c\r\n");
  std::string path;
  switch (reader) {
    case Reader::DriveMap:
      path = installation.prefix() + "/drives.ini";
      break;
    case Reader::Settings:
      path = installation.driveCPath("VORN/VORN.INI");
      break;
    case Reader::SystemIni:
      path = installation.driveCPath("WINDOWS/SYSTEM.INI");
      break;
    case Reader::Database:
      path = installation.driveCPath("VORN/SPECIAL.VDB");
      if (!startProgram()) ::_exit(2);
      break;
  }
  if (!make(kind, path)) ::_exit(3);
  DialogScript script;
  script.expectMessageBox().press(IDOK);  // The error box of a .VDB, answered at once.
  // The peak from here on is the reader's.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = statusKb("VmRSS:");
  ::alarm(10);
  const auto start = std::chrono::steady_clock::now();
  switch (reader) {
    case Reader::DriveMap:
      // What the reader makes of the file is not measured, only its time and memory.
      static_cast<void>(initInstallation());
      break;
    case Reader::Settings:
      startProgram();
      break;
    case Reader::SystemIni: {
      std::string value;
      getPrivateProfileString("mci", "waveaudio", "", &value, 64, "SYSTEM.INI");
      break;
    }
    case Reader::Database:
      loadDatabase("C:\\VORN\\SPECIAL.VDB");
      break;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const long peak = statusKb("VmHWM:") - before;
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%.1f %ld\n", ms, peak);
  [[maybe_unused]] ssize_t w = ::write(resultFd, line, static_cast<size_t>(n));
  ::_exit(0);
}

}  // namespace

int main() {
  std::printf("%-11s %-12s %12s %16s\n", "reader", "file", "time (ms)", "peak above (MB)");
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 6; ++k) {
      int fds[2];
      if (::pipe(fds) != 0) return 1;
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(fds[0]);
        rlimit memory{rlim_t{4} << 30, rlim_t{4} << 30};
        ::setrlimit(RLIMIT_AS, &memory);
        runCase(static_cast<Reader>(r), static_cast<Kind>(k), fds[1]);
      }
      ::close(fds[1]);
      char buffer[64] = {};
      const ssize_t got = ::read(fds[0], buffer, sizeof buffer - 1);
      ::close(fds[0]);
      int status = 0;
      ::waitpid(pid, &status, 0);
      double ms = 0;
      long kb = 0;
      if (got > 0 && std::sscanf(buffer, "%lf %ld", &ms, &kb) == 2) {
        std::printf("%-11s %-12s %12.1f %16.1f\n", ReaderNames[r], KindNames[k], ms, kb / 1024.0);
      } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
        std::printf("%-11s %-12s %12s %16s\n", ReaderNames[r], KindNames[k], "> 10000 (hang)", "-");
      } else {
        std::printf("%-11s %-12s %12s %16s\n", ReaderNames[r], KindNames[k], "failed",
                    WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit");
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
