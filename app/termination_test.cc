// The program asked to end from outside: SIGTERM, SIGINT and SIGHUP through the regular Close
// (settings written, exit code 0) from the main loop and from every inner loop, and a lost
// display connection, which ends the program (exit code 1) with its settings written and no
// window touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_loop.h"
#include "app/main_window.h"
#include "app/program_test_fixture.h"
#include "app/startup.h"
#include "platform/testing/private_x_server_testing.h"
#include "platform/testing/test_driver.h"
#include "platform/testing/x_desktop_testing.h"
#include "platform/user/termination_request.h"
#include "shell/dialog_windows.h"
#include "shell/event_poll.h"
#include "shell/globals.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Generous bounds for a machine under four times its load; a test that needs them fails with a
// message naming what did not happen.
constexpr auto ProcessBound = std::chrono::seconds(60);

std::string binaryDir() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
}

// Whether `signalNumber` is in one of the signal masks of process `pid` in /proc: SigCgt (it has
// a handler) or SigIgn (it ignores the signal).
bool inSignalMask(pid_t pid, const std::string& field, int signalNumber) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return (mask >> (signalNumber - 1)) & 1;
  }
  return false;
}
bool catches(pid_t pid, int signalNumber) { return inSignalMask(pid, "SigCgt", signalNumber); }
bool ignores(pid_t pid, int signalNumber) { return inSignalMask(pid, "SigIgn", signalNumber); }

// Waits for `condition` up to `bound`, checking it every 10 ms.
bool waitFor(const std::function<bool()>& condition, Clock::duration bound) {
  const auto until = Clock::now() + bound;
  while (!condition()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits for the child to end; its wait status, or -1 when it did not end within the bound (it is
// then killed).
int waitForExit(pid_t pid) {
  int status = 0;
  const bool ended = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ProcessBound);
  if (ended) return status;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

class TerminationTest : public ProgramTest {
 protected:
  // Starts the real program with `environment` added to this process's own; its pid or -1.
  pid_t spawnProgram(const std::vector<std::string>& environment) {
    const std::string program = binaryDir() + "/vorn";
    if (!std::filesystem::exists(program)) return -1;
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
    variables.push_back("VORN_PREFIX=" + installation_.prefix());
    variables.push_back("HOME=" + installation_.home());
    for (const std::string& v : environment) variables.push_back(v);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string name = program;
    char* argv[] = {name.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
  }
  // The settings of a user who chose full paths and a database.
  void writeUserSettings() {
    writeProgramFile("MUSIC.VDB", "\r\nc:\\s\\a.wav\r\n");
    writeProgramFile("VORN.INI", "[Misc]\r\nShowFullPath=0\r\nDatabase=C:\\VORN\\MUSIC.VDB\r\n");
  }
  // True when VORN.INI was written by the program's regular end with the user's settings.
  void expectSettingsWritten() {
    const std::string settings = readUnixFile(programFile("VORN.INI"));
    EXPECT_NE(std::string::npos, settings.find("; INI-File for VORN")) << settings;
    EXPECT_NE(std::string::npos, settings.find("\r\nShowFullPath=0\r\n")) << settings;
    EXPECT_NE(std::string::npos, settings.find("\r\nDatabase=c:\\vorn\\music.vdb\r\n")) << settings;
  }
};

TEST_F(TerminationTest, SignalsEndTheProgramThroughItsRegularClose) {
  struct Case {
    const char* name;
    int signalNumber;
  };
  const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeUserSettings();
    const pid_t pid = spawnProgram({"VORN_HEADLESS_FOR_TESTING=1"});
    if (pid < 0) GTEST_SKIP() << "the program is not built next to the tests";
    ASSERT_TRUE(waitFor([&] { return catches(pid, c.signalNumber); }, ProcessBound))
        << "the program never installed its handler of " << c.name;
    ASSERT_EQ(0, ::kill(pid, c.signalNumber));
    const int status = waitForExit(pid);
    ASSERT_NE(-1, status) << "the program did not end after " << c.name;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
    expectSettingsWritten();
  }
}

// The X server goes away under the running program: it writes its settings and ends with exit
// code 1 (not a regular end), not in Xlib's own fatal-error handler.
TEST_F(TerminationTest, LostDisplayWritesTheSettings) {
  if (!std::filesystem::exists(binaryDir() + "/vorn")) {
    GTEST_SKIP() << "the program is not built next to the tests";
  }
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool missing";
  PrivateXServer server;
  if (!server.start()) GTEST_SKIP() << "Xvfb is not installed or does not start";
  writeUserSettings();
  const pid_t pid = spawnProgram({"DISPLAY=" + server.display()});
  ASSERT_NE(-1, pid);
  // The main window on the screen means the settings were read and the program's last words
  // are in place.
  const std::string search = "DISPLAY=" + server.display() +
                             " xdotool search --onlyvisible --name '^VORN: c:' >/dev/null 2>&1";
  const bool shown = waitFor([&] { return std::system(search.c_str()) == 0; }, ProcessBound);
  if (!shown) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    FAIL() << "the main window never appeared";
  }
  // Whether the program first reads the end of the connection or first writes into it is a
  // race; a write must not end it by SIGPIPE.
  EXPECT_TRUE(ignores(pid, SIGPIPE)) << "a write to the lost display would end the program";
  server.stop();
  const int status = waitForExit(pid);
  ASSERT_NE(-1, status) << "the program did not end after the display went away";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(1, WEXITSTATUS(status));
  expectSettingsWritten();
}

// Started right after the previous instance ended, under a real window manager on a large
// screen, the program comes up every time: no X error ends it at start (the window manager is
// still busy with the windows of the instance that just went). Each instance is asked to end by
// SIGTERM as soon as its main window shows, through its regular Close.
TEST_F(TerminationTest, QuickRestartsUnderAWindowManager) {
  if (!std::filesystem::exists(binaryDir() + "/vorn")) {
    GTEST_SKIP() << "the program is not built next to the tests";
  }
  if (std::system("command -v xdotool >/dev/null && command -v openbox >/dev/null") != 0)
    GTEST_SKIP() << "xdotool or openbox missing";
  OpenboxDesktop desktop;
  if (!desktop.start(2048, 1536)) GTEST_SKIP() << "Xvfb or openbox does not start";
  const std::string search = "xdotool search --onlyvisible --name '^VORN: c:' >/dev/null 2>&1";
  int started = 0;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    writeUserSettings();
    const pid_t pid = spawnProgram({});
    ASSERT_NE(-1, pid);
    int status = 0;
    bool ended = false;
    const bool shown = waitFor(
        [&] {
          ended = ::waitpid(pid, &status, WNOHANG) == pid;
          return ended || std::system(search.c_str()) == 0;
        },
        ProcessBound);
    ASSERT_FALSE(ended) << "the program ended at start, "
                        << (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status)));
    if (!shown) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      FAIL() << "the main window never appeared";
    }
    ASSERT_EQ(0, ::kill(pid, SIGTERM));
    status = waitForExit(pid);
    ASSERT_NE(-1, status) << "the program did not end after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
    expectSettingsWritten();
    ++started;
  }
  EXPECT_EQ(20, started);
}

// Inside the program: a signal while an inner loop runs (a dialog of the program, a standard
// file dialog) ends that loop and then the main loop, which leaves the program's regular end to
// its caller.
TEST_F(TerminationTest, EveryInnerLoopEndsOnARequest) {
  installTerminationSignals();
  struct Case {
    const char* name;
    int button;          // The MainWindow button that opens the inner loop; 0 for none.
    bool programDialog;  // The loop shows a dialog window of the program's own.
  };
  const Case cases[] = {
      {"about box", IdInfo, true},
      {"drive dialog", IdScan, true},
      {"open dialog", IdLoad, false},
      {"main loop", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(start());
    if (c.button != 0) clickControl(mainControl(c.button));
    int idle = 0;
    size_t dialogsAtSignal = 0;
    // The first time the queue is empty the click has opened the inner loop.
    setIdleHookForTesting([&] {
      if (++idle == 1) {
        dialogsAtSignal = openDialogWindows().size();
        ::raise(SIGHUP);
      } else if (idle > 10000) {
        quitRequested = true;  // The request was not acted on: end the test's loop.
      }
    });
    quitRequested = false;
    runMainLoop();
    setIdleHookForTesting(nullptr);
    EXPECT_TRUE(terminationRequested());
    EXPECT_LT(idle, 10000) << "the request did not end the loops";
    if (c.programDialog) {
      EXPECT_EQ(2u, dialogsAtSignal) << "the inner loop was not running";
    }
    EXPECT_EQ(1u, openDialogWindows().size()) << "a dialog of the program is still open";
    resetTerminationRequestForTesting();
    cleanUp();
    started_ = false;
  }
}

}  // namespace
