/*
 * Checks the rules that decide whether two files are two copies, and whether two file systems are
 * one, on identities built by hand, so no mount or device is needed. Two builders make the
 * identities: one leaves UUID and storage empty, the other adds them on top of the first. Each
 * test walks a table of named rows, builds the pair a row describes and compares the verdict with
 * the expected one. Rows mostly differ from a neighbour in one or two facts, so a failing name
 * points to the rule that moved.
 */
#include "platform/dos/file_system_identity.h"

#include <gtest/gtest.h>

namespace {

// These are the numbers statfs gives in f_type on Linux. They go through classOfFileSystemType
// below, so a wrong digit would put a row in another class and test another rule.
constexpr uint32_t Ext4 = 0xEF53;
constexpr uint32_t Xfs = 0x58465342;
constexpr uint32_t Btrfs = 0x9123683E;
constexpr uint32_t Tmpfs = 0x01021994;
constexpr uint32_t OverlayFs = 0x794C7630;
constexpr uint32_t Fuse = 0x65735546;
constexpr uint32_t Nfs = 0x6969;
constexpr uint32_t Squashfs = 0x73717368;

// Marks an fsid that was not given. Zero cannot serve, because a zero fsid is itself a case to
// test.
constexpr uint64_t FsidOfDevice = ~uint64_t{0};

// A file system whose fsid, unless given, is made from its device number as xfs and vfat do.
FileSystemIdentity system(uint32_t magic, uint64_t device, uint64_t fsid = FsidOfDevice) {
  FileSystemIdentity id;
  // The class comes from the real classification, so a change there also shows up in these tables.
  id.kind = classOfFileSystemType(magic);
  id.typeMagic = magic;
  id.device = device;
  // Device 1792 gets 1792001 and device 1793 gets 1793001: different devices never share an fsid
  // by accident, and the added 1 keeps it from being zero.
  id.fsid = fsid == FsidOfDevice ? device * 1000 + 1 : fsid;
  return id;
}

// A block file system with everything known.
FileSystemIdentity block(uint32_t magic, uint64_t device, std::string uuid, StorageExtent storage,
                         uint64_t fsid = FsidOfDevice) {
  FileSystemIdentity id = system(magic, device, fsid);
  id.uuid = std::move(uuid);
  id.storage = std::move(storage);
  return id;
}

TEST(FileSystemIdentity, TheProofOfTwoFiles) {
  // Both disks use the same range, 1 MiB to 100 MiB, so only the base text keeps their storage
  // apart.
  const StorageExtent diskA{"disk:8:0", 1 << 20, 100 << 20};
  const StorageExtent diskB{"disk:8:16", 1 << 20, 100 << 20};
  const StorageExtent imageWhole{"file:77@[disk:8:0:0-100]", 0, 8 << 20};
  const StorageExtent imageFirstHalf{"file:77@[disk:8:0:0-100]", 0, 4 << 20};
  // Starts at 4 MiB, exactly where the first half ends. The end of an extent is exclusive, so the
  // halves touch without overlapping and their row expects Proven.
  const StorageExtent imageSecondHalf{"file:77@[disk:8:0:0-100]", 4 << 20, 8 << 20};
  // Device numbers are major * 256 + minor here: 2049 is 8:1, 2065 is 8:17, and 1792 and 1793 are
  // the loop devices 7:0 and 7:1.
  const FileSystemIdentity sda1 = block(Ext4, 2049, "u-a", diskA);
  const FileSystemIdentity sdb1 = block(Ext4, 2065, "u-b", diskB);
  // A copy of sdb1 that lacks one fact. Its storage and fsid still differ from those of sda1, yet
  // the pair must stay unproven.
  FileSystemIdentity noUuid = sdb1;
  noUuid.uuid.clear();
  FileSystemIdentity noStorage = sdb1;
  noStorage.storage.reset();
  // A btrfs: a device number for each subvolume, which names no block device.
  const FileSystemIdentity btrfsHome = system(Btrfs, 45, 0x1234);
  // The fsids differ and neither side has a UUID or storage, so the mount is what separates the
  // three rows for this pair.
  const FileSystemIdentity btrfsRoot = system(Btrfs, 46, 0x5678);

  struct Case {
    const char* name;
    FileSystemIdentity a;
    uint64_t inodeA;
    FileSystemIdentity b;
    uint64_t inodeB;
    TwoFilesProof want;
    // Rows that leave the mounts out get two different ones. Zero is what the reader stores for an
    // unknown mount, so two zeros must not count as one shared mount.
    uint64_t mountA = 30;  // The mounts that hold the files.
    uint64_t mountB = 31;
  };
  // In the xfs image row the fsids (1792001 and 1793001) and the UUIDs differ, so the shared
  // extent alone must give MountedTwice. In the row with one UUID behind two devices, the UUID
  // alone must.
  const Case cases[] = {
      {"one ext4, two inodes", sda1, 12, sda1, 13, TwoFilesProof::Proven},
      {"one ext4, one inode (a hard link, a bind mount)", sda1, 12, sda1, 12,
       TwoFilesProof::SameFile},
      {"one tmpfs, two inodes", system(Tmpfs, 40), 5, system(Tmpfs, 40), 6, TwoFilesProof::Proven},
      {"two tmpfs mounts", system(Tmpfs, 40), 5, system(Tmpfs, 41), 5, TwoFilesProof::Proven},
      {"a tmpfs and a disk whose UUID is unknown", system(Tmpfs, 40), 5, noUuid, 5,
       TwoFilesProof::Proven},
      {"two disks", sda1, 12, sdb1, 12, TwoFilesProof::Proven},
      {"overlay merged against its lower layer", system(OverlayFs, 50), 12, sda1, 12,
       TwoFilesProof::Overlay},
      {"within one overlay", system(OverlayFs, 50), 12, system(OverlayFs, 50), 13,
       TwoFilesProof::Overlay},
      {"a FUSE mirror of the disk", sda1, 12, system(Fuse, 51), 12, TwoFilesProof::NetworkOrFuse},
      {"within one FUSE mount", system(Fuse, 51), 1, system(Fuse, 51), 2,
       TwoFilesProof::NetworkOrFuse},
      {"an NFS mount", system(Nfs, 52), 1, sda1, 2, TwoFilesProof::NetworkOrFuse},
      {"overlay wins over FUSE", system(Fuse, 51), 1, system(OverlayFs, 50), 2,
       TwoFilesProof::Overlay},
      {"an unknown type, even within one device", system(Squashfs, 53), 1, system(Squashfs, 53), 2,
       TwoFilesProof::UnknownType},
      {"one ext4 image on two loop devices (one fsid)", block(Ext4, 1792, "u-i", imageWhole, 77),
       12, block(Ext4, 1793, "u-i", imageWhole, 77), 12, TwoFilesProof::MountedTwice},
      {"one xfs image on two loop devices (fsids from the device numbers)",
       block(Xfs, 1792, "u-x", imageWhole), 12, block(Xfs, 1793, "u-x2", imageWhole), 12,
       TwoFilesProof::MountedTwice},
      {"one file system behind two devices (one UUID)", block(Xfs, 2049, "u-x", diskA), 12,
       block(Xfs, 2065, "u-x", diskB), 12, TwoFilesProof::MountedTwice},
      {"two partitions of one image", block(Ext4, 1792, "u-1", imageFirstHalf), 12,
       block(Ext4, 1793, "u-2", imageSecondHalf), 12, TwoFilesProof::Proven},
      {"UUID unknown", sda1, 12, noUuid, 12, TwoFilesProof::IdentityUnknown},
      {"storage unknown", noStorage, 12, sda1, 12, TwoFilesProof::IdentityUnknown},
      {"two btrfs subvolumes within one mount", btrfsHome, 256, btrfsRoot, 256,
       TwoFilesProof::Proven, 30, 30},
      {"two btrfs subvolumes, each mounted", btrfsHome, 256, btrfsRoot, 256,
       TwoFilesProof::IdentityUnknown},
      {"two btrfs subvolumes, the mounts unknown", btrfsHome, 256, btrfsRoot, 256,
       TwoFilesProof::IdentityUnknown, 0, 0},
      {"one mount proves nothing for an overlay", system(OverlayFs, 50), 12, system(OverlayFs, 51),
       12, TwoFilesProof::Overlay, 30, 30},
      {"btrfs against a disk", btrfsHome, 256, sda1, 256, TwoFilesProof::IdentityUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fields are filled by position, and swapping inode and mount would still compile.
    const FileIdentity a{c.a, c.inodeA, c.mountA};
    const FileIdentity b{c.b, c.inodeB, c.mountB};
    EXPECT_EQ(c.want, proveTwoFiles(a, b));
    // The verdict may not depend on which file comes first, so each row also runs swapped.
    EXPECT_EQ(c.want, proveTwoFiles(b, a)) << "the other way round";
  }
}

// A copy in memory is gone at the next start: it never stands for a duplicate on another file
// system, whichever way round the pair lies.
TEST(FileSystemIdentity, AKeptCopyInMemoryProvesNothingElsewhere) {
  const FileSystemIdentity disk = block(Ext4, 2049, "u-a", {"disk:8:0", 1 << 20, 100 << 20});
  const FileSystemIdentity tmpfs = system(Tmpfs, 40);
  struct Case {
    const char* name;
    FileSystemIdentity kept;
    uint64_t keptInode;
    FileSystemIdentity duplicate;
    TwoFilesProof want;
  };
  // The first two rows are the same pair with the roles exchanged, and their results differ. Two
  // separate tmpfs mounts, Proven in the table above, give KeptInMemory here.
  const Case cases[] = {
      {"kept in memory, the duplicate on a disk", tmpfs, 5, disk, TwoFilesProof::KeptInMemory},
      {"kept on a disk, the duplicate in memory", disk, 5, tmpfs, TwoFilesProof::Proven},
      {"both within one tmpfs", tmpfs, 5, tmpfs, TwoFilesProof::Proven},
      {"kept in one tmpfs, the duplicate in another", tmpfs, 5, system(Tmpfs, 41),
       TwoFilesProof::KeptInMemory},
      {"one file in memory", tmpfs, 6, tmpfs, TwoFilesProof::SameFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileIdentity kept{c.kept, c.keptInode, 30};
    // The duplicate has inode 6 in every row, so a kept inode of 5 means another file and 6 within
    // the same tmpfs means the same file.
    const FileIdentity duplicate{c.duplicate, 6, 31};
    EXPECT_EQ(c.want, proveSecondCopy(kept, duplicate));
  }
}

TEST(FileSystemIdentity, OneFileSystemForTheDriveMap) {
  const StorageExtent image{"file:77@[disk:8:0:0-100]", 0, 8 << 20};
  struct Case {
    const char* name;
    FileSystemIdentity a;
    FileSystemIdentity b;
    bool one;
  };
  // The positive rows after the first have different devices and agree in one fact: fsid 99, UUID
  // or image extent. The last row shares fsid 99 too, but the types differ, so the fsid must not
  // count.
  const Case cases[] = {
      {"one device", system(Ext4, 2049), system(Ext4, 2049), true},
      {"one fsid", system(Ext4, 1792, 99), system(Ext4, 1793, 99), true},
      {"one UUID", block(Xfs, 1792, "u", {"disk:8:0", 0, 1}),
       block(Xfs, 1793, "u", {"disk:8:16", 0, 1}), true},
      {"one image", block(Xfs, 1792, "u1", image), block(Xfs, 1793, "u2", image), true},
      {"two disks", block(Ext4, 2049, "u1", {"disk:8:0", 0, 1}),
       block(Ext4, 2065, "u2", {"disk:8:16", 0, 1}), false},
      {"a zero fsid proves nothing", system(Tmpfs, 40, 0), system(Tmpfs, 41, 0), false},
      {"another type", system(Ext4, 1792, 99), system(Xfs, 1793, 99), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.one, oneFileSystem(c.a, c.b));
  }
}

}  // namespace
