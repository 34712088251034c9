// The identities of a file system as Linux gives them: fstat and fstatfs of an open file, the
// mount that holds it (statx), the block device's facts in /sys (partition start, loop device
// backing file and offset, size) and its UUID (libblkid or the udev database).
#include "platform/dos/file_system_identity_posix.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/dos/object_identity_posix.h"
#include "platform/dos/text_file.h"

namespace {

// Loop devices on loop devices are followed this deep; a deeper stack is unknown storage.
constexpr int StorageDepthLimit = 8;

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

// Where the bytes of the block device major:minor lie, followed through a partition to its disk
// and through a loop device to its backing file (or, for a loop device on a block device, to
// that device's own storage).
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
  const std::optional<std::string> backing = readSmallFile(disk + "/loop/backing_file");
  if (!backing) {
    if (exists(disk + "/loop")) return std::nullopt;  // A loop device without a backing file.
    const std::optional<std::string> diskNumber = readSmallFile(disk + "/dev");
    if (!diskNumber || diskNumber->empty()) return std::nullopt;
    return StorageExtent{"disk " + *diskNumber, begin, begin + length};
  }
  const std::optional<uint64_t> offset = readNumber(disk + "/loop/offset");
  if (!offset) return std::nullopt;
  struct stat st;
  // A backing file that was deleted reads as "PATH (deleted)", which names no file.
  if (::stat(backing->c_str(), &st) != 0) return std::nullopt;
  const uint64_t from = *offset + begin;
  if (S_ISREG(st.st_mode)) {
    return StorageExtent{"file " + std::to_string(static_cast<unsigned long long>(st.st_dev)) +
                             ":" + std::to_string(static_cast<unsigned long long>(st.st_ino)),
                         from, from + length};
  }
  if (!S_ISBLK(st.st_mode)) return std::nullopt;
  const std::optional<StorageExtent> inner =
      storageOf(::major(st.st_rdev), ::minor(st.st_rdev), depth + 1);
  if (!inner) return std::nullopt;
  return StorageExtent{inner->base, inner->begin + from, inner->begin + from + length};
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
  const std::optional<std::string> uevent = readSmallFile(sysBlockFolder(major, minor) + "/uevent");
  if (!uevent) return std::string();
  constexpr std::string_view Key = "DEVNAME=";
  const size_t at = uevent->find(Key);
  if (at == std::string::npos || (at != 0 && (*uevent)[at - 1] != '\n')) return std::string();
  const size_t end = uevent->find('\n', at);
  const std::string name = uevent->substr(
      at + Key.size(), end == std::string::npos ? std::string::npos : end - at - Key.size());
  if (name.empty() || name.find("..") != std::string::npos) return std::string();
  const std::string node = "/dev/" + name;
  struct stat st;
  if (::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) ||
      st.st_rdev != ::makedev(major, minor) || ::access(node.c_str(), R_OK) != 0) {
    return std::string();
  }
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
