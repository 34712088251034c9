#include "platform/dos/file_system_identity_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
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
  const std::string base = a.storage ? a.storage->base : std::string();
  EXPECT_EQ(0u, base.rfind("file:" + std::to_string(image.st_ino) + "@", 0)) << base;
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

// A loop device is followed by what it says it reads, not by the path it was given: the image
// read through an overlay or a FUSE mirror of its folder has storage that cannot be told (the
// identities there are the layer's), even after the image's UUID changed under the mount; and
// read through a hard link that is gone, where a planted file now has the name the kernel
// gives, it is the same image file as the image mounted directly.
TEST(FileSystemIdentityReader, TakesStorageFromTheLoopDeviceNotItsPath) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status()) << installation.status().message();
  const std::string root = installation.home();
  for (const char* folder : {"/contents", "/lo", "/up", "/wk", "/mg", "/mirror", "/direct",
                             "/overlaid", "/mirrored", "/linked"}) {
    ASSERT_EQ(0, ::mkdir((root + folder).c_str(), 0755));
  }
  ASSERT_TRUE(writeUnixFile(root + "/contents/x.wav", "a sound"));
  const std::string imagePath = root + "/lo/img";
  LoopImage image(imagePath, "ext4", 8, root + "/contents");
  if (!image.status()) GTEST_SKIP() << image.status().message();
  const Status mounted = image.mount(root + "/direct", false, "");
  if (!mounted) GTEST_SKIP() << "loop devices cannot be mounted here: " << mounted.message();
  OverlayMount overlay(root + "/lo", root + "/up", root + "/wk", root + "/mg");
  FuseMirror mirror(root + "/lo", root + "/mirror");
  ASSERT_EQ(0, ::link(imagePath.c_str(), (root + "/lo/img2").c_str()));
  ASSERT_TRUE(image.mountThrough(root + "/lo/img2", root + "/linked", true, "noload"));
  ASSERT_EQ(0, ::unlink((root + "/lo/img2").c_str()));
  ASSERT_TRUE(writeUnixFile(root + "/lo/img2 (deleted)", ""));

  FileSystemIdentityReader reader(UuidSource::DeviceThenUdev);
  const FileIdentity direct = identityOf(&reader, root + "/direct/x.wav");
  ASSERT_TRUE(direct.fileSystem.storage) << "the image mounted directly";
  const FileIdentity linked = identityOf(&reader, root + "/linked/x.wav");
  ASSERT_TRUE(linked.fileSystem.storage) << "through the removed hard link";
  EXPECT_EQ(direct.fileSystem.storage->base, linked.fileSystem.storage->base);
  EXPECT_TRUE(extentsOverlap(*direct.fileSystem.storage, *linked.fileSystem.storage));
  EXPECT_TRUE(oneFileSystem(direct.fileSystem, linked.fileSystem));

  struct Case {
    const char* name;
    const Status& made;
    std::string otherName;
    std::string target;
  };
  const Case cases[] = {
      {"through an overlay of its folder", overlay.status(), root + "/mg/img", root + "/overlaid"},
      {"through a FUSE mirror of its folder", mirror.status(), root + "/mirror/img",
       root + "/mirrored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.made) {
      std::cout << "[ SKIPPED  ] " << c.name << " (" << c.made.message() << ")\n";
      continue;
    }
    ASSERT_TRUE(image.mountThrough(c.otherName, c.target, true, "noload"));
    FileSystemIdentityReader fresh(UuidSource::DeviceThenUdev);
    const FileIdentity through = identityOf(&fresh, c.target + "/x.wav");
    EXPECT_FALSE(through.fileSystem.storage) << through.fileSystem.storage->base;
    EXPECT_NE(TwoFilesProof::Proven, proveTwoFiles(direct, through));
  }
}

}  // namespace
