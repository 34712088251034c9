#include "platform/testing/running_program_testing.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

RunningProgram::RunningProgram(const std::string& path, const std::vector<std::string>& environment,
                               const std::string& log) {
  pid_ = fork();
  if (pid_ != 0) return;
  for (const std::string& e : environment) {
    const size_t eq = e.find('=');
    if (eq == std::string::npos)
      unsetenv(e.c_str());
    else
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  if (FILE* f = std::freopen(log.c_str(), "w", stderr)) dup2(fileno(f), 1);
  execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> RunningProgram::endWithin(int seconds) {
  for (int i = 0; i < seconds * 20 && !status_ && pid_ > 0; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_)
      status_ = status;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return status_;
}

void RunningProgram::terminate() {
  if (pid_ > 0 && !status_) kill(pid_, SIGTERM);
}
