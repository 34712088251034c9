// Starting the picture helper and collecting its result.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pictures/picture_helper.h"

extern char** environ;

namespace {

constexpr const char* HelperName = "vorn-picture-decoder";

std::string helperForTesting;  // See setPictureHelperForTesting.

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
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Maps the helper's result as soon as it has a size, and copies finished rows into the
// caller's storage while the helper still decodes. The size is sealed before the mapping is made,
// so that the helper can no longer shrink the memory under it.
class ResultReader {
 public:
  ResultReader(int fd, HelperTarget& target) : fd_(fd), target_(target) {}
  ~ResultReader() {
    if (mapped_ != nullptr) munmap(mapped_, size_);
  }
  ResultReader(const ResultReader&) = delete;
  ResultReader& operator=(const ResultReader&) = delete;

  // Takes what the helper has finished so far.
  void poll() {
    if (failed_) return;
    if (mapped_ == nullptr && !map()) return;
    if (destination_ == nullptr && !begin()) return;
    copyRows(std::min<uint32_t>(__atomic_load_n(&header()->rowsDone, __ATOMIC_ACQUIRE), height_));
  }
  // After the helper exited successfully: the rest of the picture. False when the result is
  // not whole.
  bool finish() {
    poll();
    if (failed_ || destination_ == nullptr) return false;
    if (__atomic_load_n(&header()->complete, __ATOMIC_ACQUIRE) != 1) return false;
    copyRows(height_);
    return true;
  }

 private:
  const HelperResultHeader* header() const {
    return static_cast<const HelperResultHeader*>(mapped_);
  }
  bool map() {
    struct stat info {};
    if (fstat(fd_, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(HelperResultHeader))) {
      return false;
    }
    if (fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 ||
        fstat(fd_, &info) != 0) {
      failed_ = true;
      return false;
    }
    size_ = static_cast<size_t>(info.st_size);
    void* mapped = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
    if (mapped == MAP_FAILED) {
      failed_ = true;
      return false;
    }
    mapped_ = mapped;
    return true;
  }
  bool begin() {
    if (__atomic_load_n(&header()->magic, __ATOMIC_ACQUIRE) != HelperResultMagic) return false;
    const uint32_t width = header()->width, height = header()->height;
    if (!pictureSizeAccepted(width, height) ||
        size_ != sizeof(HelperResultHeader) + size_t{width} * height * sizeof(uint32_t)) {
      failed_ = true;
      return false;
    }
    width_ = width;
    height_ = height;
    const uint32_t ownWidth = header()->pictureWidth, ownHeight = header()->pictureHeight;
    target_.pictureSize(static_cast<int>(ownWidth != 0 ? ownWidth : width),
                        static_cast<int>(ownHeight != 0 ? ownHeight : height));
    destination_ = target_.begin(static_cast<int>(width), static_cast<int>(height), &stride_);
    if (destination_ == nullptr || stride_ < static_cast<int>(width * 4)) {
      failed_ = true;
      destination_ = nullptr;
      return false;
    }
    return true;
  }
  void copyRows(uint32_t upTo) {
    const auto* pixels = reinterpret_cast<const uint32_t*>(header() + 1);
    for (; copied_ < upTo; ++copied_) {
      std::memcpy(reinterpret_cast<char*>(destination_) + size_t{copied_} * stride_,
                  pixels + size_t{copied_} * width_, size_t{width_} * 4);
    }
  }

  int fd_;
  HelperTarget& target_;
  void* mapped_ = nullptr;
  size_t size_ = 0;
  bool failed_ = false;
  uint32_t width_ = 0, height_ = 0;
  uint32_t* destination_ = nullptr;
  int stride_ = 0;
  uint32_t copied_ = 0;
};

// Writes the helper's diagnostics to standard error until HelperDiagnosticsBytes have been
// written (*passedOn counts them), then a note that the rest is dropped, then nothing.
void passOnDiagnostics(const char* text, size_t size, size_t* passedOn) {
  if (*passedOn >= HelperDiagnosticsBytes) return;
  const size_t take = std::min(size, HelperDiagnosticsBytes - *passedOn);
  *passedOn += take;
  for (size_t at = 0; at < take;) {
    const ssize_t put = write(STDERR_FILENO, text + at, take - at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    at += static_cast<size_t>(put);
  }
  if (*passedOn == HelperDiagnosticsBytes) {
    constexpr char Dropped[] = "\nvorn-picture-decoder: further diagnostics dropped\n";
    if (write(STDERR_FILENO, Dropped, sizeof Dropped - 1) < 0) return;
  }
}

// Waits until the helper closes its end of the pipe (it exits) or the time is up, taking its
// finished rows and passing on its diagnostics meanwhile (when `reader` is given), then reaps it.
// True when it exited with status 0.
bool waitForHelper(pid_t pid, int doneFd, ResultReader* reader) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(HelperWallMilliseconds);
  bool finished = false;
  size_t passedOn = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{doneFd, POLLIN, 0};
    const int wait = reader != nullptr ? 2 : HelperWallMilliseconds;
    const int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), wait)));
    if (n < 0 && errno != EINTR) break;
    if (n > 0) {
      char buffer[4096];
      const ssize_t got = read(doneFd, buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        finished = true;
        break;
      }
      if (got > 0) passOnDiagnostics(buffer, static_cast<size_t>(got), &passedOn);
    }
    if (reader != nullptr) reader->poll();
  }
  if (!finished) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The helper's environment: only what fontconfig reads to find its configuration and cache
// (brought up before the walls) and the sanitizers' options; nothing that names a display, a
// session bus, a library to preload or the like.
const std::vector<char*>& helperEnvironment() {
  static const std::vector<char*> kept = [] {
    constexpr std::string_view Names[] = {
        "ASAN_OPTIONS",    "LSAN_OPTIONS",       "UBSAN_OPTIONS", "FONTCONFIG_FILE",
        "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",          "XDG_CONFIG_HOME",
        "XDG_CONFIG_DIRS", "XDG_CACHE_HOME",     "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      if (name.size() < entry.size() &&
          std::find(std::begin(Names), std::end(Names), name) != std::end(Names)) {
        env.push_back(*e);
      }
    }
    env.push_back(nullptr);
    return env;
  }();
  return kept;
}

// Opens a picture or metafile for the helper: a regular file, for reading. -1 when it is not.
int openInput(const std::string& unixPath) {
  Fd input(open(unixPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  if (input.get() < 0 || fstat(input.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return input.release();
}

// Starts the helper with `words` on `input` (which it closes here) and the shared memory
// `result`, and waits for it (see waitForHelper). True when it exited with status 0.
bool runHelper(Fd& input, int result, const std::vector<std::string>& words, ResultReader* reader) {
  static const std::string found = pictureHelperPath();
  const std::string& helper = helperForTesting.empty() ? found : helperForTesting;
  if (helper.empty()) return false;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  Fd doneRead(pipeFds[0]);
  Fd doneWrite(pipeFds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.get(), HelperPictureFd);
  posix_spawn_file_actions_adddup2(&actions, result, HelperResultFd);
  posix_spawn_file_actions_adddup2(&actions, doneWrite.get(), HelperDoneFd);
  posix_spawn_file_actions_adddup2(&actions, doneWrite.get(), STDERR_FILENO);
  std::vector<char*> argv = {const_cast<char*>(helper.c_str())};
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  // The program ignores SIGPIPE; the helper starts with every signal at its default action.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, helper.c_str(), &actions, &attributes, argv.data(),
                                  helperEnvironment().data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  doneWrite.reset();
  input.reset();
  return waitForHelper(pid, doneRead.get(), reader);
}

}  // namespace

std::string pictureHelperPath() {
  std::vector<char> self(4096);
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n > 0) {
    const std::string folder = folderOf(std::string(self.data(), static_cast<size_t>(n)));
    // Beside the program (a build tree), one folder up (tests in a subfolder), or in an
    // installed tree's libexec/vorn (the program in PREFIX/bin).
    for (const std::string& candidate :
         {folder + "/" + HelperName, folderOf(folder) + "/" + HelperName,
          folderOf(folder) + "/libexec/vorn/" + HelperName}) {
      if (isExecutable(candidate)) return candidate;
    }
  }
  if (const char* dir = std::getenv("VORN_BINARY_DIR"); dir != nullptr && *dir != '\0') {
    const std::string candidate = std::string(dir) + "/" + HelperName;
    if (isExecutable(candidate)) return candidate;
  }
  return {};
}

void setPictureHelperForTesting(const std::string& path) { helperForTesting = path; }

bool decodeInHelper(const std::string& unixPath, std::string_view fileName, HelperTarget& target,
                    const ShowRule& rule) {
  Fd picture(openInput(unixPath));
  if (picture.get() < 0) return false;
  Fd result(memfd_create("vorn-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (result.get() < 0) return false;
  ResultReader reader(result.get(), target);
  if (!runHelper(picture, result.get(), decodeCommandLine(fileName, rule), &reader)) return false;
  return reader.finish();
}

bool playMetafileInHelper(const std::string& unixPath, const MetafileStart& start,
                          const MetafileCanvas& canvas, uint32_t* pixels, int strideBytes) {
  if (pixels == nullptr || !pictureSizeAccepted(canvas.width, canvas.height) ||
      strideBytes < canvas.width * 4) {
    return false;
  }
  Fd metafile(openInput(unixPath));
  if (metafile.get() < 0) return false;
  Fd result(memfd_create("vorn-metafile", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (result.get() < 0) return false;
  const size_t rowBytes = static_cast<size_t>(canvas.width) * 4;
  const size_t size = sizeof(HelperResultHeader) + rowBytes * canvas.height;
  if (ftruncate(result.get(), static_cast<off_t>(size)) != 0) return false;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, result.get(), 0);
  if (mapped == MAP_FAILED) return false;
  auto* header = static_cast<HelperResultHeader*>(mapped);
  auto* shared = reinterpret_cast<uint8_t*>(header + 1);
  auto* own = reinterpret_cast<uint8_t*>(pixels);
  for (int y = 0; y < canvas.height; ++y) {
    std::memcpy(shared + y * rowBytes, own + static_cast<size_t>(y) * strideBytes, rowBytes);
  }
  header->width = static_cast<uint32_t>(canvas.width);
  header->height = static_cast<uint32_t>(canvas.height);
  header->magic = HelperResultMagic;
  // The helper draws on the pixels but cannot change how many there are.
  bool played = fcntl(result.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0 &&
                runHelper(metafile, result.get(), playCommandLine(start, canvas), nullptr) &&
                __atomic_load_n(&header->complete, __ATOMIC_ACQUIRE) == 1;
  // The helper has ended: nobody writes the shared pixels any more. Only those inside the clip
  // are taken.
  for (const Rect& r : canvas.clip) {
    if (!played) break;
    const int left = std::max(r.left, 0), right = std::min(r.right, canvas.width);
    const int top = std::max(r.top, 0), bottom = std::min(r.bottom, canvas.height);
    for (int y = top; y < bottom && left < right; ++y) {
      std::memcpy(own + static_cast<size_t>(y) * strideBytes + static_cast<size_t>(left) * 4,
                  shared + y * rowBytes + static_cast<size_t>(left) * 4,
                  static_cast<size_t>(right - left) * 4);
    }
  }
  munmap(mapped, size);
  return played;
}
