#include "platform/testing/private_sound_server_testing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Whether something accepts connections on the Unix socket `path`.
bool accepting(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

bool PrivateSoundServer::start(Kind kind) {
  kill();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  char pattern[] = "/tmp/vorn-sound-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  folder_ = pattern;
  socket_ = folder_ + "/native";
  if (kind == Kind::Silent) {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    int stop[2];
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0 || pipe2(stop, O_CLOEXEC) != 0) {
      if (listener >= 0) close(listener);
      return false;
    }
    stopWrite_ = stop[1];
    silent_ = std::thread([this, listener, stop] { serveSilently(listener, stop[0]); });
  } else {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) return false;
    std::filesystem::create_directories(folder_ + "/home");
    std::filesystem::create_directories(folder_ + "/run");
    const std::string protocol = "module-native-protocol-unix auth-anonymous=1 socket=" + socket_;
    const std::string logPath = folder_ + "/log";
    pid_ = fork();
    if (pid_ == 0) {
      setenv("HOME", (folder_ + "/home").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
      unsetenv("PULSE_SERVER");
      if (!freopen("/dev/null", "r", stdin) || !freopen(logPath.c_str(), "w", stdout)) _exit(127);
      dup2(fileno(stdout), 2);
      // The sink first: the socket appears only when the server has its modules.
      if (kind == Kind::Working) {
        execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no",
               "--exit-idle-time=-1", "--disable-shm=yes", "--realtime=no", "--high-priority=no",
               "--log-target=stderr", "-L", "module-null-sink", "-L", protocol.c_str(),
               static_cast<char*>(nullptr));
      } else {
        execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no",
               "--exit-idle-time=-1", "--disable-shm=yes", "--realtime=no", "--high-priority=no",
               "--log-target=stderr", "-L", protocol.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    if (pid_ < 0) return false;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!accepting(socket_)) {
    if (std::chrono::steady_clock::now() > until ||
        (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_)) {
      pid_ = -1;
      kill();
      return false;
    }
    usleep(10000);
  }
  if (!addressSet_) {
    const char* old = std::getenv("PULSE_SERVER");
    hadAddress_ = old != nullptr;
    oldAddress_ = old ? old : "";
    addressSet_ = true;
  }
  setenv("PULSE_SERVER", address().c_str(), 1);
  return true;
}

// Accepts every connection and keeps it open, reading nothing and writing nothing, until the
// stop pipe is written to or closed.
void PrivateSoundServer::serveSilently(int listener, int stopRead) {
  std::vector<int> connections;
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {stopRead, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) break;
    if (fds[0].revents & POLLIN) {
      const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) connections.push_back(c);
    }
  }
  for (int c : connections) close(c);
  close(listener);
  close(stopRead);
}

void PrivateSoundServer::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  if (stopWrite_ >= 0) {
    close(stopWrite_);
    stopWrite_ = -1;
  }
  if (silent_.joinable()) silent_.join();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove(socket_, ec);
  }
}

void PrivateSoundServer::pause() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void PrivateSoundServer::resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

std::string PrivateSoundServer::log() const {
  std::ifstream in(folder_ + "/log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void PrivateSoundServer::restoreAddress() {
  if (!addressSet_) return;
  if (hadAddress_) {
    setenv("PULSE_SERVER", oldAddress_.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
  addressSet_ = false;
}

PrivateSoundServer::~PrivateSoundServer() {
  resume();
  kill();
  restoreAddress();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}
