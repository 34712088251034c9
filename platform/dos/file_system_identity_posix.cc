// The identities of a file system as Linux gives them: fstat and fstatfs of an open file, the
// mount that holds it (statx), the block device's facts in /sys (size, partition start), what a
// loop device says of its backing file (LOOP_GET_STATUS64) and the UUID (libblkid or the udev
// database).
#include "platform/dos/file_system_identity_posix.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/dos/drive_map.h"
#include "platform/dos/object_identity_posix.h"
#include "platform/dos/text_file.h"

namespace {

// Loop devices on loop devices are followed this deep; a deeper stack is unknown storage.
constexpr int StorageDepthLimit = 8;

// The mount table is read up to this size; a mount past it counts as not shown.
constexpr size_t MountTableLimit = size_t{16} << 20;

// A small file of /sys or /run without its line end; nothing when it cannot be read.
std::optional<std::string> readSmallFile(const std::string& path) {
  std::string text;
  if (!readTextFile(path, 64 * 1024, &text)) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::optional<uint64_t> readNumber(const std::string& path) {
  const std::optional<std::string> text = readSmallFile(path);
  if (!text || text->empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string sysBlockFolder(unsigned major, unsigned minor) {
  return "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
}

// The device file of the block device major:minor: /dev and the name its uevent gives, checked
// to be a block device of that number; nothing when there is none.
std::optional<std::string> deviceNode(unsigned major, unsigned minor) {
  const std::optional<std::string> uevent = readSmallFile(sysBlockFolder(major, minor) + "/uevent");
  if (!uevent) return std::nullopt;
  constexpr std::string_view Key = "DEVNAME=";
  const size_t at = uevent->find(Key);
  if (at == std::string::npos || (at != 0 && (*uevent)[at - 1] != '\n')) return std::nullopt;
  const size_t end = uevent->find('\n', at);
  const std::string name = uevent->substr(
      at + Key.size(), end == std::string::npos ? std::string::npos : end - at - Key.size());
  if (name.empty() || name.find("..") != std::string::npos) return std::nullopt;
  const std::string node = "/dev/" + name;
  struct stat st;
  if (::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) ||
      st.st_rdev != ::makedev(major, minor)) {
    return std::nullopt;
  }
  return node;
}

// What the loop device major:minor says of its backing file (LOOP_GET_STATUS64): the device
// number and inode of the file as the kernel holds it open, the device it is when it is a block
// device (0 for a regular file) and the offset. Nothing when the device file cannot be opened
// (this user may not read it) or the loop device has no backing file.
struct LoopBacking {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t blockDevice = 0;
  uint64_t offset = 0;
};
std::optional<LoopBacking> loopBacking(unsigned major, unsigned minor) {
  const std::optional<std::string> node = deviceNode(major, minor);
  if (!node) return std::nullopt;
  const int fd = ::open(node->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  struct loop_info64 info;
  std::memset(&info, 0, sizeof info);
  const bool ok = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) &&
                  st.st_rdev == ::makedev(major, minor) &&
                  ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  LoopBacking backing;
  backing.device = info.lo_device;
  backing.inode = info.lo_inode;
  backing.blockDevice = info.lo_rdevice;
  backing.offset = info.lo_offset;
  return backing;
}

// The file system type (statfs f_type) of the device number `device`, as a mount of it shows
// it: the mount point of a line of /proc/self/mountinfo with that number, opened without being
// read, must lie on that device. Nothing when no mount of it can be looked at so.
std::optional<uint32_t> typeOfMountedDevice(uint64_t device) {
  std::string text;
  if (!readTextFile("/proc/self/mountinfo", MountTableLimit, &text)) return std::nullopt;
  for (const MountEntry& mount : parseMountInfo(text)) {
    if (::makedev(mount.major, mount.minor) != device) continue;
    const int fd = ::open(mount.mountPoint.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    struct statfs fs;
    const bool ok = ::fstat(fd, &st) == 0 && st.st_dev == device && ::fstatfs(fd, &fs) == 0;
    ::close(fd);
    if (ok) return static_cast<uint32_t>(fs.f_type);
  }
  return std::nullopt;
}

std::string numberText(uint64_t value) {
  return std::to_string(static_cast<unsigned long long>(value));
}

std::string deviceText(uint64_t device) {
  return std::to_string(::major(device)) + ":" + std::to_string(::minor(device));
}

std::optional<StorageExtent> storageOf(unsigned major, unsigned minor, int depth);

// The object that holds the bytes of a loop device's regular backing file with the inode
// `inode` on the device number `device` (StorageExtent's texts); nothing when it cannot be told.
std::optional<std::string> backingFileObject(uint64_t device, uint64_t inode, int depth) {
  const std::optional<uint32_t> type = typeOfMountedDevice(device);
  if (!type) return std::nullopt;
  const std::string file = "file:" + numberText(inode) + "@";
  switch (classOfFileSystemType(*type)) {
    case FileSystemClass::Memory:
      return file + "memory:" + deviceText(device);
    case FileSystemClass::LocalBlock: {
      if (!exists(sysBlockFolder(::major(device), ::minor(device)))) return std::nullopt;
      const std::optional<StorageExtent> holder =
          storageOf(::major(device), ::minor(device), depth + 1);
      if (!holder) return std::nullopt;
      return file + "[" + holder->base + ":" + numberText(holder->begin) + "-" +
             numberText(holder->end) + "]";
    }
    default:
      return std::nullopt;
  }
}

// Where the bytes of the block device major:minor lie, followed through a partition to its disk
// and through a loop device to what the loop device itself says it reads (StorageExtent).
std::optional<StorageExtent> storageOf(unsigned major, unsigned minor, int depth) {
  if (depth > StorageDepthLimit) return std::nullopt;
  const std::string sys = sysBlockFolder(major, minor);
  const std::optional<uint64_t> sectors = readNumber(sys + "/size");
  if (!sectors) return std::nullopt;
  uint64_t startSector = 0;
  std::string disk = sys;
  if (exists(sys + "/partition")) {
    const std::optional<uint64_t> start = readNumber(sys + "/start");
    if (!start) return std::nullopt;
    startSector = *start;
    disk = sys + "/..";
  }
  const uint64_t begin = startSector * 512;
  const uint64_t length = *sectors * 512;
  const std::optional<std::string> diskNumber = readSmallFile(disk + "/dev");
  if (!diskNumber || diskNumber->empty()) return std::nullopt;
  if (!exists(disk + "/loop")) {
    return StorageExtent{"disk:" + *diskNumber, begin, begin + length};
  }
  unsigned diskMajor = 0, diskMinor = 0;
  char rest = 0;
  if (std::sscanf(diskNumber->c_str(), "%u:%u%c", &diskMajor, &diskMinor, &rest) != 2) {
    return std::nullopt;
  }
  const std::optional<LoopBacking> backing = loopBacking(diskMajor, diskMinor);
  if (!backing) return std::nullopt;
  const uint64_t from = backing->offset + begin;
  if (backing->blockDevice != 0) {
    const std::optional<StorageExtent> inner =
        storageOf(::major(backing->blockDevice), ::minor(backing->blockDevice), depth + 1);
    if (!inner) return std::nullopt;
    return StorageExtent{inner->base, inner->begin + from, inner->begin + from + length};
  }
  const std::optional<std::string> object =
      backingFileObject(backing->device, backing->inode, depth);
  if (!object) return std::nullopt;
  return StorageExtent{*object, from, from + length};
}

// The UUID that the udev database holds for the block device, or an empty text.
std::string udevUuid(unsigned major, unsigned minor) {
  const std::optional<std::string> data =
      readSmallFile("/run/udev/data/b" + std::to_string(major) + ":" + std::to_string(minor));
  if (!data) return std::string();
  constexpr std::string_view Key = "E:ID_FS_UUID=";
  size_t start = 0;
  while (start < data->size()) {
    size_t end = data->find('\n', start);
    if (end == std::string::npos) end = data->size();
    const std::string_view line = std::string_view(*data).substr(start, end - start);
    if (line.substr(0, Key.size()) == Key) return std::string(line.substr(Key.size()));
    start = end + 1;
  }
  return std::string();
}

// The UUID in the superblock of the block device, read through its device file when this user
// may read it; an empty text otherwise.
std::string probedUuid(unsigned major, unsigned minor) {
  const std::optional<std::string> device = deviceNode(major, minor);
  if (!device || ::access(device->c_str(), R_OK) != 0) return std::string();
  const std::string& node = *device;
  std::string uuid;
  blkid_probe probe = blkid_new_probe_from_filename(node.c_str());
  if (probe == nullptr) return uuid;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID);
  if (blkid_do_safeprobe(probe) == 0) {
    const char* value = nullptr;
    size_t length = 0;
    if (blkid_probe_lookup_value(probe, "UUID", &value, &length) == 0 && value != nullptr) {
      uuid.assign(value, ::strnlen(value, length));
    }
  }
  blkid_free_probe(probe);
  return uuid;
}

uint64_t fsidOf(const struct statfs& fs) {
  uint64_t low = 0, high = 0;
  static_assert(sizeof(fs.f_fsid) == 2 * sizeof(int));
  int words[2];
  std::memcpy(words, &fs.f_fsid, sizeof words);
  low = static_cast<uint32_t>(words[0]);
  high = static_cast<uint32_t>(words[1]);
  return low | (high << 32);
}

}  // namespace

FileSystemIdentity FileSystemIdentityReader::learn(uint64_t device, uint32_t magic, uint64_t fsid) {
  FileSystemIdentity id;
  id.kind = classOfFileSystemType(magic);
  id.typeMagic = magic;
  id.device = device;
  id.fsid = fsid;
  const unsigned major = ::major(device);
  const unsigned minor = ::minor(device);
  if (id.kind != FileSystemClass::LocalBlock || !exists(sysBlockFolder(major, minor))) return id;
  id.storage = storageOf(major, minor, 0);
  if (source_ == UuidSource::DeviceThenUdev) id.uuid = probedUuid(major, minor);
  if (id.uuid.empty()) id.uuid = udevUuid(major, minor);
  return id;
}

bool FileSystemIdentityReader::identify(int descriptor, FileIdentity* out) {
  ObjectIdentity object;
  if (!identifyObject(descriptor, "", &object)) return false;
  out->inode = object.inode;
  out->mountId = object.hasMountId ? object.mountId : 0;
  const auto known = byDevice_.find(object.device);
  if (known != byDevice_.end()) {
    out->fileSystem = known->second;
    return true;
  }
  struct statfs fs;
  if (::fstatfs(descriptor, &fs) != 0) return false;
  out->fileSystem = learn(object.device, static_cast<uint32_t>(fs.f_type), fsidOf(fs));
  byDevice_.emplace(object.device, out->fileSystem);
  return true;
}

bool identifyFolderFileSystem(const std::string& unixFolder, FileSystemIdentity* out) {
  const int fd = ::open(unixFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  FileSystemIdentityReader reader(UuidSource::UdevOnly);
  FileIdentity file;
  const bool ok = reader.identify(fd, &file);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  if (ok) *out = std::move(file.fileSystem);
  return ok;
}
