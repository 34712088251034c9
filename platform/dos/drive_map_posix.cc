// The live drive map: drives.ini and the mount table read at start-up, the letters' real
// folders and the identities of their roots (which walks never enter).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/dos/drive_map.h"
#include "platform/dos/file_system_identity_posix.h"
#include "platform/dos/file_system_posix.h"
#include "platform/dos/object_identity_posix.h"
#include "platform/dos/text_file.h"

namespace {

struct DriveState {
  bool mapped = false;
  bool rootExists = false;
  std::string root;
  int type = DRIVE_UNKNOWN;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // The mount the root is reached through; without one (older kernels) only the device and
  // inode can tell two letters apart.
  std::optional<MountedFolder> mount;
  // The identities of the root's file system, which tell one file system under two device
  // numbers (one image on two loop devices); nothing when they could not be read.
  std::optional<FileSystemIdentity> fileSystem;
};

std::array<DriveState, 26>& drives() {
  static std::array<DriveState, 26> table;
  return table;
}

// The mount table can be far longer than a configuration file on machines with many
// containers; it is still read up to a bound.
constexpr size_t MountTableLimit = size_t{16} << 20;

bool readWholeFile(const std::string& path, std::string* out, size_t limit) {
  return static_cast<bool>(readTextFile(path, limit, out));
}

// Says once per start, on standard error, why the drive map is the default one.
void warnDefaultDriveMap(const std::string& mapPath, const std::string& reason) {
  std::fprintf(stderr, "vorn: %s %s; the default drive map is used for this run\n", mapPath.c_str(),
               reason.c_str());
}

// Writes the default drive map as a new file at `mapPath`; an existing file is left alone.
Status writeDefaultDriveMap(const std::string& mapPath, const std::string& text) {
  int fd = ::open(mapPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return Status::ok();
    return posixError(mapPath, errno, FileOperation::CreateFile);
  }
  ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
  if (written != static_cast<ssize_t>(text.size())) {
    ::unlink(mapPath.c_str());
    return Status::ioError("cannot write " + mapPath);
  }
  return Status::ok();
}

// True when something (a file, a dangling symbolic link) has this name.
bool pathEntryExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectoryPath(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The real path of an existing folder and one look at it; false when it is missing or no folder.
bool lookAtFolder(const std::string& folder, std::string* realPath, ObjectIdentity* identity) {
  char real[PATH_MAX];
  if (::realpath(folder.c_str(), real) == nullptr) return false;
  if (!identifyObject(AT_FDCWD, real, identity)) return false;
  if (identity->kind != ObjectIdentity::Kind::Directory) return false;
  *realPath = real;
  return true;
}

// The folder at `realPath` by the mount it is reached through, when the kernel named the mount.
std::optional<MountedFolder> mountedFolder(const ObjectIdentity& identity, std::string realPath) {
  if (!identity.hasMountId || identity.mountId > static_cast<unsigned long long>(INT_MAX)) {
    return std::nullopt;
  }
  return MountedFolder{static_cast<int>(identity.mountId), std::move(realPath)};
}

// Fills a drive slot from a folder: its real path and identity, or a missing root.
DriveState makeDrive(const std::string& folder, int type) {
  DriveState d;
  d.mapped = true;
  d.type = type;
  d.root = folder;
  std::string real;
  ObjectIdentity identity;
  if (lookAtFolder(folder, &real, &identity)) {
    d.root = real;
    d.rootExists = true;
    d.device = identity.device;
    d.inode = identity.inode;
    d.mount = mountedFolder(identity, real);
    FileSystemIdentity fileSystem;
    if (identifyFolderFileSystem(real, &fileSystem)) d.fileSystem = std::move(fileSystem);
  }
  return d;
}

// True when another mapped letter already reaches the same folder: the same directory, or the
// same folder of one file system shown by another mount (`mounts` is the mount table), be it
// mounted from one device or from two that show one file system.
bool duplicatesOtherDrive(const DriveState& d, int driveNumber, const MountsById& mounts) {
  if (!d.rootExists) return false;
  for (int i = 0; i < 26; ++i) {
    const DriveState& o = drives()[i];
    if (i == driveNumber || !o.mapped || !o.rootExists) continue;
    if (o.device == d.device && o.inode == d.inode) return true;
    if (!o.mount || !d.mount) continue;
    if (showSameFolder(mounts, *o.mount, *d.mount)) return true;
    if (o.fileSystem && d.fileSystem && oneFileSystem(*o.fileSystem, *d.fileSystem) &&
        samePlaceInFileSystem(mounts, *o.mount, *d.mount)) {
      return true;
    }
  }
  return false;
}

// True when the block device major:minor (or the disk it is a partition of) reports itself as
// removable, as USB sticks and card readers do.
bool isRemovableDevice(unsigned major, unsigned minor) {
  if (major == 0) return false;  // Not a block device (network and virtual file systems).
  const std::string device =
      "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  for (const std::string& flag : {device + "/removable", device + "/../removable"}) {
    std::string text;
    if (readWholeFile(flag, &text, ConfigurationFileLimit)) return !text.empty() && text[0] == '1';
  }
  return false;
}

}  // namespace

int getDriveType(int driveNumber) {
  if (driveNumber < 0 || driveNumber > 25) return DRIVE_UNKNOWN;
  const DriveState& d = drives()[driveNumber];
  if (!d.mapped) return DRIVE_NO_ROOT_DIR;
  return d.rootExists ? d.type : DRIVE_NO_ROOT_DIR;
}

std::optional<std::string> driveRoot(int driveNumber) {
  if (driveNumber < 0 || driveNumber > 25) return std::nullopt;
  const DriveState& d = drives()[driveNumber];
  if (!d.mapped || !d.rootExists) return std::nullopt;
  return d.root;
}

std::optional<std::string> dosPathOfUnixFile(const std::string& unixPath) {
  // The folder and the name of the file; a path ending in a folder's name ("x/", "x/..") is
  // named by that folder's real path instead.
  std::string folder = ".";
  std::string leaf = unixPath;
  if (const size_t slash = unixPath.rfind('/'); slash != std::string::npos) {
    folder = slash == 0 ? "/" : unixPath.substr(0, slash);
    leaf = unixPath.substr(slash + 1);
  }
  char real[PATH_MAX];
  if (leaf.empty() || leaf == "." || leaf == "..") {
    if (::realpath(unixPath.c_str(), real) == nullptr) return std::nullopt;
    const std::string whole(real);
    const size_t slash = whole.rfind('/');
    if (slash == std::string::npos || slash + 1 == whole.size()) return std::nullopt;
    folder = slash == 0 ? "/" : whole.substr(0, slash);
    leaf = whole.substr(slash + 1);
  } else {
    if (::realpath(folder.c_str(), real) == nullptr) return std::nullopt;
    folder = real;
  }
  std::vector<std::string> roots(26);
  for (int drive = 0; drive < 26; ++drive) {
    if (const std::optional<std::string> root = driveRoot(drive)) roots[drive] = *root;
  }
  return dosPathBelowRoots(roots, folder, leaf);
}

bool dosPathReachesUnixFile(std::string_view dosPath, const std::string& unixPath) {
  ResolvedPath resolved;
  if (!resolveDosPathText(dosPath, LeafMode::MayBeMissing, &resolved)) return false;
  struct stat named;
  struct stat reached;
  const bool namedExists = ::stat(unixPath.c_str(), &named) == 0;
  const bool reachedExists = ::stat(resolved.unixPath.c_str(), &reached) == 0;
  if (!namedExists || !reachedExists) return !namedExists && !reachedExists;
  return named.st_dev == reached.st_dev && named.st_ino == reached.st_ino;
}

bool isDriveRootObject(unsigned long long device, unsigned long long inode) {
  for (const DriveState& d : drives()) {
    if (d.mapped && d.rootExists && d.device == device && d.inode == inode) return true;
  }
  return false;
}

std::optional<MountedFolder> mountedFolderOf(const std::string& unixFolder) {
  std::string real;
  ObjectIdentity identity;
  if (!lookAtFolder(unixFolder, &real, &identity)) return std::nullopt;
  return mountedFolder(identity, std::move(real));
}

Status mapDriveForTesting(int driveNumber, const std::string& unixFolder, int driveType) {
  if (driveNumber < 3 || driveNumber > 25) {
    return Status::invalidArgument("drive letter cannot be mapped for tests");
  }
  DriveState d = makeDrive(unixFolder, driveType);
  if (!d.rootExists) return Status::invalidArgument("not a folder: " + unixFolder);
  drives()[driveNumber] = d;
  forgetAllDirectoryListings();
  return Status::ok();
}

void unmapDriveForTesting(int driveNumber) {
  if (driveNumber < 3 || driveNumber > 25) return;
  drives()[driveNumber] = DriveState();
  forgetAllDirectoryListings();
}

Status loadDriveMap(const std::string& prefix, const std::string& driveC,
                    const std::string& homeFolder) {
  drives().fill(DriveState());
  drives()[2] = makeDrive(driveC, DRIVE_FIXED);
  if (!drives()[2].rootExists) {
    return Status::notFound("drive C: folder is missing: " + driveC);
  }

  const std::string mapPath = prefix + "/drives.ini";
  const std::string defaults = defaultDriveMapFile(homeFolder);
  std::string text;
  Status read = readTextFile(mapPath, ConfigurationFileLimit, &text);
  if (!read && read.code() == StatusCode::NotFound && !pathEntryExists(mapPath)) {
    text = defaults;
    Status s = writeDefaultDriveMap(mapPath, text);
    if (!s) return s;
  } else if (!read) {
    warnDefaultDriveMap(mapPath, "cannot be read (" + read.message() + ")");
    text = defaults;
  }
  DriveMapFile file = parseDriveMapFile(text, homeFolder);
  if (!file.understood) {
    warnDefaultDriveMap(mapPath, "is no drive map (it has no [Drives] or [Options] section)");
    file = parseDriveMapFile(defaults, homeFolder);
  }
  std::string mountText;
  readWholeFile("/proc/self/mountinfo", &mountText, MountTableLimit);
  std::vector<MountEntry> mounts = parseMountInfo(mountText);
  const MountsById mountsById(mounts);
  for (const DriveAssignment& a : assignDrives(file, mounts, isDirectoryPath)) {
    int type = a.type;
    if (type == DRIVE_FIXED && isRemovableDevice(a.major, a.minor)) type = DRIVE_REMOVABLE;
    DriveState d = makeDrive(a.folder, type);
    if (duplicatesOtherDrive(d, a.drive, mountsById)) continue;
    drives()[a.drive] = d;
  }
  forgetAllDirectoryListings();
  return Status::ok();
}
