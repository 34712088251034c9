// The real program on a desktop: the time from starting `vorn` to its main window being visible
// on an X server, and what the idle program then holds (resident memory and threads, read from
// /proc), with a full database (16,380 entries) named in VORN.INI.
//
//   bench_desktop [VORN_BINARY]   (default: the vorn next to the bench folder)
//
// Starts a private Xvfb (-displayfd), prepares a temporary installation, and runs the program
// ten times; each run waits until the main window is viewable, waits two seconds more for the
// program to settle, reads /proc/PID/status, and ends the program with SIGKILL (SDL turns SIGTERM into a quit event the program does not act on). Prints the median
// start time and the idle figures of the last run. Without Xvfb it says so and exits 0, so that
// `make bench` goes on.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "database/database.h"
#include "platform/testing/installation_testing.h"

// Xlib defines Status as a macro: after the program's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string fullDatabase() {
  std::string text = "\r\n";
  const char* kinds[] = {".wav", ".mid", ".avi", ".bmp", ".gif", ".jpg"};
  for (int i = MaxEntries; i >= 1; --i) {
    text += "c:\\media\\folder" + std::to_string(i % 97) + "\\file" + std::to_string(i) +
            kinds[i % 6] + "\r\n";
  }
  return text;
}

// True when the main window, its caption naming the database loaded, is viewable on the root
// window.
bool mainWindowVisible(Display* x) {
  Window root = DefaultRootWindow(x), parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, root, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable) {
      continue;
    }
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) && name != nullptr) {
      found = std::strcmp(name, "VORN: c:\\vorn\\full.vdb") == 0;
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// A window may go away between listing and asking about it: ignore the error instead of ending.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The value of `key` ("VmRSS:", "Threads:") in /proc/PID/status, or -1.
long procStatus(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  std::string vorn;
  if (argc > 1) {
    vorn = argv[1];
  } else {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    std::string folder(self, static_cast<size_t>(n));
    folder = folder.substr(0, folder.rfind('/'));
    vorn = folder.substr(0, folder.rfind('/')) + "/vorn";
  }
  TemporaryInstallation installation;
  if (!installation.status()) return 1;
  writeUnixFile(
      installation.driveCPath("WINDOWS/SYSTEM.INI"),
      "[mci]\r\nwaveaudio=mciwave.drv\r\nsequencer=mciseq.drv\r\navivideo=mciavi.drv\r\n");
  writeUnixFile(installation.driveCPath("VORN/FULL.VDB"), fullDatabase());

  int fds[2];
  if (pipe(fds) != 0) return 1;
  const std::string displayFd = std::to_string(fds[1]);
  const pid_t xvfb =
      spawn({"Xvfb", "-displayfd", displayFd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  close(fds[1]);
  if (xvfb < 0) {
    std::printf("skipped: Xvfb is not installed\n");
    return 0;
  }
  char number[32] = {};
  const ssize_t got = read(fds[0], number, sizeof number - 1);
  close(fds[0]);
  if (got <= 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::printf("skipped: Xvfb did not start\n");
    return 0;
  }
  const std::string display = ":" + std::string(number, std::strcspn(number, "\n"));
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("VORN_HEADLESS_FOR_TESTING");
  struct StopServer {
    pid_t pid;
    ~StopServer() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } stopServer{xvfb};
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return 1;
  XSetErrorHandler(ignoreXError);

  std::vector<double> times;
  long rssKb = -1, threads = -1;
  const int runs = 10;
  for (int run = 0; run < runs; ++run) {
    // The settings file is rewritten at each end; name the database again.
    writeUnixFile(installation.driveCPath("VORN/VORN.INI"),
                  "[Misc]\r\nShowFullPath=-1\r\nDatabase=C:\\VORN\\FULL.VDB\r\n");
    const Clock::time_point started = Clock::now();
    const pid_t pid = spawn({vorn});
    if (pid < 0) return 1;
    bool visible = false;
    while (!visible && Clock::now() - started < std::chrono::seconds(20)) {
      visible = mainWindowVisible(x);
      if (!visible) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    times.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    if (!visible) {
      std::fprintf(stderr, "run %d: no main window\n", run);
      kill(pid, SIGKILL);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    rssKb = procStatus(pid, "VmRSS:");
    threads = procStatus(pid, "Threads:");
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  XCloseDisplay(x);

  std::sort(times.begin(), times.end());
  std::printf(
      "start to visible main window on Xvfb: median %.3f s, min %.3f s, max %.3f s (%d runs)\n",
      (times[runs / 2 - 1] + times[runs / 2]) / 2, times.front(), times.back(), runs);
  std::printf("idle with %d entries: %.1f MB resident, %ld threads (goal: at most 30 MB, 3)\n",
              MaxEntries, rssKb / 1024.0, threads);
  return rssKb <= 30 * 1024 && threads <= 3 ? 0 : 1;
}
