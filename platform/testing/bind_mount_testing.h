#pragma once
// For tests of every layer: mounts made for a test and taken down again when the object goes, a
// bind mount of one folder onto another and a small file system that can be filled up. Mounting
// needs root (CAP_SYS_ADMIN); a test skips when status() is AccessDenied.
#include <cstddef>
#include <string>

#include "platform/base/status.h"

class BindMount {
 public:
  // Mounts the existing folder `source` onto the existing folder `target` (Unix paths). Where the
  // process can have a mount namespace of its own, the first bind mount moves it into one with
  // private propagation, so that no mount outlives the test process even when a test crashes;
  // otherwise the mount is made in the system's namespace.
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
