// The helper's test-only entry: tries forbidden and allowed calls behind its walls.
#include "platform/pictures/picture_sandbox_probe_testing.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <netinet/in.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/pictures/picture_helper.h"
#include "platform/pictures/work_threads.h"

namespace {

void say(const std::string& text) {
  const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
  (void)written;
}

// What decoding does: threads that allocate and meet, memory mapped and given back, the
// result's size set, a line on standard error. True when all of it worked.
bool doAllowedWork() {
  std::atomic<int> sum{0};
  const bool ran = runOnThreads(4, [&](unsigned i) {
    std::vector<int> block(100000, static_cast<int>(i));
    sum += block[99999];
  });
  void* memory = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  std::memset(memory, 1, 1 << 20);
  munmap(memory, 1 << 20);
  if (ftruncate(HelperResultFd, 4096) != 0) return false;
  say("allowed work done\n");
  return ran && sum == 0 + 1 + 2 + 3;
}

}  // namespace

int runProbe(const std::vector<std::string>& words, const SandboxWalls& walls) {
  const std::string& what = words[0];
  const char* argument = words.size() > 1 ? words[1].c_str() : "";
  if (what == "allowed") return doAllowedWork() ? 0 : 3;
  if (what == "wait") {
    say("filter " + std::to_string(walls.systemCallFilter) + " landlock " +
        std::to_string(walls.landlockAbi) + " user-namespace " +
        std::to_string(walls.userNamespace) + " network-namespace " +
        std::to_string(walls.networkNamespace) + " landlock-rights " +
        std::to_string(walls.landlockFileRights) + " " +
        std::to_string(walls.landlockNetworkRights) + " " + std::to_string(walls.landlockScopes) +
        "\n");
    uint32_t never = 0;
    for (;;) syscall(SYS_futex, &never, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
  }
  if (what == "open") {
    const int fd = open(argument, O_RDONLY);
    char buffer[256];
    const ssize_t got = fd >= 0 ? read(fd, buffer, sizeof buffer) : -1;
    if (got > 0) say(std::string(buffer, static_cast<size_t>(got)));
    return 0;
  }
  if (what == "create") {
    const int fd = open(argument, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0 && write(fd, "breach", 6) < 0) return 0;
    return 0;
  }
  if (what == "unlink") {
    unlink(argument);
    return 0;
  }
  if (what == "exec") {
    char* const argv[] = {const_cast<char*>(argument), nullptr};
    execv(argument, argv);
    return 0;
  }
  if (what == "connect-unix") {
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argument, sizeof address.sun_path - 1);
    connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return 0;
  }
  if (what == "connect-tcp") {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(argument)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return 0;
  }
  if (what == "write") {
    if (write(std::atoi(argument), "breach", 6) < 0) return 0;
    return 0;
  }
  if (what == "flood") {
    const std::string line(1000, 'x');
    for (long long left = std::atoll(argument); left > 0; left -= 1000) say(line);
    return 0;
  }
  if (what == "advise") {
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) madvise(page, 4096, std::atoi(argument));
    return 0;
  }
  if (what == "resize") {
    if (ftruncate(HelperResultFd, std::atoll(argument)) != 0) return 0;
    return 0;
  }
  if (what == "fork") {
    if (fork() == 0) _exit(0);
    return 0;
  }
  if (what == "ptrace") {
    ptrace(PTRACE_ATTACH, std::atoi(argument), nullptr, nullptr);
    return 0;
  }
  if (what == "kill") {
    kill(std::atoi(argument), SIGKILL);
    return 0;
  }
  if (what == "call") {
    // Any other call by name, with arguments of zero.
    const int number = seccomp_syscall_resolve_name(argument);
    if (number < 0) return 2;
    syscall(number, 0, 0, 0, 0, 0, 0);
    return 0;
  }
  if (what == "executable-memory") {
    mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return 0;
  }
  return 2;
}

std::optional<std::vector<std::string>> probeWordsOf(std::span<const uint8_t> bytes) {
  constexpr std::string_view Mark = "VORN-PROBE";
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.substr(0, Mark.size()) != Mark) return std::nullopt;
  const std::string_view line = text.substr(0, text.find('\n'));
  std::vector<std::string> words;
  for (size_t at = Mark.size(); at < line.size();) {
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) words.emplace_back(line.substr(at, end - at));
    at = end + 1;
  }
  if (words.empty()) return std::nullopt;
  return words;
}
