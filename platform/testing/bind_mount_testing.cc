#include "platform/testing/bind_mount_testing.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <string>

#include "platform/dos/file_system_posix.h"

namespace {

// Moves the process into a mount namespace of its own, once. A process with more than one
// thread, or without the right to, stays where it is; the mount is then only as safe as the
// destructor that takes it down.
void enterPrivateMountNamespace() {
  static const bool entered = [] {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Without this, mounts made here would still reach the namespace the process came from.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  (void)entered;
}

}  // namespace

BindMount::BindMount(const std::string& source, const std::string& target) : target_(target) {
  enterPrivateMountNamespace();
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    status_ =
        posixError("bind mount of " + source + " onto " + target, errno, FileOperation::ChangeTree);
    return;
  }
  mounted_ = true;
}

BindMount::~BindMount() {
  if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
}

SmallDeviceMount::SmallDeviceMount(const std::string& target, size_t bytes) : target_(target) {
  enterPrivateMountNamespace();
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("vorn-test", target.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    status_ = posixError("tmpfs mount onto " + target, errno, FileOperation::ChangeTree);
    return;
  }
  mounted_ = true;
  forgetAllDirectoryListings();
}

SmallDeviceMount::~SmallDeviceMount() {
  if (!mounted_) return;
  ::umount2(target_.c_str(), MNT_DETACH);
  forgetAllDirectoryListings();
}
