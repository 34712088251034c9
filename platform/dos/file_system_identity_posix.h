#pragma once
// Shared by the POSIX backends of the file services (the duplicate proof, the drive map): reads
// the identities of file systems (file_system_identity.h) from the system.
#include <cstdint>
#include <map>
#include <string>

#include "platform/dos/file_system_identity.h"

// Where the UUID of a block file system comes from.
enum class UuidSource {
  // Its superblock, read through the device (libblkid, as `blkid -p` reads it) when this user may
  // read the device, else the udev database (/run/udev/data/bMAJ:MIN, ID_FS_UUID).
  DeviceThenUdev,
  // The udev database only, which opens no device (a CD drive is not woken up).
  UdevOnly,
};

// Reads the identities of the file systems that hold open files. What it learns of a device
// number is kept for as long as the reader lives, so one reader serves one task (one list of
// duplicates, one start-up) during which the mounts are taken as they are.
class FileSystemIdentityReader {
 public:
  explicit FileSystemIdentityReader(UuidSource source) : source_(source) {}

  // Looks at the open file `descriptor`: its inode, its mount and the identities of its file
  // system. Returns false (errno set) when the descriptor cannot be looked at; facts that cannot
  // be read (a UUID, the storage, the mount) are left empty, which the proof takes as unknown.
  bool identify(int descriptor, FileIdentity* out);

 private:
  // What a device number's file system is, read from the system once.
  FileSystemIdentity learn(uint64_t device, uint32_t magic, uint64_t fsid);

  UuidSource source_;
  std::map<uint64_t, FileSystemIdentity> byDevice_;
};

// The identities of the file system that holds the existing folder `unixFolder`, with the UUID
// from the udev database only; false (errno set) when the folder cannot be opened or looked at.
bool identifyFolderFileSystem(const std::string& unixFolder, FileSystemIdentity* out);
