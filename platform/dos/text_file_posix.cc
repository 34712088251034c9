// The bounded text-file reader over POSIX file descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/dos_file.h"
#include "platform/dos/file_system_posix.h"
#include "platform/dos/text_file.h"

namespace {

// Reads in pieces of this size, so that a file far larger than its limit costs no more memory
// than the limit.
constexpr size_t PieceSize = 65536;

}  // namespace

Status readTextFile(const std::string& unixPath, size_t limit, std::string* text) {
  text->clear();
  // O_NONBLOCK: opening a FIFO without a writer or a device must not wait. The type is checked
  // on the open descriptor, so a name swapped between a check and the open cannot slip past.
  const int fd = ::open(unixPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return posixError("open " + unixPath, errno, FileOperation::OpenFile);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return posixError("open " + unixPath, err, FileOperation::OpenFile);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::accessDenied("not a regular file: " + unixPath).withDosError(DOS_ACCESS_DENIED);
  }
  // The size is only a hint: files of /proc report 0, and a file may grow while it is read.
  if (st.st_size > 0) text->reserve(std::min(limit, static_cast<size_t>(st.st_size)));
  while (text->size() < limit) {
    const size_t want = std::min(PieceSize, limit - text->size());
    const size_t old = text->size();
    text->resize(old + want);
    const ssize_t n = ::read(fd, text->data() + old, want);
    if (n < 0) {
      text->resize(old);
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      text->clear();
      return posixError("read " + unixPath, err, FileOperation::ReadFile);
    }
    text->resize(old + static_cast<size_t>(n));
    if (n == 0) break;
  }
  ::close(fd);
  return Status::ok();
}

Status dosReadTextFile(std::string_view dosPath, size_t limit, std::string* text) {
  text->clear();
  ResolvedPath resolved;
  Status s = resolveDosPathText(dosPath, LeafMode::MustExist, &resolved);
  if (!s) return s;
  if (resolved.leafName.empty()) {
    return Status::accessDenied("a drive root is no file: " + std::string(dosPath))
        .withDosError(DOS_ACCESS_DENIED);
  }
  // The access faults of tests refuse this read as they refuse dosOpen.
  if (accessFaultRefuses(resolved.unixPath, AccessNeed::Read)) {
    return posixError("open " + resolved.unixPath, EACCES, FileOperation::OpenFile);
  }
  return readTextFile(resolved.unixPath, limit, text);
}
