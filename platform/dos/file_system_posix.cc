// errno translation and case-insensitive resolution of DOS paths over the drive map.
#include "platform/dos/file_system_posix.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/base/charset.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/drive_map.h"

namespace {

// The denials of denyAccessForTesting, by Unix path as given and as the system spells it.
std::unordered_map<std::string, AccessDenial>& accessDenials() {
  static std::unordered_map<std::string, AccessDenial> denials;
  return denials;
}

std::string canonicalOrSame(const std::string& unixPath) {
  char real[PATH_MAX];
  return ::realpath(unixPath.c_str(), real) != nullptr ? std::string(real) : unixPath;
}

std::optional<AccessDenial> denialOf(const std::string& unixPath) {
  const auto it = accessDenials().find(unixPath);
  if (it == accessDenials().end()) return std::nullopt;
  return it->second;
}

// True when a folder strictly above `unixPath` cannot be entered.
bool aboveIsUnreadable(const std::string& unixPath) {
  for (size_t slash = unixPath.rfind('/'); slash != std::string::npos && slash > 0;
       slash = unixPath.rfind('/', slash - 1)) {
    if (denialOf(unixPath.substr(0, slash)) == AccessDenial::Unreadable) return true;
  }
  return false;
}

}  // namespace

void clearAccessDenials() { accessDenials().clear(); }

void denyAccessForTesting(const std::string& unixPath, AccessDenial denial) {
  accessDenials()[unixPath] = denial;
  accessDenials()[canonicalOrSame(unixPath)] = denial;
}

void allowAccessForTesting(const std::string& unixPath) {
  accessDenials().erase(canonicalOrSame(unixPath));
  accessDenials().erase(unixPath);
}

bool accessFaultRefuses(const std::string& unixPath, AccessNeed need) {
  if (accessDenials().empty()) return false;
  if (aboveIsUnreadable(unixPath)) return true;
  const std::optional<AccessDenial> denial = denialOf(unixPath);
  switch (need) {
    case AccessNeed::Reach:
      return false;
    case AccessNeed::Read:
      return denial == AccessDenial::Unreadable;
    case AccessNeed::Write:
    case AccessNeed::ChangeEntries:
      return denial.has_value();
  }
  return false;
}

Status posixError(std::string_view context, int err, FileOperation operation) {
  std::string message = std::string(context) + ": " + std::strerror(err);
  switch (err) {
    case ENOENT:
      if (operation == FileOperation::OpenFile || operation == FileOperation::ChangeTree) {
        return Status::notFound(message).withDosError(DOS_FILE_NOT_FOUND);
      }
      return Status::notFound(message).withDosError(DOS_PATH_NOT_FOUND);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return Status::notFound(message).withDosError(DOS_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ENOTEMPTY:
    case EBUSY:
      return Status::accessDenied(message).withDosError(DOS_ACCESS_DENIED);
    case EEXIST:
      return Status::accessDenied(message).withDosError(DOS_FILE_EXISTS);
    case EMFILE:
    case ENFILE:
      return Status::ioError(message).withDosError(DOS_TOO_MANY_OPEN_FILES);
    case EBADF:
      return Status::invalidArgument(message).withDosError(DOS_INVALID_HANDLE);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Status::ioError(message).withDosError(DOS_DISK_FULL);
    case EXDEV:
      return Status::unsupported(message).withDosError(DOS_NOT_SAME_DEVICE);
    case EINVAL:
      return Status::invalidArgument(message).withDosError(DOS_INVALID_DATA);
    case EIO:
    default:
      if (operation == FileOperation::WriteFile || operation == FileOperation::CreateFile) {
        return Status::ioError(message).withDosError(DOS_WRITE_FAULT);
      }
      if (operation == FileOperation::ReadFile) {
        return Status::ioError(message).withDosError(DOS_READ_FAULT);
      }
      return Status::ioError(message).withDosError(DOS_GENERAL_FAILURE);
  }
}

namespace {

// stat() of a path on the way of a resolution, failing with EACCES where an access fault of the
// tests makes a folder above it unenterable.
int statReachable(const std::string& unixPath, struct stat* st) {
  if (accessFaultRefuses(unixPath, AccessNeed::Reach)) {
    errno = EACCES;
    return -1;
  }
  return ::stat(unixPath.c_str(), st);
}

Status pathNotFound(const std::string& what) {
  return Status::notFound("path not found: " + what).withDosError(DOS_PATH_NOT_FOUND);
}
Status fileNotFound(const std::string& what) {
  return Status::notFound("file not found: " + what).withDosError(DOS_FILE_NOT_FOUND);
}

// A component the program can name a file with: no control characters and none of the
// characters DOS reserves (real names holding them appear with escapes instead).
bool isValidDosName(std::string_view name) {
  for (char c : name) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || std::string_view("*?\"<>|:").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool isUsableUnixName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string joinUnix(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The Unix names of one folder that share a folded 8-bit name, in directory order. Almost every
// folded name has one; `others` holds the rest of a set of case twins.
struct FoldedNames {
  std::string first;
  std::vector<std::string> others;
};

// What resolution read of one folder: for each folded 8-bit name, every Unix name that has it.
// Valid while the folder's identity and modification time stay.
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  std::unordered_map<std::string, FoldedNames> byFoldedName;
};

// Bounded so that a long session cannot grow it without limit; refilled on demand.
constexpr size_t MaxCachedListings = 512;

std::unordered_map<std::string, Listing>& listings() {
  static std::unordered_map<std::string, Listing> cache;
  return cache;
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The Unix names in `folder` whose 8-bit names equal `dosName` under the case rule, in directory
// order: the first in *first and, when `others` is given, the rest in *others. `folderStat` is
// what stat() told the caller about `folder` just before (it decides whether the cached listing
// still holds); nullptr when the folder could not be looked at. Returns false when no name
// matches; errors reading the folder count as "no such name".
bool findFolded(const std::string& folder, const struct stat* folderStat, std::string_view dosName,
                std::string* first, std::vector<std::string>* others) {
  if (folderStat == nullptr || !S_ISDIR(folderStat->st_mode)) return false;
  const struct stat& st = *folderStat;
  auto& cache = listings();
  auto it = cache.find(folder);
  if (it == cache.end() || it->second.device != st.st_dev || it->second.inode != st.st_ino ||
      !sameTime(it->second.modified, st.st_mtim)) {
    DIR* dir = accessFaultRefuses(folder, AccessNeed::Read) ? nullptr : ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    if (cache.size() >= MaxCachedListings) cache.clear();
    Listing listing;
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.modified = st.st_mtim;
    while (dirent* e = ::readdir(dir)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      auto [slot, added] = listing.byFoldedName.try_emplace(foldLowerText(unixNameToDos(n)));
      if (added) {
        slot->second.first = n;
      } else {
        slot->second.others.emplace_back(n);
      }
    }
    ::closedir(dir);
    it = cache.insert_or_assign(folder, std::move(listing)).first;
  }
  auto found = it->second.byFoldedName.find(foldLowerText(dosName));
  if (found == it->second.byFoldedName.end()) return false;
  *first = found->second.first;
  if (others != nullptr) *others = found->second.others;
  return true;
}

// At most this many candidate chains are tried for one path. A chain ends where the search turns
// back: at the leaf, or at a folder that holds no folder for the next component. Case twins are
// rare in real trees (a copy made beside the original under another case, one or two levels
// deep); 64 chains cover a pair of twins at each of six levels of one path. A tree made to
// defeat the search thus costs at most 64 chains of a few system calls per component, not a
// number of chains that grows exponentially with its depth. Past the cap the path counts as
// not found (or, for a leaf that may be missing, as the first chain of folders already met).
constexpr int MaxCandidateChains = 64;

// The depth-first search of resolveDosPath over the case matches of each component: at each
// level the exact name first, then the other names that fold to the same text in directory
// order. The first chain whose leaf exists wins; the search remembers the first chain that
// reached the leaf's level and the first failure before it, for when no chain wins.
class CaseMatchSearch {
 public:
  explicit CaseMatchSearch(const DosPath& path) : path_(path) {}

  // Searches for components [index, end) in `folder`; `folderStat` as for findFolded. Returns
  // true when the search is over: a chain with an existing leaf was found, a component cannot
  // be a name at all, or the chains are used up.
  bool search(size_t index, const std::string& folder, const struct stat* folderStat) {
    const bool leaf = index + 1 == path_.components.size();
    const std::string& component = path_.components[index];
    std::string name = dosNameToUnix(component);
    if (!isValidDosName(component) || !isUsableUnixName(name)) {
      // No chain can pass this component.
      stop_ = leaf ? fileNotFound(formatDosPath(path_)) : pathNotFound(formatDosPath(path_));
      return true;
    }
    if (leaf) {
      tryLeaf(folder, folderStat, std::move(name));
      return found_ || chainsLeft_ <= 0;
    }
    std::string candidate = joinUnix(folder, name);
    struct stat st;
    bool any = false;
    if (statReachable(candidate, &st) == 0) {
      any = true;
      if (enter(index, candidate, st)) return true;
    } else if (errno != ENOENT) {
      any = true;
      deadEnd(posixError(formatDosPath(path_), errno, FileOperation::ListDirectory));
      if (chainsLeft_ <= 0) return true;
    }
    std::string first;
    std::vector<std::string> others;
    if (findFolded(folder, folderStat, component, &first, &others)) {
      for (size_t i = 0; i <= others.size(); ++i) {
        const std::string& real = i == 0 ? first : others[i - 1];
        if (real == name) continue;  // The exact name, tried above.
        any = true;
        candidate = joinUnix(folder, real);
        if (statReachable(candidate, &st) != 0) {
          // Gone since it was listed, or out of reach.
          deadEnd(errno == ENOENT
                      ? pathNotFound(formatDosPath(path_))
                      : posixError(formatDosPath(path_), errno, FileOperation::ListDirectory));
          if (chainsLeft_ <= 0) return true;
          continue;
        }
        if (enter(index, candidate, st)) return true;
      }
    }
    if (!any) deadEnd(pathNotFound(formatDosPath(path_)));
    return chainsLeft_ <= 0;
  }

  // The first chain that reached the leaf's level: the missing leaf it names, or (failure not
  // OK) why the look at its leaf failed.
  struct FirstLeaf {
    Status failure;
    ResolvedPath missing;
  };

  // Set when a component cannot name anything: the failure for the whole path.
  const std::optional<Status>& stop() const { return stop_; }
  // Set when a chain with an existing leaf was found.
  const std::optional<ResolvedPath>& found() const { return found_; }
  const std::optional<FirstLeaf>& firstLeaf() const { return firstLeaf_; }
  // The first failure on the way to the leaf's level ("path not found" when there was none).
  Status folderFailure() const {
    return folderFailure_ ? *folderFailure_ : pathNotFound(formatDosPath(path_));
  }

 private:
  // Goes on below the candidate folder `unixPath` of component `index`.
  bool enter(size_t index, const std::string& unixPath, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) {
      deadEnd(pathNotFound(formatDosPath(path_)));
      return chainsLeft_ <= 0;
    }
    return search(index + 1, unixPath, &st);
  }

  void deadEnd(Status failure) {
    --chainsLeft_;
    if (!folderFailure_) folderFailure_ = std::move(failure);
  }

  // The leaf keeps the rule of a single folder: its exact name, else the first name in
  // directory order that folds to the same text.
  void tryLeaf(const std::string& folder, const struct stat* folderStat, std::string name) {
    --chainsLeft_;
    std::string candidate = joinUnix(folder, name);
    struct stat st;
    bool exists = statReachable(candidate, &st) == 0;
    if (!exists) {
      int err = errno;
      if (err != ENOENT) {
        if (!firstLeaf_) {
          firstLeaf_ = FirstLeaf{posixError(formatDosPath(path_), err, FileOperation::OpenFile),
                                 ResolvedPath()};
        }
        return;
      }
      std::string real;
      if (findFolded(folder, folderStat, path_.components.back(), &real, nullptr)) {
        name = std::move(real);
        candidate = joinUnix(folder, name);
        exists = statReachable(candidate, &st) == 0;
      }
    }
    if (!exists && firstLeaf_) return;
    // A missing leaf (or a listed one that cannot be followed, such as a dangling link) is
    // named by its folder and its exact or listed name.
    ResolvedPath result;
    result.unixPath = std::move(candidate);
    result.parentPath = folder;
    result.leafName = std::move(name);
    result.exists = exists;
    if (exists) {
      found_ = std::move(result);
    } else {
      firstLeaf_ = FirstLeaf{Status::ok(), std::move(result)};
    }
  }

  const DosPath& path_;
  int chainsLeft_ = MaxCandidateChains;
  std::optional<Status> stop_;
  std::optional<ResolvedPath> found_;
  std::optional<FirstLeaf> firstLeaf_;
  std::optional<Status> folderFailure_;
};

}  // namespace

Status directUnixPath(const DosPath& path, std::string* unixPath) {
  std::optional<std::string> root = driveRoot(path.drive);
  if (!root) return pathNotFound(formatDosPath(path));
  std::string out = *root;
  for (const std::string& component : path.components) {
    std::string name = dosNameToUnix(component);
    if (!isValidDosName(component) || !isUsableUnixName(name)) {
      return pathNotFound(formatDosPath(path));
    }
    if (out.back() != '/') out.push_back('/');
    out += name;
  }
  *unixPath = std::move(out);
  return Status::ok();
}

Status resolveDosPath(const DosPath& path, LeafMode mode, ResolvedPath* out) {
  std::optional<std::string> root = driveRoot(path.drive);
  if (!root) return pathNotFound(formatDosPath(path));
  ResolvedPath result;
  // The common case first: every component exists exactly as written (one system call). It is
  // also the first chain the search below would try.
  std::string direct;
  struct stat directStat;
  if (!path.components.empty() && directUnixPath(path, &direct) &&
      ::stat(direct.c_str(), &directStat) == 0) {
    size_t slash = direct.rfind('/');
    result.parentPath = slash == 0 ? "/" : direct.substr(0, slash);
    result.leafName = direct.substr(slash + 1);
    result.unixPath = std::move(direct);
    result.exists = true;
    *out = std::move(result);
    return Status::ok();
  }
  if (path.components.empty()) {
    result.unixPath = *root;
    result.parentPath = *root;
    result.exists = true;
    *out = std::move(result);
    return Status::ok();
  }
  struct stat rootStat;
  const bool rootSeen = ::stat(root->c_str(), &rootStat) == 0;
  CaseMatchSearch search(path);
  search.search(0, *root, rootSeen ? &rootStat : nullptr);
  if (search.stop()) return *search.stop();
  if (search.found()) {
    *out = *search.found();
    return Status::ok();
  }
  if (search.firstLeaf()) {
    if (!search.firstLeaf()->failure) return search.firstLeaf()->failure;
    if (mode == LeafMode::MustExist) return fileNotFound(formatDosPath(path));
    *out = search.firstLeaf()->missing;
    return Status::ok();
  }
  return search.folderFailure();
}

Status resolveDosPathText(std::string_view dosPath, LeafMode mode, ResolvedPath* out) {
  DosPath parsed;
  Status s = parseDosPath(dosPath, &parsed);
  if (!s) return s;
  return resolveDosPath(parsed, mode, out);
}

Status findCaseTwinOnTheWay(std::string_view dosPath, bool* twin) {
  *twin = false;
  DosPath parsed;
  Status s = parseDosPath(dosPath, &parsed);
  if (!s) return s;
  ResolvedPath resolved;
  s = resolveDosPath(parsed, LeafMode::MustExist, &resolved);
  if (!s) return s;
  const std::optional<std::string> root = driveRoot(parsed.drive);
  if (!root || resolved.unixPath.compare(0, root->size(), *root) != 0) {
    return pathNotFound(formatDosPath(parsed));
  }
  // The Unix names below the root, one for each component.
  std::vector<std::string> names;
  std::string_view rest = std::string_view(resolved.unixPath).substr(root->size());
  while (!rest.empty()) {
    if (rest.front() == '/') {
      rest.remove_prefix(1);
      continue;
    }
    const size_t slash = rest.find('/');
    names.emplace_back(rest.substr(0, slash));
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
  }
  if (names.size() != parsed.components.size()) return pathNotFound(formatDosPath(parsed));
  std::string folder = *root;
  for (const std::string& name : names) {
    struct stat st;
    std::string first;
    std::vector<std::string> others;
    if (statReachable(folder, &st) != 0 ||
        !findFolded(folder, &st, unixNameToDos(name), &first, &others)) {
      return Status::accessDenied(formatDosPath(parsed));
    }
    if (!others.empty()) {
      *twin = true;
      return Status::ok();
    }
    folder = joinUnix(folder, name);
  }
  return Status::ok();
}

void forgetDirectoryListing(const std::string& unixFolder) { listings().erase(unixFolder); }

void forgetAllDirectoryListings() { listings().clear(); }
