#include "platform/dos/file_system_identity_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/testing/bind_mount_testing.h"
#include "platform/testing/installation_testing.h"

namespace {

// The identities of the file at `path`, read while it is open; the test fails when it cannot.
FileIdentity identityOf(FileSystemIdentityReader* reader, const std::string& path) {
  FileIdentity id;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_LE(0, fd) << path;
  if (fd < 0) return id;
  EXPECT_TRUE(reader->identify(fd, &id)) << path;
  ::close(fd);
  return id;
}

// One ext4 image on two loop devices, on a loop device stacked on the first one, and another
// image: the reader follows each loop device to its image file (the same bytes for the mounts of
// one image), reads the UUID from the device and the file system id, so that the proof tells one
// file system mounted twice from two.
TEST(FileSystemIdentityReader, FollowsLoopDevicesToTheirImages) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status()) << installation.status().message();
  const std::string root = installation.home();
  for (const char* folder : {"/contents", "/m1", "/m2", "/m3", "/m4"}) {
    ASSERT_EQ(0, ::mkdir((root + folder).c_str(), 0755));
  }
  ASSERT_TRUE(writeUnixFile(root + "/contents/x.wav", "a sound"));
  LoopImage one(root + "/one.img", "ext4", 8, root + "/contents");
  LoopImage other(root + "/other.img", "ext4", 8, root + "/contents");
  if (!one.status()) GTEST_SKIP() << one.status().message();
  const Status mounted = one.mount(root + "/m1", false, "");
  if (!mounted) GTEST_SKIP() << "loop devices cannot be mounted here: " << mounted.message();
  ASSERT_TRUE(one.mount(root + "/m2", true, "noload"));
  ASSERT_TRUE(other.mount(root + "/m3", false, ""));
  ASSERT_TRUE(one.mountStacked(root + "/m4", "noload")) << "a loop device on the loop device";

  FileSystemIdentityReader reader(UuidSource::DeviceThenUdev);
  const FileIdentity fileA = identityOf(&reader, root + "/m1/x.wav");
  const FileIdentity fileB = identityOf(&reader, root + "/m2/x.wav");
  const FileIdentity fileC = identityOf(&reader, root + "/m3/x.wav");
  const FileIdentity fileD = identityOf(&reader, root + "/m4/x.wav");
  const FileSystemIdentity& a = fileA.fileSystem;
  const FileSystemIdentity& b = fileB.fileSystem;
  const FileSystemIdentity& c = fileC.fileSystem;
  const FileSystemIdentity& d = fileD.fileSystem;
  struct stat image;
  ASSERT_EQ(0, ::stat((root + "/one.img").c_str(), &image));
  const std::string base =
      "file " + std::to_string(image.st_dev) + ":" + std::to_string(image.st_ino);
  for (const FileSystemIdentity* id : {&a, &b, &c, &d}) {
    EXPECT_EQ(FileSystemClass::LocalBlock, id->kind);
    ASSERT_TRUE(id->storage);
    EXPECT_EQ(0u, id->storage->begin);
    EXPECT_EQ(uint64_t{8} << 20, id->storage->end);
  }
  EXPECT_NE(a.device, b.device);
  EXPECT_NE(fileA.mountId, fileB.mountId);
  EXPECT_EQ(base, a.storage->base);
  EXPECT_EQ(base, b.storage->base);
  EXPECT_EQ(base, d.storage->base) << "followed through the first loop device";
  EXPECT_NE(base, c.storage->base);
  if (a.uuid.empty()) GTEST_SKIP() << "the loop device's UUID cannot be read here";
  EXPECT_EQ(a.uuid, b.uuid);
  EXPECT_NE(a.uuid, c.uuid);
  EXPECT_EQ(a.fsid, b.fsid) << "ext4 makes its file system id from the UUID";
  EXPECT_TRUE(oneFileSystem(a, b));
  EXPECT_FALSE(oneFileSystem(a, c));
  EXPECT_EQ(TwoFilesProof::MountedTwice, proveTwoFiles(fileA, fileB));
  EXPECT_EQ(TwoFilesProof::Proven, proveTwoFiles(fileA, fileC));
}

}  // namespace
