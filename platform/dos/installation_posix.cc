// The prefix folder and drive C:'s Windows and program directories.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/dos/drive_map.h"
#include "platform/dos/file_system_posix.h"
#include "platform/dos/installation.h"
#include "platform/dos/text_file.h"

namespace {

struct InstallationState {
  std::string prefix;
  std::string moduleOverride;
  std::function<std::string()> mciProbe;
};

InstallationState& state() {
  static InstallationState s;
  return s;
}

constexpr const char* DefaultModulePath = "C:\\VORN\\VORN.EXE";

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/";
}

std::string prefixFolder(const std::string& home) {
  const char* prefix = std::getenv("VORN_PREFIX");
  if (prefix != nullptr && prefix[0] != '\0') return prefix;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/vorn";
  return home + "/.local/share/vorn";
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and its missing parents with `mode`.
Status makeFolders(const std::string& path, mode_t mode) {
  if (path.empty() || isDirectory(path)) return Status::ok();
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    Status s = makeFolders(path.substr(0, slash), mode);
    if (!s) return s;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return posixError(path, errno, FileOperation::ChangeTree);
  }
  return Status::ok();
}

// The user's desktop folder: XDG_DESKTOP_DIR from user-dirs.dirs, else ~/Desktop.
std::string desktopFolder(const std::string& home) {
  std::string config;
  const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
  config =
      (xdgConfig != nullptr && xdgConfig[0] == '/') ? std::string(xdgConfig) : home + "/.config";
  std::string text;
  // A missing or unreadable user-dirs.dirs leaves the text empty: ~/Desktop is then the folder.
  static_cast<void>(readTextFile(config + "/user-dirs.dirs", ConfigurationFileLimit, &text));
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DESKTOP_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return home + "/Desktop";
}

Status writeNewFile(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return Status::ok();
    return posixError(path, errno, FileOperation::CreateFile);
  }
  ssize_t written = ::write(fd, text.data(), text.size());
  int err = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(text.size())) {
    ::unlink(path.c_str());
    return posixError(path, written < 0 ? err : ENOSPC, FileOperation::WriteFile);
  }
  return Status::ok();
}

// Makes `desktop` (drive_c/WINDOWS/DESKTOP) a symbolic link to the user's desktop folder `real`
// when that exists, else a plain folder. A plain folder made at an earlier start, before the
// desktop folder existed, is replaced by the link once it does, but only while it is empty:
// rmdir removes nothing else, so files copied there stay where they are.
Status linkDesktop(const std::string& desktop, const std::string& real) {
  struct stat own;
  struct stat target;
  const bool realExists = ::stat(real.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  if (::lstat(desktop.c_str(), &own) == 0) {
    // A link, a folder holding something, or the desktop folder itself (a desktop named
    // inside the prefix) stays as it is.
    if (!realExists || !S_ISDIR(own.st_mode) ||
        (own.st_dev == target.st_dev && own.st_ino == target.st_ino) ||
        ::rmdir(desktop.c_str()) != 0) {
      return Status::ok();
    }
  }
  if (realExists && ::symlink(real.c_str(), desktop.c_str()) == 0) return Status::ok();
  if (::mkdir(desktop.c_str(), 0755) != 0 && errno != EEXIST) {
    return posixError(desktop, errno, FileOperation::ChangeTree);
  }
  return Status::ok();
}

}  // namespace

Status initInstallation() {
  const std::string home = homeFolder();
  const std::string prefix = prefixFolder(home);
  state().prefix = prefix;
  bool created = !isDirectory(prefix);
  Status s = makeFolders(prefix, 0700);
  if (!s) return s;
  if (created) ::chmod(prefix.c_str(), 0700);

  const std::string driveC = prefix + "/drive_c";
  const std::string windows = driveC + "/WINDOWS";
  for (const std::string& folder : {driveC, windows, driveC + "/VORN"}) {
    s = makeFolders(folder, 0755);
    if (!s) return s;
  }
  s = linkDesktop(windows + "/DESKTOP", desktopFolder(home));
  if (!s) return s;
  struct stat st;
  const std::string systemIni = windows + "/SYSTEM.INI";
  if (::lstat(systemIni.c_str(), &st) != 0) {
    std::string text = "[mci]\r\n";
    if (state().mciProbe) text += state().mciProbe();
    s = writeNewFile(systemIni, text);
    if (!s) return s;
  }

  s = loadDriveMap(prefix, driveC, home);
  if (!s) return s;
  std::string module = getModuleFileName();
  size_t slash = module.rfind('\\');
  resetFileServices(slash == std::string::npos || slash < 2 ? "C:\\VORN" : module.substr(0, slash));
  return Status::ok();
}

std::string installationPrefix() { return state().prefix; }

std::string getModuleFileName() {
  return state().moduleOverride.empty() ? DefaultModulePath : state().moduleOverride;
}

void setModuleFileNameForTesting(const std::string& dosPath) { state().moduleOverride = dosPath; }

std::string getWindowsDirectory() { return "C:\\WINDOWS"; }

void setSystemIniMciProbe(std::function<std::string()> probe) {
  state().mciProbe = std::move(probe);
}
