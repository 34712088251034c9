// find-first / find-next over getdents64: one open directory per search, the entry type from
// the directory entry, and a look at an entry itself only where the type cannot tell enough.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/charset.h"
#include "platform/dos/directory_read_ahead.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/file_search.h"
#include "platform/dos/file_system_posix.h"
#include "platform/dos/object_identity_posix.h"

uint8_t FoundEntry::fullAttribute() const {
  uint8_t bits = attribute;
  if (source_ != nullptr && source_->isReadOnly(unixName_)) bits |= FA_READONLY;
  return bits;
}

uint32_t FoundEntry::fileSize() const {
  if (source_ == nullptr || (attribute & FA_DIRECTORY) != 0) return 0;
  uint64_t size = source_->sizeOf(unixName_);
  return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

void FoundEntry::setDetailSource(std::shared_ptr<const EntryDetailSource> source,
                                 std::string_view unixName) {
  if (source_ != source) source_ = std::move(source);
  unixName_.assign(unixName.data(), unixName.size());
}

namespace {

// The open directory of one listing; found entries ask it for their details.
class OpenDirectory final : public EntryDetailSource {
 public:
  explicit OpenDirectory(int fd) : fd_(fd) {}
  ~OpenDirectory() override { ::close(fd_); }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  int fd() const { return fd_; }

  bool isReadOnly(const std::string& unixName) const override {
    if (::faccessat(fd_, unixName.c_str(), W_OK, AT_EACCESS) == 0) return false;
    return errno == EACCES || errno == EROFS || errno == EPERM;
  }
  uint64_t sizeOf(const std::string& unixName) const override {
    struct stat st;
    if (::fstatat(fd_, unixName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    return S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  }

 private:
  int fd_;
};

Status noMatch(std::string_view pattern) {
  return Status::notFound("no file matches " + std::string(pattern))
      .withDosError(DOS_FILE_NOT_FOUND);
}

// The attribute byte of an entry from one look at it (for directories, entries whose
// directory-entry type was unknown, and single-name searches). A directory is a system entry when
// it is a mount point (another mount than the folder's, even of the same file system, as a bind
// mount is) or another drive's root, so that a walk does not reach the same files through it;
// for listings of named paths (MountPoints::AreFolders) it is an ordinary directory.
uint8_t attributeOfObject(const ObjectIdentity& object, const ObjectIdentity& folder,
                          MountPoints mountPoints) {
  switch (object.kind) {
    case ObjectIdentity::Kind::File:
      return FA_ARCHIVE;
    case ObjectIdentity::Kind::Directory:
      if (mountPoints == MountPoints::AreFolders) return FA_DIRECTORY;
      if (isOtherMount(folder, object) || isDriveRootObject(object.device, object.inode)) {
        return FA_DIRECTORY | FA_SYSTEM;
      }
      return FA_DIRECTORY;
    case ObjectIdentity::Kind::Other:
      break;
  }
  return FA_SYSTEM;
}

// Every special bit of the entry must be asked for.
bool admitted(uint8_t attribute, uint8_t mask) {
  constexpr uint8_t Special = FA_HIDDEN | FA_SYSTEM | FA_VOLUME | FA_DIRECTORY;
  return (attribute & Special & ~mask) == 0;
}

class PosixFileSearch final : public FileSearch {
 public:
  PosixFileSearch(std::shared_ptr<OpenDirectory> directory, const ObjectIdentity& folder,
                  uint8_t mask, std::string wildcard, bool isRoot, size_t folderLength,
                  MountPoints mountPoints)
      : directory_(std::move(directory)),
        folder_(folder),
        mountPoints_(mountPoints),
        longestName_(folderLength < MaxDosPath ? MaxDosPath - folderLength : 0),
        mask_(mask),
        wildcard_(std::move(wildcard)),
        matchAll_(wildcard_ == "*" || wildcard_ == "*.*"),
        dotsLeft_(isRoot ? 0 : 2) {}

  // A search over a whole listing read before (by the read-ahead): its entries and the looks
  // at its directories come from there instead of the open folder.
  void useListing(DirectoryListing* listing) {
    buffer_ = std::move(listing->records);
    filled_ = buffer_.size();
    offset_ = 0;
    ended_ = true;
    looks_ = std::move(listing->looks);
    listed_ = true;
  }

  bool findNext(FoundEntry* entry) override {
    while (dotsLeft_ > 0) {
      const char* dots = dotsLeft_ == 2 ? "." : "..";
      --dotsLeft_;
      if ((mask_ & FA_DIRECTORY) != 0 && (matchAll_ || matchesDosWildcard(dots, wildcard_))) {
        entry->name = dots;
        entry->attribute = FA_DIRECTORY;
        entry->setDetailSource(directory_, dots);
        return true;
      }
    }
    for (;;) {
      if (offset_ >= filled_) {
        if (ended_ || !refill()) return false;
        continue;
      }
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer_.data() + offset_);
      offset_ += d->d_reclen;
      const EntryLook* look = nullptr;
      if (listed_ && (d->d_type == DT_DIR || d->d_type == DT_UNKNOWN) && !isDots(d->d_name) &&
          nextLook_ < looks_.size()) {
        look = &looks_[nextLook_++];
      }
      if (acceptEntry(d, look, entry)) return true;
    }
  }

 private:
  static constexpr size_t BufferSize = 32 * 1024;

  bool refill() {
    if (buffer_.empty()) buffer_.resize(BufferSize);
    for (;;) {
      ssize_t n = ::getdents64(directory_->fd(), buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended_ = true;
        return false;
      }
      filled_ = static_cast<size_t>(n);
      offset_ = 0;
      return true;
    }
  }

  static bool isDots(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
  }

  // The object behind a directory or an entry of unknown type: the look taken with the listing,
  // else a look now. False when it is gone.
  bool lookAt(const char* name, const EntryLook* look, ObjectIdentity* object) {
    if (listed_) {
      if (look == nullptr || !look->seen) return false;
      *object = look->identity;
      return true;
    }
    return identifyObject(directory_->fd(), name, object);
  }

  bool acceptEntry(const struct dirent64* d, const EntryLook* look, FoundEntry* entry) {
    const char* name = d->d_name;
    if (isDots(name)) return false;
    uint8_t attribute = 0;
    if (name[0] == '.') {
      if ((mask_ & FA_HIDDEN) == 0) return false;
      attribute = FA_HIDDEN;
    }
    switch (d->d_type) {
      case DT_REG:
        attribute |= FA_ARCHIVE;
        break;
      case DT_DIR: {
        if ((mask_ & FA_DIRECTORY) == 0) return false;
        ObjectIdentity object;
        // Gone since it was listed: leave it out.
        if (!lookAt(name, look, &object)) return false;
        attribute |= attributeOfObject(object, folder_, mountPoints_);
        break;
      }
      case DT_UNKNOWN: {
        ObjectIdentity object;
        if (!lookAt(name, look, &object)) return false;
        attribute |= attributeOfObject(object, folder_, mountPoints_);
        break;
      }
      default:  // Symbolic links, devices, FIFOs and sockets.
        attribute |= FA_SYSTEM;
        break;
    }
    if (!admitted(attribute, mask_)) return false;
    entry->name = unixNameToDos(name);
    // An entry whose path would pass the limit cannot be named by the file services; leaving it
    // out keeps every path the program builds from a listing within the limit.
    if (entry->name.size() > longestName_) return false;
    if (!matchAll_ && !matchesDosWildcard(entry->name, wildcard_)) return false;
    entry->attribute = attribute;
    entry->setDetailSource(directory_, name);
    return true;
  }

  std::shared_ptr<OpenDirectory> directory_;
  ObjectIdentity folder_;  // Taken once when the folder was opened.
  MountPoints mountPoints_;
  size_t longestName_;
  uint8_t mask_;
  std::string wildcard_;
  bool matchAll_;
  int dotsLeft_;
  std::vector<char> buffer_;
  size_t filled_ = 0;
  size_t offset_ = 0;
  bool ended_ = false;
  bool listed_ = false;  // The whole listing was read before (useListing).
  std::vector<EntryLook> looks_;
  size_t nextLook_ = 0;
};

// A search for one name (a last component without wildcards): at most one entry.
class SingleEntrySearch final : public FileSearch {
 public:
  bool findNext(FoundEntry*) override { return false; }
};

// Opens a folder for listing; -1 with errno set when it cannot be (an access fault of the tests
// included).
int openListable(const std::string& unixFolder) {
  if (accessFaultRefuses(unixFolder, AccessNeed::Read)) {
    errno = EACCES;
    return -1;
  }
  return ::open(unixFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens the folder a DOS path names: exactly as written first, case-insensitively otherwise. Of
// folders whose names differ only in case it opens the one resolution picks for the folder's own
// path (the exact-case one, else the first in directory order), never a twin chosen by what it
// holds.
Status openFolder(const DosPath& folder, std::string* unixPath, int* fd) {
  std::string direct;
  if (directUnixPath(folder, &direct)) {
    *fd = openListable(direct);
    if (*fd >= 0) {
      *unixPath = std::move(direct);
      return Status::ok();
    }
    if (errno != ENOENT && errno != ENOTDIR) {
      return posixError(formatDosPath(folder), errno, FileOperation::ListDirectory);
    }
  }
  ResolvedPath resolved;
  Status s = resolveDosPath(folder, LeafMode::MustExist, &resolved);
  if (!s) return s.withDosError(DOS_PATH_NOT_FOUND);
  *fd = openListable(resolved.unixPath);
  if (*fd < 0) return posixError(formatDosPath(folder), errno, FileOperation::ListDirectory);
  *unixPath = std::move(resolved.unixPath);
  return Status::ok();
}

}  // namespace

Status FileSearch::findFirst(std::string_view pattern, uint8_t attributeMask,
                             std::unique_ptr<FileSearch>* out, FoundEntry* first,
                             MountPoints mountPoints) {
  // Split into the folder and the last component.
  size_t split = pattern.find_last_of("\\/");
  std::string folderText;
  std::string_view last;
  if (split != std::string_view::npos) {
    folderText = std::string(pattern.substr(0, split + 1));
    last = pattern.substr(split + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    folderText = std::string(pattern.substr(0, 2));
    last = pattern.substr(2);
  } else {
    folderText = ".";
    last = pattern;
  }
  DosPath whole, folder;
  Status s = parseDosPath(pattern, &whole);
  if (s) s = parseDosPath(folderText, &folder);
  if (!s) return s;
  if (last.empty() || last == "." || last == "..") {
    return Status::notFound("no file name in " + std::string(pattern))
        .withDosError(DOS_PATH_NOT_FOUND);
  }

  // A walk's listing of a whole folder comes from the read-ahead while one lives.
  const bool wholeFolder = last == "*.*" || last == "*";
  if (wholeFolder && (attributeMask & FA_DIRECTORY) != 0) {
    std::string direct;
    DirectoryListing listing;
    if (directUnixPath(folder, &direct) && takeReadAheadListing(direct, attributeMask, &listing)) {
      auto directory = std::make_shared<OpenDirectory>(listing.fd);
      const size_t folderLength =
          formatDosPath(folder).size() + (folder.components.empty() ? 0 : 1);
      auto search = std::make_unique<PosixFileSearch>(directory, listing.folder, attributeMask,
                                                      std::string(last), folder.components.empty(),
                                                      folderLength, mountPoints);
      search->useListing(&listing);
      if (!search->findNext(first)) return noMatch(pattern);
      *out = std::move(search);
      return Status::ok();
    }
  }

  int fd = -1;
  std::string unixFolder;
  s = openFolder(folder, &unixFolder, &fd);
  if (!s) return s;
  auto directory = std::make_shared<OpenDirectory>(fd);
  ObjectIdentity folderIdentity;
  if (!identifyObject(fd, "", &folderIdentity)) {
    return posixError(formatDosPath(folder), errno, FileOperation::ListDirectory);
  }

  if (!hasWildcard(last)) {
    // One name: resolve it in the folder as any path would be, then judge it like a listed entry.
    DosPath leaf = folder;
    leaf.components.emplace_back(last);
    ResolvedPath resolved;
    if (!resolveDosPath(leaf, LeafMode::MayBeMissing, &resolved) || resolved.leafName.empty()) {
      return noMatch(pattern);
    }
    if (resolved.parentPath != unixFolder) {
      // The name lies in a case twin of the folder a listing would show (resolution tries every
      // folder whose name matches): it is judged where it was found.
      fd = openListable(resolved.parentPath);
      if (fd < 0) return noMatch(pattern);
      directory = std::make_shared<OpenDirectory>(fd);
      if (!identifyObject(fd, "", &folderIdentity)) return noMatch(pattern);
    }
    ObjectIdentity object;
    if (!identifyObject(fd, resolved.leafName.c_str(), &object)) return noMatch(pattern);
    uint8_t attribute = attributeOfObject(object, folderIdentity, mountPoints);
    if (resolved.leafName[0] == '.') attribute |= FA_HIDDEN;
    if (!admitted(attribute, attributeMask)) return noMatch(pattern);
    first->name = unixNameToDos(resolved.leafName);
    first->attribute = attribute;
    first->setDetailSource(directory, resolved.leafName);
    *out = std::make_unique<SingleEntrySearch>();
    return Status::ok();
  }

  // The folder's path with its trailing backslash: what every entry's path starts with.
  const size_t folderLength = formatDosPath(folder).size() + (folder.components.empty() ? 0 : 1);
  auto search =
      std::make_unique<PosixFileSearch>(directory, folderIdentity, attributeMask, std::string(last),
                                        folder.components.empty(), folderLength, mountPoints);
  if (!search->findNext(first)) return noMatch(pattern);
  *out = std::move(search);
  return Status::ok();
}

bool fileExists(std::string_view dosPath, uint8_t attributeMask) {
  std::unique_ptr<FileSearch> search;
  FoundEntry entry;
  return FileSearch::findFirst(dosPath, attributeMask, &search, &entry, MountPoints::AreFolders)
      .isOk();
}
