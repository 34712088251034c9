#pragma once
// A program the test starts as a user would (the real VORN binary), with an environment of its
// own, and waits for: its end, its exit status.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

class RunningProgram {
 public:
  // Starts `path` with `environment` ("NAME=VALUE" set, "NAME" alone unset) on top of this
  // process's; its standard output and error go to the file `log`.
  RunningProgram(const std::string& path, const std::vector<std::string>& environment,
                 const std::string& log);
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  // Kills it when it still runs.
  ~RunningProgram();
  // The wait status once it has ended, waiting up to `seconds`; nullopt while it still runs.
  std::optional<int> endWithin(int seconds);
  // Sends it SIGTERM (the desktop's request to end).
  void terminate();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};
