// The bounded text-file reader over POSIX file descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/dos/dos_file.h"
#include "platform/dos/file_system_posix.h"
#include "platform/dos/text_file.h"

namespace {

// Reads in pieces of this size, so that a file far larger than its limit costs no more memory
// than the limit.
constexpr size_t PieceSize = 65536;

}  // namespace

namespace {

// The one read loop: opens `unixPath` without waiting, refuses what is no regular file, and
// passes the file's bytes in pieces of at most PieceSize to `consume` until the end of the file
// or until `consume` returns false.
Status readPieces(const std::string& unixPath,
                  const std::function<bool(std::string_view piece)>& consume) {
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
  std::vector<char> piece(PieceSize);
  for (;;) {
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return posixError("read " + unixPath, err, FileOperation::ReadFile);
    }
    if (n == 0 || !consume(std::string_view(piece.data(), static_cast<size_t>(n)))) break;
  }
  ::close(fd);
  return Status::ok();
}

// A consumer that collects the pieces into *text until it holds `limit` bytes.
std::function<bool(std::string_view)> collectUpTo(size_t limit, std::string* text) {
  return [limit, text](std::string_view piece) {
    text->append(piece.substr(0, limit - text->size()));
    return text->size() < limit;
  };
}

}  // namespace

Status readTextFile(const std::string& unixPath, size_t limit, std::string* text) {
  text->clear();
  const Status s = readPieces(unixPath, collectUpTo(limit, text));
  if (!s) text->clear();
  return s;
}

Status dosReadTextFileInPieces(std::string_view dosPath,
                               const std::function<bool(std::string_view piece)>& consume) {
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
  return readPieces(resolved.unixPath, consume);
}

Status dosReadTextFile(std::string_view dosPath, size_t limit, std::string* text) {
  text->clear();
  const Status s = dosReadTextFileInPieces(dosPath, collectUpTo(limit, text));
  if (!s) text->clear();
  return s;
}
