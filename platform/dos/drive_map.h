#pragma once
// The drive map: which real folder each DOS drive letter C: to Z: stands for. Written with
// defaults into the prefix on first start and re-read at each start.
//
// Two letters must not reach one file under two names, or the duplicate-deleting batch file
// would delete its only copy. What is checked: a letter is dropped when its root is the same
// directory as an earlier letter's (the same device and inode), or when it shows the same folder
// of the same mounted file system (mounts of one device, or of one type and one source that names
// a place, such as two mounts of one network share, or one file system under two device numbers:
// one file system id or UUID, or one disk image on two loop devices; with the same path inside
// it); and walks never enter mount points (bind mounts within one file system included), other
// drives' roots or symbolic links. What cannot be checked: a FUSE mirror of a local folder (bindfs
// and the like) or a network mount of a folder of this machine shows the same files under other
// identities, which the drive map cannot tie to the originals. KILLDBL.BAT and killdbl.sh
// therefore delete only what the duplicate proof (duplicate_proof.h) shows to be a second copy.
//
// The map file is `drives.ini` in the prefix:
//   [Drives]
//   D=/home/user            a letter and the folder it stands for ("~/" means the home folder)
//   E=/
//   F=cdrom,/srv/disc       an explicit type first: fixed, removable, remote or cdrom
//   G=none                  leaves a letter unmapped (and keeps it from the mounted file systems)
//   [Options]
//   MountedFileSystems=auto every further real mounted file system gets the next free letter at
//                           each start; "off" maps only the letters listed
// C: is always the prefix's drive_c; a C= line is ignored. A: and B: are never mapped. A letter
// whose folder reaches the same folder as an earlier letter is dropped (see above for what
// "the same" can be told from).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"

constexpr int DRIVE_UNKNOWN = 0;
constexpr int DRIVE_NO_ROOT_DIR = 1;
constexpr int DRIVE_REMOVABLE = 2;
constexpr int DRIVE_FIXED = 3;
constexpr int DRIVE_REMOTE = 4;
constexpr int DRIVE_CDROM = 5;

// GetDriveType for drive number 0 (A:) to 25 (Z:): 0 or 1 when the letter is not mapped (1 when
// it is mapped but its folder does not exist now).
int getDriveType(int driveNumber);
// The Unix folder of a mapped drive (its real path, symbolic links resolved), or nothing.
std::optional<std::string> driveRoot(int driveNumber);

// The DOS path that names the Unix file `unixPath` (absolute, or relative to the process's
// working folder) through the drive map, as a file given on the command line is named: the real
// path of its folder (symbolic links resolved) below the drive whose root holds it most closely,
// and the file's own name as given (a symbolic link stays the link the file services follow).
// Nothing when its folder does not exist, lies outside every drive, or the path would be longer
// than MaxDosPath.
std::optional<std::string> dosPathOfUnixFile(const std::string& unixPath);
// True when the file services reach by `dosPath` the very object the Unix path `unixPath` names
// (the same device and inode, symbolic links followed), or when neither exists. They resolve
// DOS paths case-insensitively over 8-bit names, so a DOS path (above all an upper-cased one)
// may reach another file: a case twin ("SONGS.VDB" beside "songs.vdb"), a twin of a missing
// name, or a name whose characters the code page cannot tell apart.
bool dosPathReachesUnixFile(std::string_view dosPath, const std::string& unixPath);

// For tests of every layer: maps `unixFolder` (which must exist) as the drive `driveNumber`
// (2 to 25) until unmapDriveForTesting or the next initInstallation. Replaces a letter the map
// file gave. Fails with InvalidArgument for A:, B: or C:, or a folder that is not a directory.
Status mapDriveForTesting(int driveNumber, const std::string& unixFolder,
                          int driveType = DRIVE_FIXED);
void unmapDriveForTesting(int driveNumber);

// Reads drives.ini from `prefix` (writing the defaults first when it is missing) and the mount
// table, and makes the result the current map. A drives.ini that cannot be read (no regular
// file, a read error) or is no drive map (see DriveMapFile::understood) is left untouched; the
// default map is used for this run and one line on standard error says so. Called by
// initInstallation.
Status loadDriveMap(const std::string& prefix, const std::string& driveC,
                    const std::string& homeFolder);

// ---- The parts of the map that do not touch the system, exposed for tests. ----

// The text half of dosPathOfUnixFile: the DOS path of the file `leafName` in the folder
// `realFolder` (an absolute real path), given the real root folder of each drive (index = drive
// number, empty = no root): below the drive with the longest root that is `realFolder` or one of
// its parents, each Unix name as the 8-bit name the file services list it by. Nothing when no
// drive holds the folder, a name is empty, "." or "..", or the path is longer than MaxDosPath.
std::optional<std::string> dosPathBelowRoots(const std::vector<std::string>& roots,
                                             std::string_view realFolder,
                                             std::string_view leafName);

// One line of /proc/self/mountinfo.
struct MountEntry {
  int mountId = 0;
  int parentId = 0;
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;        // The folder of the file system that is mounted.
  std::string mountPoint;  // Octal escapes (\040 for a blank) decoded.
  std::string fsType;
  std::string source;
};
std::vector<MountEntry> parseMountInfo(std::string_view text);

// A folder by the mount it is reached through: the mount's id as /proc/self/mountinfo numbers
// mounts, and the folder's real path (below that mount's mount point).
struct MountedFolder {
  int mountId = 0;
  std::string path;
};
// True when `a` and `b` show the same folder of one file system, however their mounts differ:
// the two mounts are of one file system (the same device number, or the same type and the same
// source where the source names a place: a device or folder path, or a network address such as
// "server:/export") and the folder's path inside it (the mount's root joined with the path below
// its mount point) is the same. Sources that name no place ("tmpfs", "none", the name of a FUSE
// program) prove nothing, so folders on such mounts of different devices are never the same
// here. False as well when a mount id is not in `mounts` or a path does not lie below its
// mount's mount point.
bool showSameFolder(const std::vector<MountEntry>& mounts, const MountedFolder& a,
                    const MountedFolder& b);
// True when `a` and `b` lie at the same path inside their file systems (each mount's root joined
// with the path below its mount point), whatever their mounts; for mounts known to be of one file
// system by other means (file_system_identity.h: one image on two loop devices, one UUID). False
// when a mount id is not in `mounts` or a path does not lie below its mount's mount point.
bool samePlaceInFileSystem(const std::vector<MountEntry>& mounts, const MountedFolder& a,
                           const MountedFolder& b);
// The mount table by mount id, indexed once for many lookups (the table must outlive it).
class MountsById {
 public:
  explicit MountsById(const std::vector<MountEntry>& mounts);
  // The first entry of the table with this id, or nullptr.
  const MountEntry* find(int mountId) const;

 private:
  std::vector<const MountEntry*> sorted_;  // By id; table order among equal ids.
};
// showSameFolder and samePlaceInFileSystem with the table indexed once.
bool showSameFolder(const MountsById& mounts, const MountedFolder& a, const MountedFolder& b);
bool samePlaceInFileSystem(const MountsById& mounts, const MountedFolder& a,
                           const MountedFolder& b);
// Asks the system: the mount that the existing folder `unixFolder` is reached through and its
// real path. Nothing when the folder cannot be looked at or the kernel cannot name its mount
// (before Linux 5.8).
std::optional<MountedFolder> mountedFolderOf(const std::string& unixFolder);

// Pseudo and image file systems (proc, sysfs, tmpfs, overlay, squashfs, ...) never get a letter.
bool isRealFileSystem(const MountEntry& mount);
// The drive type of a mounted file system: CD-ROM for iso9660 and udf, remote for network file
// systems, removable for media mounted under /media or /run/media, fixed otherwise.
int driveTypeOfMount(const MountEntry& mount);

// What drives.ini says.
struct DriveMapFile {
  struct Letter {
    int drive = -1;
    std::string folder;  // Empty for "none".
    int type = 0;        // 0 when the type is to come from the mount table.
  };
  std::vector<Letter> letters;
  bool mountedFileSystems = true;
  // True when the text is a drive map at all: it holds a [Drives] or [Options] section line and
  // no NUL byte. Binary data, an empty file or text without line ends is none, and the program
  // then runs with the default map rather than with C: alone.
  bool understood = false;
};
DriveMapFile parseDriveMapFile(std::string_view text, const std::string& homeFolder);
std::string defaultDriveMapFile(const std::string& homeFolder);

struct DriveAssignment {
  int drive = -1;
  std::string folder;
  int type = DRIVE_FIXED;
  // For a mounted file system given a letter automatically: its device (major:minor), so that
  // the system side can ask whether the device is removable. Both 0 otherwise.
  unsigned major = 0;
  unsigned minor = 0;
};
// The letters of a map file plus, when it asks for them, every further real mounted file system
// at the next free letters up to Z:. A file system gets no letter when its mount point is already
// a letter's folder, when it is covered by a later mount on the same point, when another mount of
// the same device shows an area that holds this one (a bind mount of an area already reached), or
// when `isDirectory` says its mount point is no folder (a file bind-mounted into place).
// The table is sorted twice (by mount point, and its real mounts by device and root), never
// compared pair by pair: hosts that run containers have many thousands of mounts.
std::vector<DriveAssignment> assignDrives(
    const DriveMapFile& file, const std::vector<MountEntry>& mounts,
    const std::function<bool(const std::string&)>& isDirectory);
// For tests: how many times assignDrives has compared two entries of the mount table, or an
// entry with a letter's folder, since the process started. Lets a test bound the work on a long
// table without timing it. Program thread only.
uint64_t mountComparisonsForTesting();
