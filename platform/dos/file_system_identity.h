#pragma once
// What the system says about the file system that holds a file, and the rule that proves two
// names to be two different files from those facts alone. Deleting a duplicate is safe only when
// the kept file is another file; behaviour through the two paths (a rename, a comparison) cannot
// show that, since a caching layer (an overlay, a FUSE program, a second mount of one file system)
// keeps showing a file that is gone. So the proof rests on identities that the kernel gives, and
// on an allowlist: a file system type that is not known to give real identities proves nothing.
//
// killdbl.sh makes the same proof with stat, awk, blkid and the /sys files when it runs
// (database_commands/killdbl_script.cc writes it; keep the two in step).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How far the identities of a file system type can be trusted.
enum class FileSystemClass {
  // A file system on a block device whose inode numbers are real and stable within one device
  // number while the files are open: ext2/3/4, xfs, btrfs (a subvolume has a device number of its
  // own), f2fs, jfs, vfat, exfat, ntfs3, hfsplus, nilfs2.
  LocalBlock,
  // tmpfs and ramfs: each mount of its own is a store of its own, with nothing beneath it.
  Memory,
  // overlayfs and aufs: files of other file systems, shown through caches of their own.
  Overlay,
  // FUSE (bindfs, sshfs, ntfs-3g, ...), NFS, SMB, 9p, Ceph, AFS, Coda: identities that a program
  // or another machine makes up.
  NetworkOrFuse,
  // Every other type.
  Unknown,
};

// One known file system type: the number its driver reports (statfs f_type) and its class.
struct FileSystemType {
  uint32_t magic;
  FileSystemClass kind;
  const char* name;
};
// The known types; a type not listed is Unknown.
inline constexpr FileSystemType FileSystemTypes[] = {
    {0xEF53, FileSystemClass::LocalBlock, "ext2/ext3/ext4"},
    {0x58465342, FileSystemClass::LocalBlock, "xfs"},
    {0x9123683E, FileSystemClass::LocalBlock, "btrfs"},
    {0xF2F52010, FileSystemClass::LocalBlock, "f2fs"},
    {0x3153464A, FileSystemClass::LocalBlock, "jfs"},
    {0x4D44, FileSystemClass::LocalBlock, "vfat/msdos"},
    {0x2011BAB0, FileSystemClass::LocalBlock, "exfat"},
    {0x5346544E, FileSystemClass::LocalBlock, "ntfs3"},
    {0x482B, FileSystemClass::LocalBlock, "hfsplus"},
    {0x3434, FileSystemClass::LocalBlock, "nilfs2"},
    {0x01021994, FileSystemClass::Memory, "tmpfs"},
    {0x858458F6, FileSystemClass::Memory, "ramfs"},
    {0x794C7630, FileSystemClass::Overlay, "overlay"},
    {0x61756673, FileSystemClass::Overlay, "aufs"},
    {0x65735546, FileSystemClass::NetworkOrFuse, "fuse"},
    {0x6969, FileSystemClass::NetworkOrFuse, "nfs"},
    {0xFF534D42, FileSystemClass::NetworkOrFuse, "cifs"},
    {0xFE534D42, FileSystemClass::NetworkOrFuse, "smb2"},
    {0x517B, FileSystemClass::NetworkOrFuse, "smb"},
    {0x01021997, FileSystemClass::NetworkOrFuse, "9p"},
    {0x00C36400, FileSystemClass::NetworkOrFuse, "ceph"},
    {0x5346414F, FileSystemClass::NetworkOrFuse, "afs"},
    {0x6B414653, FileSystemClass::NetworkOrFuse, "kafs"},
    {0x73757245, FileSystemClass::NetworkOrFuse, "coda"},
    {0x564C, FileSystemClass::NetworkOrFuse, "ncp"},
};
FileSystemClass classOfFileSystemType(uint32_t magic);

// Where a block device's bytes lie, followed down through partitions and loop devices: the
// object that holds them and the byte range [begin, end) in it. The object is named in a text
// without blanks, from the identities that the kernel gives, never from a path:
//  - "disk:MAJ:MIN" for a disk that is no loop device;
//  - "file:INO@memory:MAJ:MIN" for the backing file of a loop device (the inode and device
//    number the loop device itself reports) on a memory file system, whose device number is
//    one store;
//  - "file:INO@[OBJECT:BEGIN-END]" for such a file on a block file system, whose own storage
//    (the same form, one level down) is in the brackets: one file system mounted twice names
//    one object for both.
// A loop device on a block device takes the storage of that device, shifted by its offset.
// Storage that cannot be followed this way is unknown: a loop device whose facts this user
// may not read (the device file is not readable), a backing file on any other file system
// (an overlay, FUSE, a network file system, a btrfs, whose device number names no block
// device) or on a device that no mount here shows.
struct StorageExtent {
  std::string base;
  uint64_t begin = 0;
  uint64_t end = 0;
};
// True when the two extents share a byte.
bool extentsOverlap(const StorageExtent& a, const StorageExtent& b);

// The identities of the file system that holds one file.
struct FileSystemIdentity {
  FileSystemClass kind = FileSystemClass::Unknown;
  uint32_t typeMagic = 0;
  // The device number of its files (st_dev) and the file system id (statfs f_fsid).
  uint64_t device = 0;
  uint64_t fsid = 0;
  // LocalBlock whose device number is a block device's (in /sys/dev/block) only, else empty:
  // its UUID as the device's superblock says it, empty when it cannot be read; and where its
  // bytes lie, nothing when that cannot be followed. A btrfs gives its files a device number of
  // their subvolume's, which names no block device, so neither is known for it.
  std::string uuid;
  std::optional<StorageExtent> storage;
};

// One open file as the system identifies it.
struct FileIdentity {
  FileSystemIdentity fileSystem;
  uint64_t inode = 0;
  // The mount that holds it, as /proc/self/mountinfo numbers mounts (statx); 0 when the kernel
  // cannot tell (before Linux 5.8).
  uint64_t mountId = 0;
};

// The outcome of the proof that two names are two different files.
enum class TwoFilesProof {
  Proven,
  SameFile,         // The same device and inode: one file.
  Overlay,          // Either is on an overlay.
  NetworkOrFuse,    // Either is on a network or FUSE file system.
  UnknownType,      // Either is on a type not known to give real identities.
  MountedTwice,     // Two device numbers, but one file system (or one disk image) behind them.
  IdentityUnknown,  // Two block file systems whose UUID or storage cannot be read.
  // Two files, but the kept one lies in memory (tmpfs, ramfs) and the duplicate on another
  // file system (proveSecondCopy only).
  KeptInMemory,
};
// Proves that the files `a` and `b` are two different files, as far as deleting one keeps the
// other. Both must have been looked at while open, so that neither inode number can be reused in
// between. Proven when:
//  - both lie on one device number of a LocalBlock or Memory file system, with different inodes;
//  - or on two device numbers, at least one of them a Memory file system (and neither of an
//    unsafe class);
//  - or on two device numbers within one mount of a LocalBlock file system (one superblock:
//    btrfs subvolumes, which never share a file);
//  - or on two LocalBlock file systems whose file system ids differ, whose UUIDs are both known
//    and differ, and whose storage is known on both sides and shares no byte.
// Everything else is refused with its reason, the unsafe classes first.
TwoFilesProof proveTwoFiles(const FileIdentity& a, const FileIdentity& b);
// Whether deleting `duplicate` leaves its bytes in `kept` for good: proveTwoFiles, except that a
// kept file in memory (tmpfs, ramfs) never stands for a duplicate on another file system
// (KeptInMemory), since the copy in memory is gone at the next start. Pairs within one memory
// file system are proven as proveTwoFiles proves them.
TwoFilesProof proveSecondCopy(const FileIdentity& kept, const FileIdentity& duplicate);

// True when `a` and `b` are provably one file system (for the drive map, which gives one letter
// per file system): the same type and the same device number, or the same non-zero file system
// id, or the same UUID, or storage that overlaps.
bool oneFileSystem(const FileSystemIdentity& a, const FileSystemIdentity& b);
