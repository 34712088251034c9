// errno translation and case-insensitive resolution of DOS paths over the drive map.
#include "platform/file_system_posix.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "platform/charset.h"
#include "platform/dos_file.h"
#include "platform/drive_map.h"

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

// What resolution read of one folder: for each folded 8-bit name, the first Unix name in
// directory order that has it. Valid while the folder's identity and modification time stay.
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  std::unordered_map<std::string, std::string> byFoldedName;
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

// The Unix name in `folder` whose 8-bit name equals `dosName` under the case rule, if any.
// Errors reading the folder count as "no such name".
bool findFolded(const std::string& folder, std::string_view dosName, std::string* unixName) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  auto& cache = listings();
  auto it = cache.find(folder);
  if (it == cache.end() || it->second.device != st.st_dev || it->second.inode != st.st_ino ||
      !sameTime(it->second.modified, st.st_mtim)) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    if (cache.size() >= MaxCachedListings) cache.clear();
    Listing listing;
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.modified = st.st_mtim;
    while (dirent* e = ::readdir(dir)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      listing.byFoldedName.emplace(foldLowerText(unixNameToDos(n)), std::string(n));
    }
    ::closedir(dir);
    it = cache.insert_or_assign(folder, std::move(listing)).first;
  }
  auto found = it->second.byFoldedName.find(foldLowerText(dosName));
  if (found == it->second.byFoldedName.end()) return false;
  *unixName = found->second;
  return true;
}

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
  // The common case first: every component exists exactly as written (one system call).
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
  result.unixPath = *root;
  result.parentPath = *root;
  result.exists = true;
  for (size_t i = 0; i < path.components.size(); ++i) {
    const bool leaf = i + 1 == path.components.size();
    const std::string& component = path.components[i];
    std::string name = dosNameToUnix(component);
    if (!isValidDosName(component) || !isUsableUnixName(name)) {
      return leaf ? fileNotFound(formatDosPath(path)) : pathNotFound(formatDosPath(path));
    }
    const std::string folder = result.unixPath;
    std::string candidate = joinUnix(folder, name);
    struct stat st;
    bool found = ::stat(candidate.c_str(), &st) == 0;
    if (!found) {
      int err = errno;
      if (err != ENOENT) {
        return posixError(formatDosPath(path), err,
                          leaf ? FileOperation::OpenFile : FileOperation::ListDirectory);
      }
      std::string real;
      if (findFolded(folder, component, &real)) {
        name = std::move(real);
        candidate = joinUnix(folder, name);
        found = ::stat(candidate.c_str(), &st) == 0;
      }
    }
    if (!found) {
      // A missing leaf (or a listed one that cannot be followed, such as a dangling link) is
      // named by its folder and its exact or listed name.
      if (!leaf) return pathNotFound(formatDosPath(path));
      result.parentPath = folder;
      result.leafName = std::move(name);
      result.unixPath = std::move(candidate);
      result.exists = false;
      if (mode == LeafMode::MustExist) return fileNotFound(formatDosPath(path));
      *out = std::move(result);
      return Status::ok();
    }
    if (!leaf && !S_ISDIR(st.st_mode)) return pathNotFound(formatDosPath(path));
    result.parentPath = folder;
    result.leafName = name;
    result.unixPath = candidate;
  }
  *out = std::move(result);
  return Status::ok();
}

Status resolveDosPathText(std::string_view dosPath, LeafMode mode, ResolvedPath* out) {
  DosPath parsed;
  Status s = parseDosPath(dosPath, &parsed);
  if (!s) return s;
  return resolveDosPath(parsed, mode, out);
}

void forgetDirectoryListing(const std::string& unixFolder) { listings().erase(unixFolder); }

void forgetAllDirectoryListings() { listings().clear(); }
