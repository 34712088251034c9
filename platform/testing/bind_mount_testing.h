#pragma once
// For tests of every layer: mounts made for a test and taken down again when the object goes: a
// bind mount of one folder onto another, a small file system that can be filled up, an overlay,
// a file system image on loop devices, and a FUSE mirror. Mounting needs root (CAP_SYS_ADMIN); a
// test skips when status() is AccessDenied (or Unsupported: a tool or file system type this
// machine lacks), saying the status' message.
//
// Where the process can have a mount namespace of its own, the first mount moves it into one with
// private propagation, so that no mount reaches the rest of the system and none outlives the test
// process even when a test crashes; otherwise the mounts are made in the system's namespace and
// only the destructors take them down. Loop devices are attached with auto-clear, so they are
// freed as soon as their mount goes.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/status.h"

// True once this process runs in a mount namespace of its own (after the first mount here, or
// after a call of this function, which tries to enter one). Tests that mount over system folders
// (/usr, /opt) may do so only then.
bool mountsArePrivate();

class BindMount {
 public:
  // Mounts the existing folder `source` onto the existing folder `target` (Unix paths).
  BindMount(const std::string& source, const std::string& target);
  // Unmounts, detaching the mount even while something still uses it.
  ~BindMount();
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  // Ok when the folder is mounted; AccessDenied when this process may not mount.
  const Status& status() const { return status_; }

 private:
  std::string target_;
  bool mounted_ = false;
  Status status_;
};

// A tmpfs of `bytes` bytes mounted onto the existing folder `target`, which it hides while it is
// mounted: a device that a test can fill to the last byte.
class SmallDeviceMount {
 public:
  SmallDeviceMount(const std::string& target, size_t bytes);
  ~SmallDeviceMount();
  SmallDeviceMount(const SmallDeviceMount&) = delete;
  SmallDeviceMount& operator=(const SmallDeviceMount&) = delete;

  const Status& status() const { return status_; }

 private:
  std::string target_;
  bool mounted_ = false;
  Status status_;
};

// An overlay of the existing folders `lower` and `upper` (with the empty folder `work` beside
// `upper`, on the same file system) mounted onto the existing folder `merged`.
class OverlayMount {
 public:
  OverlayMount(const std::string& lower, const std::string& upper, const std::string& work,
               const std::string& merged);
  ~OverlayMount();
  OverlayMount(const OverlayMount&) = delete;
  OverlayMount& operator=(const OverlayMount&) = delete;

  const Status& status() const { return status_; }

 private:
  std::string merged_;
  bool mounted_ = false;
  Status status_;
};

// A file system image of `megabytes` made in the file `imagePath` by `mkfs.TYPE` (for "ext4",
// "btrfs", ...), holding a copy of the folder `contents` when one is given, and mounts of it,
// each through a loop device of its own: one image attached twice is one file system under two
// device numbers. Unsupported when the mkfs tool is missing or fails.
class LoopImage {
 public:
  LoopImage(const std::string& imagePath, const std::string& type, int megabytes,
            const std::string& contents = "");
  // Unmounts every mount, the last first; the loop devices go with them.
  ~LoopImage();
  LoopImage(const LoopImage&) = delete;
  LoopImage& operator=(const LoopImage&) = delete;

  const Status& status() const { return status_; }
  // Attaches the image to a free loop device (read-only when `readOnly`) and mounts it onto the
  // existing folder `target` with the file system's `options` ("noload", "subvol=home"; may be
  // empty). Fails when the image was not made.
  Status mount(const std::string& target, bool readOnly, const std::string& options);
  // Attaches a loop device to the loop device of the first mount (a loop device on a loop
  // device) and mounts it read-only onto `target` with `options`.
  Status mountStacked(const std::string& target, const std::string& options);
  // As mount, but the loop device reads the image through `otherName`, another name of its file
  // (through an overlay or a FUSE mirror of its folder, or a hard link).
  Status mountThrough(const std::string& otherName, const std::string& target, bool readOnly,
                      const std::string& options);
  // Runs `command` (an argument vector, the program looked up in PATH) with its output thrown
  // away, for the tools that work on a mounted image ("btrfs subvolume create"); Unsupported
  // unless it exits with 0.
  static Status run(const std::vector<std::string>& command);

 private:
  // Attaches `backing` to a new loop device and mounts that.
  Status attachAndMount(const std::string& backing, const std::string& target, bool readOnly,
                        const std::string& options);

  std::string image_;
  std::string type_;
  std::vector<std::string> targets_;
  std::vector<std::string> devices_;
  Status status_;
};

// A FUSE mirror of the existing folder `source` shown at the existing folder `target` by bindfs.
// With a `subtype` the mount's type in the mount table is "fuse.SUBTYPE" ("fuse.sshfs"), as the
// network file system of that name shows itself; `options` are more options of bindfs
// ("--force-user=0"). Unsupported when bindfs is missing or fails.
class FuseMirror {
 public:
  FuseMirror(const std::string& source, const std::string& target, const std::string& subtype = "",
             const std::vector<std::string>& options = {});
  // Unmounts with fusermount (lazily, even while something still uses it).
  ~FuseMirror();
  FuseMirror(const FuseMirror&) = delete;
  FuseMirror& operator=(const FuseMirror&) = delete;

  const Status& status() const { return status_; }

 private:
  std::string target_;
  bool mounted_ = false;
  Status status_;
};
