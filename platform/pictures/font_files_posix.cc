// Font files opened ahead, through POSIX descriptors and read-only mappings.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/pictures/font_files.h"

namespace {

struct OpenedFile {
  int fd = -1;
  size_t size = 0;     // When it was opened.
  bool tried = false;  // Mapped, or found unmappable, once.
  std::span<const uint8_t> bytes;
};

// nullptr until openFontFilesAhead; never freed (the descriptors and mappings live as long as
// the process, since faces made from them may be in use until the end).
std::map<std::string, OpenedFile>* opened = nullptr;

// Lets the process hold `wanted` more descriptors than it has, up to its hard limit.
void makeRoomForDescriptors(size_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t needed = static_cast<rlim_t>(wanted) + 64;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

void openFontFilesAhead(const std::vector<std::string>& paths) {
  if (opened == nullptr) opened = new std::map<std::string, OpenedFile>;
  makeRoomForDescriptors(paths.size());
  for (const std::string& path : paths) {
    if (opened->count(path) != 0) continue;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
      close(fd);
      continue;
    }
    OpenedFile& file = (*opened)[path];
    file.fd = fd;
    file.size = static_cast<size_t>(info.st_size);
  }
}

bool fontFilesOpenedAhead() { return opened != nullptr; }

std::span<const uint8_t> fontFileBytes(const std::string& path) {
  if (opened == nullptr) return {};
  const auto found = opened->find(path);
  if (found == opened->end()) return {};
  OpenedFile& file = found->second;
  if (!file.tried) {
    file.tried = true;
    // Mapping is all a walled process may do with the descriptor; the size is the one the
    // file had when it was opened.
    void* mapped = mmap(nullptr, file.size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (mapped != MAP_FAILED) file.bytes = {static_cast<const uint8_t*>(mapped), file.size};
  }
  return file.bytes;
}
