// The system-independent half of the drive map: the mount table's text, drives.ini and the
// assignment of letters.
#include "platform/dos/drive_map.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "platform/base/charset.h"
#include "platform/base/text_case.h"
#include "platform/dos/dos_path.h"

namespace {

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Mount table fields escape blanks, tabs, newlines and backslashes as \ and three octal digits.
std::string decodeOctalEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) &&
        octal(text[i + 3])) {
      out.push_back(static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) |
                                      (text[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

bool parseUnsigned(std::string_view text, unsigned* out) {
  if (text.empty()) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  *out = value;
  return true;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// True when `inner` is `outer` or lies below it (both absolute Unix paths).
bool isWithin(std::string_view inner, std::string_view outer) {
  if (outer == "/") return true;
  if (!startsWith(inner, outer)) return false;
  return inner.size() == outer.size() || inner[outer.size()] == '/';
}

// True when a mount's source names where its files come from: a device or folder path
// ("/dev/sdb1", "//server/share", the folder a FUSE mirror shows) or a network address
// ("server:/export", "user@host:music"). "tmpfs", "none" or the name of a FUSE program are the
// same for every mount of their kind.
bool sourceNamesAPlace(std::string_view source) {
  return startsWith(source, "/") || source.find(':') != std::string_view::npos;
}

// The folder's path inside the file system of `mount`, or nothing when `path` does not lie at or
// below the mount point.
std::optional<std::string> pathInFileSystem(const MountEntry& mount, std::string_view path) {
  if (!isWithin(path, mount.mountPoint)) return std::nullopt;
  std::string_view below = mount.mountPoint == "/" ? path : path.substr(mount.mountPoint.size());
  if (below == "/") below = "";
  std::string inside = mount.root == "/" ? std::string() : mount.root;
  inside += below;
  return inside.empty() ? "/" : inside;
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
  return std::string(text.substr(b, e - b));
}

uint64_t mountComparisons = 0;

// Paths in an order that puts every folder right before the folders below it: "/" counts as
// lower than any other character, so that "/a/b" comes before "/a b" and "/a-b".
bool folderOrderLess(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

// The mounts that can be reached, in table order: only the last mount on each mount point (it
// covers the ones before it). Sorts once by mount point.
std::vector<const MountEntry*> visibleMounts(const std::vector<MountEntry>& mounts) {
  std::vector<size_t> order(mounts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    ++mountComparisons;
    if (mounts[a].mountPoint != mounts[b].mountPoint)
      return mounts[a].mountPoint < mounts[b].mountPoint;
    return a < b;
  });
  std::vector<bool> covered(mounts.size(), false);
  for (size_t k = 0; k + 1 < order.size(); ++k) {
    ++mountComparisons;
    if (mounts[order[k]].mountPoint == mounts[order[k + 1]].mountPoint) covered[order[k]] = true;
  }
  std::vector<const MountEntry*> visible;
  for (size_t i = 0; i < mounts.size(); ++i) {
    if (!covered[i]) visible.push_back(&mounts[i]);
  }
  return visible;
}

// For each of the visible mounts: whether another visible real mount of the same device shows
// an area that holds its own (a root that is its root or a folder above it). Of two mounts of
// one area the earlier one keeps it. Sorts the real mounts once by device, root in folder order
// and position, so that the mounts of the areas that hold a root come before it in one run;
// a stack of the roots above the current one then answers for each mount.
std::vector<bool> areasHeldElsewhere(const std::vector<const MountEntry*>& visible) {
  std::vector<size_t> order;
  for (size_t i = 0; i < visible.size(); ++i) {
    if (isRealFileSystem(*visible[i])) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    ++mountComparisons;
    const MountEntry& x = *visible[a];
    const MountEntry& y = *visible[b];
    if (x.major != y.major) return x.major < y.major;
    if (x.minor != y.minor) return x.minor < y.minor;
    if (x.root != y.root) return folderOrderLess(x.root, y.root);
    return a < b;
  });
  std::vector<bool> held(visible.size(), false);
  std::vector<const MountEntry*> above;  // Roots of the current device that hold the next one.
  for (size_t i : order) {
    const MountEntry& m = *visible[i];
    while (!above.empty()) {
      ++mountComparisons;
      const MountEntry& top = *above.back();
      if (top.major == m.major && top.minor == m.minor && isWithin(m.root, top.root)) break;
      above.pop_back();
    }
    held[i] = !above.empty();
    above.push_back(&m);
  }
  return held;
}

int typeOfWord(std::string_view word) {
  std::string w = asciiLowerText(word);
  if (w == "fixed") return DRIVE_FIXED;
  if (w == "removable") return DRIVE_REMOVABLE;
  if (w == "remote") return DRIVE_REMOTE;
  if (w == "cdrom") return DRIVE_CDROM;
  return 0;
}

}  // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> f = splitFields(text.substr(start, end - start));
    start = end + 1;
    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPEROPTIONS
    auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    if (f.size() < 6 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3) continue;
    MountEntry m;
    unsigned id, parent;
    size_t colon = f[2].find(':');
    if (!parseUnsigned(f[0], &id) || !parseUnsigned(f[1], &parent) ||
        colon == std::string_view::npos || !parseUnsigned(f[2].substr(0, colon), &m.major) ||
        !parseUnsigned(f[2].substr(colon + 1), &m.minor)) {
      continue;
    }
    m.mountId = static_cast<int>(id);
    m.parentId = static_cast<int>(parent);
    m.root = decodeOctalEscapes(f[3]);
    m.mountPoint = decodeOctalEscapes(f[4]);
    m.fsType = decodeOctalEscapes(dash[1]);
    m.source = decodeOctalEscapes(dash[2]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

bool isRealFileSystem(const MountEntry& mount) {
  static const std::set<std::string, std::less<>> Pseudo = {"proc",
                                                            "sysfs",
                                                            "tmpfs",
                                                            "devtmpfs",
                                                            "devpts",
                                                            "cgroup",
                                                            "cgroup2",
                                                            "overlay",
                                                            "squashfs",
                                                            "autofs",
                                                            "mqueue",
                                                            "hugetlbfs",
                                                            "debugfs",
                                                            "tracefs",
                                                            "securityfs",
                                                            "pstore",
                                                            "bpf",
                                                            "configfs",
                                                            "fusectl",
                                                            "binfmt_misc",
                                                            "efivarfs",
                                                            "ramfs",
                                                            "rpc_pipefs",
                                                            "nsfs",
                                                            "selinuxfs",
                                                            "devfs",
                                                            "nfsd",
                                                            "aufs",
                                                            "ecryptfs",
                                                            "fuse.lxcfs",
                                                            "fuse.gvfsd-fuse",
                                                            "fuse.portal",
                                                            "fuse.snapfuse",
                                                            "fuse.xdg-document-portal",
                                                            "zram",
                                                            "erofs",
                                                            "cramfs",
                                                            "romfs"};
  static const std::set<std::string, std::less<>> Real = {"ext2",     "ext3",      "ext4",
                                                          "xfs",      "btrfs",     "vfat",
                                                          "msdos",    "exfat",     "ntfs",
                                                          "ntfs3",    "fuseblk",   "iso9660",
                                                          "udf",      "f2fs",      "hfs",
                                                          "hfsplus",  "jfs",       "reiserfs",
                                                          "zfs",      "bcachefs",  "nilfs2",
                                                          "nfs",      "nfs4",      "cifs",
                                                          "smb3",     "smbfs",     "fuse.sshfs",
                                                          "sshfs",    "9p",        "virtiofs",
                                                          "ceph",     "glusterfs", "fuse.glusterfs",
                                                          "afs",      "davfs",     "fuse.rclone",
                                                          "fuse.s3fs"};
  if (Pseudo.count(mount.fsType) != 0) return false;
  if (Real.count(mount.fsType) != 0) return true;
  // Other file systems count as real only when they stand on a device.
  return startsWith(mount.source, "/dev/");
}

int driveTypeOfMount(const MountEntry& mount) {
  static const std::set<std::string, std::less<>> Remote = {
      "nfs",  "nfs4",      "cifs",           "smb3", "smbfs", "fuse.sshfs",  "sshfs",    "9p",
      "ceph", "glusterfs", "fuse.glusterfs", "afs",  "davfs", "fuse.rclone", "fuse.s3fs"};
  if (mount.fsType == "iso9660" || mount.fsType == "udf") return DRIVE_CDROM;
  if (Remote.count(mount.fsType) != 0) return DRIVE_REMOTE;
  if (isWithin(mount.mountPoint, "/media") || isWithin(mount.mountPoint, "/run/media")) {
    return DRIVE_REMOVABLE;
  }
  return DRIVE_FIXED;
}

DriveMapFile parseDriveMapFile(std::string_view text, const std::string& homeFolder) {
  DriveMapFile file;
  if (text.find('\0') != std::string_view::npos) return file;
  std::string section;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = asciiLowerText(trim(std::string_view(line).substr(1, line.size() - 2)));
      if (section == "drives" || section == "options") file.understood = true;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = asciiLowerText(trim(std::string_view(line).substr(0, eq)));
    std::string value = trim(std::string_view(line).substr(eq + 1));
    if (section == "options") {
      if (key == "mountedfilesystems") file.mountedFileSystems = asciiLowerText(value) != "off";
      continue;
    }
    if (section != "drives" || key.size() != 1 || key[0] < 'a' || key[0] > 'z') continue;
    DriveMapFile::Letter letter;
    letter.drive = key[0] - 'a';
    if (letter.drive < 3) continue;  // A: and B: are never mapped; C: is drive_c.
    size_t comma = value.find(',');
    if (comma != std::string::npos && typeOfWord(trim(value.substr(0, comma))) != 0) {
      letter.type = typeOfWord(trim(value.substr(0, comma)));
      value = trim(value.substr(comma + 1));
    }
    if (asciiLowerText(value) == "none") value.clear();
    if (value == "~") {
      value = homeFolder;
    } else if (startsWith(value, "~/")) {
      value = homeFolder + value.substr(1);
    }
    if (!value.empty() && value[0] != '/') continue;  // Only absolute folders are meaningful.
    letter.folder = value;
    // A later line for the same letter replaces an earlier one.
    std::erase_if(file.letters,
                  [&](const DriveMapFile::Letter& l) { return l.drive == letter.drive; });
    file.letters.push_back(letter);
  }
  return file;
}

MountsById::MountsById(const std::vector<MountEntry>& mounts) {
  sorted_.reserve(mounts.size());
  for (const MountEntry& m : mounts) sorted_.push_back(&m);
  std::stable_sort(sorted_.begin(), sorted_.end(), [](const MountEntry* a, const MountEntry* b) {
    return a->mountId < b->mountId;
  });
}

const MountEntry* MountsById::find(int mountId) const {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), mountId,
                             [](const MountEntry* m, int id) { return m->mountId < id; });
  return it != sorted_.end() && (*it)->mountId == mountId ? *it : nullptr;
}

bool showSameFolder(const std::vector<MountEntry>& mounts, const MountedFolder& a,
                    const MountedFolder& b) {
  return showSameFolder(MountsById(mounts), a, b);
}

bool showSameFolder(const MountsById& mounts, const MountedFolder& a, const MountedFolder& b) {
  const MountEntry* ma = mounts.find(a.mountId);
  const MountEntry* mb = mounts.find(b.mountId);
  if (ma == nullptr || mb == nullptr) return false;
  const bool sameDevice = ma->major == mb->major && ma->minor == mb->minor;
  const bool sameSource =
      ma->fsType == mb->fsType && ma->source == mb->source && sourceNamesAPlace(ma->source);
  if (!sameDevice && !sameSource) return false;
  return samePlaceInFileSystem(mounts, a, b);
}

bool samePlaceInFileSystem(const std::vector<MountEntry>& mounts, const MountedFolder& a,
                           const MountedFolder& b) {
  return samePlaceInFileSystem(MountsById(mounts), a, b);
}

bool samePlaceInFileSystem(const MountsById& mounts, const MountedFolder& a,
                           const MountedFolder& b) {
  const MountEntry* ma = mounts.find(a.mountId);
  const MountEntry* mb = mounts.find(b.mountId);
  if (ma == nullptr || mb == nullptr) return false;
  std::optional<std::string> insideA = pathInFileSystem(*ma, a.path);
  std::optional<std::string> insideB = pathInFileSystem(*mb, b.path);
  return insideA && insideB && *insideA == *insideB;
}

std::string defaultDriveMapFile(const std::string& homeFolder) {
  std::string text =
      "; VORN drive map. C: is always this prefix's drive_c; A: and B: are never used.\n"
      "; Each line of [Drives] gives a letter the folder it stands for: LETTER=FOLDER, or\n"
      "; LETTER=TYPE,FOLDER with TYPE one of fixed, removable, remote, cdrom; LETTER=none keeps\n"
      "; a letter unmapped. With MountedFileSystems=auto every further real mounted file\n"
      "; system gets the next free letter at each start (off: only the letters listed here).\n"
      "[Drives]\n";
  text += "D=" + homeFolder + "\n";
  text += "E=/\n";
  text += "\n[Options]\nMountedFileSystems=auto\n";
  return text;
}

std::vector<DriveAssignment> assignDrives(
    const DriveMapFile& file, const std::vector<MountEntry>& mounts,
    const std::function<bool(const std::string&)>& isDirectory) {
  std::vector<DriveAssignment> out;
  std::array<bool, 26> taken{};
  taken[0] = taken[1] = taken[2] = true;
  for (const DriveMapFile::Letter& l : file.letters) {
    if (l.drive < 3 || l.drive > 25) continue;
    taken[l.drive] = true;
    if (l.folder.empty()) continue;
    // The type of a listed folder comes from the file system that holds it, unless given.
    int type = l.type;
    if (type == 0) {
      const MountEntry* holder = nullptr;
      for (const MountEntry& m : mounts) {
        ++mountComparisons;
        if (isWithin(l.folder, m.mountPoint) &&
            (holder == nullptr || m.mountPoint.size() >= holder->mountPoint.size())) {
          holder = &m;
        }
      }
      type = holder != nullptr ? driveTypeOfMount(*holder) : DRIVE_FIXED;
    }
    out.push_back({l.drive, l.folder, type});
  }
  if (!file.mountedFileSystems) return out;

  const std::vector<const MountEntry*> visible = visibleMounts(mounts);
  const std::vector<bool> held = areasHeldElsewhere(visible);
  int next = 3;
  for (size_t i = 0; i < visible.size(); ++i) {
    const MountEntry* m = visible[i];
    if (!isRealFileSystem(*m) || m->mountPoint == "/" || held[i]) continue;
    const bool lettered = std::any_of(out.begin(), out.end(), [&](const DriveAssignment& a) {
      ++mountComparisons;
      return a.folder == m->mountPoint;
    });
    if (lettered || !isDirectory(m->mountPoint)) continue;
    while (next <= 25 && taken[next]) ++next;
    if (next > 25) break;
    taken[next] = true;
    out.push_back({next, m->mountPoint, driveTypeOfMount(*m), m->major, m->minor});
  }
  std::sort(out.begin(), out.end(),
            [](const DriveAssignment& a, const DriveAssignment& b) { return a.drive < b.drive; });
  return out;
}

uint64_t mountComparisonsForTesting() { return mountComparisons; }

std::optional<std::string> dosPathBelowRoots(const std::vector<std::string>& roots,
                                             std::string_view realFolder,
                                             std::string_view leafName) {
  if (leafName.empty() || leafName == "." || leafName == ".." ||
      leafName.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  // The drive whose root holds the folder most closely: of E: = / and D: = /home/anna, D: names
  // /home/anna/x.vdb as D:\X.VDB rather than E:\HOME\ANNA\X.VDB.
  int best = -1;
  size_t bestLength = 0;
  for (size_t drive = 0; drive < roots.size() && drive < 26; ++drive) {
    const std::string& root = roots[drive];
    if (root.empty() || root[0] != '/') continue;
    const bool holds =
        realFolder == root || (realFolder.size() > root.size() && realFolder.starts_with(root) &&
                               (root == "/" || realFolder[root.size()] == '/'));
    if (holds && (best < 0 || root.size() > bestLength)) {
      best = static_cast<int>(drive);
      bestLength = root.size();
    }
  }
  if (best < 0) return std::nullopt;
  std::string path(1, static_cast<char>('A' + best));
  path += ":";
  std::string_view below = realFolder.substr(bestLength);
  while (!below.empty()) {
    while (!below.empty() && below.front() == '/') below.remove_prefix(1);
    const size_t end = std::min(below.find('/'), below.size());
    if (end == 0) break;
    const std::string_view name = below.substr(0, end);
    if (name == "." || name == "..") return std::nullopt;
    path += "\\";
    path += unixNameToDos(name);
    below.remove_prefix(end);
  }
  path += "\\";
  path += unixNameToDos(leafName);
  if (path.size() > MaxDosPath) return std::nullopt;
  return path;
}
