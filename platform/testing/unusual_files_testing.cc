// Special files for the tests of the text-file readers.
#include "platform/testing/unusual_files_testing.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

constexpr std::array<SpecialFileCase, 6> Cases = {{
    {"FIFO", SpecialFile::Fifo, false},
    {"link to /dev/zero", SpecialFile::DeviceZero, false},
    {"folder", SpecialFile::Folder, false},
    {"socket", SpecialFile::Socket, false},
    {"200 MB file", SpecialFile::Huge, true},
    {"no line ends", SpecialFile::NoLineEnds, true},
}};

Status errnoStatus(const std::string& what) {
  return Status::ioError(what + ": " + std::strerror(errno));
}

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return errnoStatus("write");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Status::ok();
}

}  // namespace

std::span<const SpecialFileCase> specialFileCases() { return Cases; }

void removeSpecialFile(const std::string& unixPath) {
  std::error_code ignored;
  std::filesystem::remove_all(unixPath, ignored);
}

Status makeSpecialFile(SpecialFile kind, const std::string& unixPath) {
  removeSpecialFile(unixPath);
  switch (kind) {
    case SpecialFile::Fifo:
      if (::mkfifo(unixPath.c_str(), 0644) != 0) return errnoStatus("mkfifo " + unixPath);
      return Status::ok();
    case SpecialFile::DeviceZero:
      if (::symlink("/dev/zero", unixPath.c_str()) != 0) return errnoStatus("symlink " + unixPath);
      return Status::ok();
    case SpecialFile::Folder:
      if (::mkdir(unixPath.c_str(), 0755) != 0) return errnoStatus("mkdir " + unixPath);
      return Status::ok();
    case SpecialFile::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (unixPath.size() >= sizeof address.sun_path) {
        return Status::invalidArgument("path too long for a socket: " + unixPath);
      }
      std::memcpy(address.sun_path, unixPath.c_str(), unixPath.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return errnoStatus("socket");
      const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      Status s = bound == 0 ? Status::ok() : errnoStatus("bind " + unixPath);
      ::close(fd);  // The socket's name stays in the file system.
      return s;
    }
    case SpecialFile::Huge:
    case SpecialFile::NoLineEnds: {
      const int fd = ::open(unixPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return errnoStatus("create " + unixPath);
      Status s;
      if (kind == SpecialFile::Huge) {
        if (::ftruncate(fd, static_cast<off_t>(HugeSpecialFileSize)) != 0) {
          s = errnoStatus("ftruncate " + unixPath);
        }
      } else {
        const std::string piece = "[Drives] D=/ [mci] waveaudio=x Database=c:\\vorn\\a.vdb \r ";
        std::string text;
        while (text.size() < (size_t{2} << 20)) text += piece;
        s = writeAll(fd, text);
      }
      ::close(fd);
      return s;
    }
  }
  return Status::invalidArgument("unknown kind of special file");
}
