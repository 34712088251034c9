// The duplicate check on Linux: both files resolved through the drive map, opened, looked at while
// open (so that no inode number can be reused between the two looks), proven two files and
// compared as streams.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos/duplicate_proof.h"
#include "platform/dos/file_system_identity_posix.h"
#include "platform/dos/file_system_posix.h"

namespace {

constexpr size_t BlockSize = size_t{256} << 10;

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Opens the regular file at `unixPath` for reading without waiting (a FIFO swapped in after the
// look is not waited for) and checks that what was opened is a regular file.
bool openRegular(const std::string& unixPath, int extraFlags, Descriptor* out, struct stat* st) {
  if (accessFaultRefuses(unixPath, AccessNeed::Read)) return false;
  out->reset(::open(unixPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags));
  return out->get() >= 0 && ::fstat(out->get(), st) == 0 && S_ISREG(st->st_mode);
}

// Reads up to `size` bytes, fewer only at the end of the file; false on a read error.
bool readFully(int fd, char* buffer, size_t size, size_t* done) {
  *done = 0;
  while (*done < size) {
    const ssize_t n = ::read(fd, buffer + *done, size - *done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

struct DuplicateProver::State {
  FileSystemIdentityReader identities{UuidSource::DeviceThenUdev};
  std::vector<char> kept = std::vector<char>(BlockSize);
  std::vector<char> duplicate = std::vector<char>(BlockSize);
};

DuplicateProver::DuplicateProver() : state_(std::make_unique<State>()) {}
DuplicateProver::~DuplicateProver() = default;

DuplicateCheck DuplicateProver::check(std::string_view kept, std::string_view duplicate,
                                      const Progress& progress) {
  ResolvedPath dup;
  Status s = resolveDosPathText(duplicate, LeafMode::MustExist, &dup);
  if (!s) {
    return s.code() == StatusCode::AccessDenied ? DuplicateCheck::Unreadable
                                                : DuplicateCheck::DuplicateMissing;
  }
  bool twin = false;
  s = findCaseTwinOnTheWay(duplicate, &twin);
  if (!s) {
    return s.code() == StatusCode::AccessDenied ? DuplicateCheck::Unreadable
                                                : DuplicateCheck::DuplicateMissing;
  }
  if (twin) return DuplicateCheck::CaseTwin;
  struct stat dupLook;
  if (::lstat(dup.unixPath.c_str(), &dupLook) != 0) return DuplicateCheck::DuplicateMissing;
  if (S_ISDIR(dupLook.st_mode)) return DuplicateCheck::DuplicateIsFolder;
  if (!S_ISREG(dupLook.st_mode)) return DuplicateCheck::DuplicateNotPlain;

  ResolvedPath keep;
  s = resolveDosPathText(kept, LeafMode::MustExist, &keep);
  if (!s) {
    return s.code() == StatusCode::AccessDenied ? DuplicateCheck::Unreadable
                                                : DuplicateCheck::KeptMissing;
  }
  struct stat keptLook;
  if (::stat(keep.unixPath.c_str(), &keptLook) != 0) return DuplicateCheck::KeptMissing;
  if (!S_ISREG(keptLook.st_mode)) return DuplicateCheck::KeptNotPlain;

  Descriptor dupFile, keptFile;
  struct stat dupStat, keptStat;
  if (!openRegular(dup.unixPath, O_NOFOLLOW, &dupFile, &dupStat) ||
      !openRegular(keep.unixPath, 0, &keptFile, &keptStat)) {
    return DuplicateCheck::Unreadable;
  }
  FileIdentity keptIdentity, dupIdentity;
  if (!state_->identities.identify(keptFile.get(), &keptIdentity) ||
      !state_->identities.identify(dupFile.get(), &dupIdentity)) {
    return DuplicateCheck::Unreadable;
  }
  const DuplicateCheck proof = checkOfProof(proveSecondCopy(keptIdentity, dupIdentity));
  if (proof != DuplicateCheck::SecondCopy) return proof;

  if (keptStat.st_size != dupStat.st_size) return DuplicateCheck::ContentDiffers;
  const int64_t total = dupStat.st_size;
  const bool report = progress && total >= ProgressThreshold;
  int64_t compared = 0;
  for (;;) {
    size_t a = 0, b = 0;
    if (!readFully(keptFile.get(), state_->kept.data(), BlockSize, &a) ||
        !readFully(dupFile.get(), state_->duplicate.data(), BlockSize, &b)) {
      return DuplicateCheck::Unreadable;
    }
    if (a != b ||
        std::char_traits<char>::compare(state_->kept.data(), state_->duplicate.data(), a) != 0) {
      return DuplicateCheck::ContentDiffers;
    }
    if (a == 0) return DuplicateCheck::SecondCopy;
    compared += static_cast<int64_t>(a);
    if (report) progress(compared, total);
  }
}
