// Starting the decoder helper and collecting its result.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/picture_decoder.h"
#include "platform/picture_helper.h"

extern char** environ;

namespace {

constexpr const char* HelperName = "vorn-picture-decoder";

bool isExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Waits until the helper closes its end of the pipe (it exits) or the time is up, then reaps
// it. True when it exited with status 0.
bool waitForHelper(pid_t pid, int doneFd) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(HelperWallMilliseconds);
  bool finished = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{doneFd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buffer[64];
    const ssize_t got = read(doneFd, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
      finished = true;
      break;
    }
  }
  if (!finished) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string pictureHelperPath() {
  std::vector<char> self(4096);
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n > 0) {
    const std::string folder = folderOf(std::string(self.data(), static_cast<size_t>(n)));
    for (const std::string& candidate :
         {folder + "/" + HelperName, folderOf(folder) + "/" + HelperName}) {
      if (isExecutable(candidate)) return candidate;
    }
  }
  if (const char* dir = std::getenv("VORN_BINARY_DIR"); dir != nullptr && *dir != '\0') {
    const std::string candidate = std::string(dir) + "/" + HelperName;
    if (isExecutable(candidate)) return candidate;
  }
  return {};
}

bool decodeInHelper(const std::string& unixPath, std::string_view fileName,
                    const std::function<void(int, int, const uint32_t*)>& use) {
  static const std::string helper = pictureHelperPath();
  if (helper.empty()) return false;
  Fd picture(open(unixPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (picture.get() < 0) return false;
  struct stat info {};
  if (fstat(picture.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  Fd result(memfd_create("vorn-picture", MFD_CLOEXEC));
  if (result.get() < 0) return false;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  Fd doneRead(pipeFds[0]);
  Fd doneWrite(pipeFds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, picture.get(), HelperPictureFd);
  posix_spawn_file_actions_adddup2(&actions, result.get(), HelperResultFd);
  posix_spawn_file_actions_adddup2(&actions, doneWrite.get(), HelperDoneFd);
  const std::string name(fileName);
  char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(name.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  doneWrite.reset();
  picture.reset();
  if (!waitForHelper(pid, doneRead.get())) return false;

  struct stat shared {};
  if (fstat(result.get(), &shared) != 0 ||
      shared.st_size < static_cast<off_t>(sizeof(HelperResultHeader))) {
    return false;
  }
  const size_t size = static_cast<size_t>(shared.st_size);
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, result.get(), 0);
  if (mapped == MAP_FAILED) return false;
  HelperResultHeader header;
  std::memcpy(&header, mapped, sizeof header);
  const bool valid =
      header.magic == HelperResultMagic && header.complete == 1 &&
      pictureSizeAccepted(header.width, header.height) &&
      size == sizeof header + size_t{header.width} * header.height * sizeof(uint32_t);
  if (valid) {
    use(static_cast<int>(header.width), static_cast<int>(header.height),
        reinterpret_cast<const uint32_t*>(static_cast<const char*>(mapped) + sizeof header));
  }
  munmap(mapped, size);
  return valid;
}
