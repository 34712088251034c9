#include "platform/testing/bind_mount_testing.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos/file_system_posix.h"

extern char** environ;

namespace {

// Moves the process into a mount namespace of its own, once. A process with more than one
// thread, or without the right to, stays where it is; the mount is then only as safe as the
// destructor that takes it down.
bool enterPrivateMountNamespace() {
  static const bool entered = [] {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Without this, mounts made here would still reach the namespace the process came from.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return entered;
}

// Runs `argv` (looked up in PATH) with its output thrown away; its exit status, or -1 when it
// could not be started or ended by a signal.
int runQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string commandText(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
  return text;
}

// Attaches `image` to a free loop device that clears itself when its last user goes; the open
// loop device (the caller closes it once the device is in use), or -1 with errno set.
int attachLoopDevice(const std::string& image, bool readOnly, std::string* device) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) return -1;
  const int file = ::open(image.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (file < 0) {
    const int saved = errno;
    ::close(control);
    errno = saved;
    return -1;
  }
  int loop = -1;
  int error = EBUSY;
  for (int attempt = 0; attempt < 20 && loop < 0; ++attempt) {
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      error = errno;
      break;
    }
    *device = "/dev/loop" + std::to_string(number);
    const int candidate = ::open(device->c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (candidate < 0) {
      error = errno;
      break;
    }
    struct loop_config config;
    std::memset(&config, 0, sizeof config);
    config.fd = static_cast<uint32_t>(file);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR | (readOnly ? LO_FLAGS_READ_ONLY : 0);
    if (::ioctl(candidate, LOOP_CONFIGURE, &config) == 0) {
      loop = candidate;
    } else {
      error = errno;
      ::close(candidate);
      if (error != EBUSY) break;  // Another process took it first: try the next free one.
    }
  }
  ::close(file);
  ::close(control);
  if (loop < 0) errno = error;
  return loop;
}

}  // namespace

bool mountsArePrivate() { return enterPrivateMountNamespace(); }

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

OverlayMount::OverlayMount(const std::string& lower, const std::string& upper,
                           const std::string& work, const std::string& merged)
    : merged_(merged) {
  enterPrivateMountNamespace();
  const std::string options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
  if (::mount("vorn-overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0) {
    status_ = posixError("overlay mount onto " + merged, errno, FileOperation::ChangeTree);
    if (errno == ENODEV) status_ = Status::unsupported("no overlay file system here");
    return;
  }
  mounted_ = true;
  forgetAllDirectoryListings();
}

OverlayMount::~OverlayMount() {
  if (!mounted_) return;
  ::umount2(merged_.c_str(), MNT_DETACH);
  forgetAllDirectoryListings();
}

LoopImage::LoopImage(const std::string& imagePath, const std::string& type, int megabytes,
                     const std::string& contents)
    : image_(imagePath), type_(type) {
  enterPrivateMountNamespace();
  const int fd = ::open(imagePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, off_t{megabytes} << 20) != 0) {
    status_ = posixError("image " + imagePath, errno, FileOperation::CreateFile);
    if (fd >= 0) ::close(fd);
    return;
  }
  ::close(fd);
  std::vector<std::string> mkfs = {"mkfs." + type};
  if (type.rfind("ext", 0) == 0) {
    mkfs.insert(mkfs.end(), {"-q", "-F"});
    if (!contents.empty()) mkfs.insert(mkfs.end(), {"-d", contents});
  }
  if (type == "btrfs") {
    mkfs.push_back("-q");
    if (!contents.empty()) mkfs.insert(mkfs.end(), {"--rootdir", contents});
  }
  mkfs.push_back(imagePath);
  if (runQuietly(mkfs) != 0) {
    status_ = Status::unsupported("cannot run " + commandText(mkfs));
  }
}

LoopImage::~LoopImage() {
  for (auto t = targets_.rbegin(); t != targets_.rend(); ++t) ::umount2(t->c_str(), MNT_DETACH);
  if (!targets_.empty()) forgetAllDirectoryListings();
}

Status LoopImage::mount(const std::string& target, bool readOnly, const std::string& options) {
  if (!status_) return status_;
  return attachAndMount(image_, target, readOnly, options);
}

Status LoopImage::mountStacked(const std::string& target, const std::string& options) {
  if (!status_) return status_;
  if (devices_.empty()) return Status::invalidArgument("the image is not mounted yet");
  return attachAndMount(devices_.front(), target, true, options);
}

Status LoopImage::mountThrough(const std::string& otherName, const std::string& target,
                               bool readOnly, const std::string& options) {
  if (!status_) return status_;
  return attachAndMount(otherName, target, readOnly, options);
}

Status LoopImage::attachAndMount(const std::string& backing, const std::string& target,
                                 bool readOnly, const std::string& options) {
  std::string device;
  const int loop = attachLoopDevice(backing, readOnly, &device);
  if (loop < 0) {
    return posixError("loop device for " + backing, errno, FileOperation::ChangeTree);
  }
  const unsigned long flags = readOnly ? MS_RDONLY : 0;
  const int mounted = ::mount(device.c_str(), target.c_str(), type_.c_str(), flags,
                              options.empty() ? nullptr : options.c_str());
  const int error = errno;
  ::close(loop);  // The mount holds the device now; without one it clears itself.
  if (mounted != 0) {
    return posixError(type_ + " mount of " + device + " onto " + target, error,
                      FileOperation::ChangeTree);
  }
  targets_.push_back(target);
  devices_.push_back(device);
  forgetAllDirectoryListings();
  return Status::ok();
}

Status LoopImage::run(const std::vector<std::string>& command) {
  if (runQuietly(command) == 0) return Status::ok();
  return Status::unsupported("cannot run " + commandText(command));
}

FuseMirror::FuseMirror(const std::string& source, const std::string& target,
                       const std::string& subtype, const std::vector<std::string>& options)
    : target_(target) {
  enterPrivateMountNamespace();
  std::vector<std::string> command = {"bindfs"};
  if (!subtype.empty()) command.insert(command.end(), {"-o", "subtype=" + subtype});
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {source, target});
  if (runQuietly(command) != 0) {
    status_ = Status::unsupported("cannot run " + commandText(command));
    return;
  }
  mounted_ = true;
  forgetAllDirectoryListings();
}

FuseMirror::~FuseMirror() {
  if (!mounted_) return;
  if (runQuietly({"fusermount", "-u", "-z", target_}) != 0) {
    ::umount2(target_.c_str(), MNT_DETACH);
  }
  forgetAllDirectoryListings();
}
