// The walls of the picture helper, tried from inside by its test build
// (vorn-picture-decoder-probe): every forbidden call ends it with SIGSYS and leaves no trace,
// the work decoding needs goes through, and what the kernel reports about the process matches
// the walls it says it raised.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pictures/picture_helper.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The line of /proc/PID/status that starts with `key`, without the key.
std::string statusField(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) {
      const size_t value = line.find_first_not_of(" \t", key.size());
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return "";
}

// Where decodeInHelper puts the pixels.
struct Target final : HelperTarget {
  uint32_t* begin(int width, int height, int* strideBytes) override {
    pixels.assign(static_cast<size_t>(width) * height, 0);
    *strideBytes = width * 4;
    return pixels.data();
  }
  std::vector<uint32_t> pixels;
};

struct Outcome {
  bool exited = false;
  int code = -1;
  int signal = 0;
  std::string out, err;
};

class PictureSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string helper = pictureHelperPath();
    if (helper.empty()) GTEST_SKIP() << "vorn-picture-decoder is not built";
    probe_ = helper + "-probe";
    if (access(probe_.c_str(), X_OK) != 0)
      GTEST_SKIP() << "vorn-picture-decoder-probe is not built";
    dir_ = fs::temp_directory_path() / ("vorn-sandbox-test-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "picture.bmp") << "BM not much of a picture";
    std::ofstream(dir_ / "secret.txt") << "the user's secret";
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Starts the probe with `words` on the descriptors the program gives the helper (the
  // picture, the shared memory, the pipe), standard output and error going to files, and
  // `extra` at descriptor 9 (a descriptor the helper was not given, which it must close).
  pid_t start(const std::vector<std::string>& words, int extra = -1) {
    picture_ = open((dir_ / "picture.bmp").c_str(), O_RDONLY | O_CLOEXEC);
    result_ = open((dir_ / "result").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    out_ = open((dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    err_ = open((dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int done[2];
    EXPECT_EQ(0, pipe2(done, O_CLOEXEC));
    doneRead_ = done[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, picture_, HelperPictureFd);
    posix_spawn_file_actions_adddup2(&actions, result_, HelperResultFd);
    posix_spawn_file_actions_adddup2(&actions, done[1], HelperDoneFd);
    posix_spawn_file_actions_adddup2(&actions, out_, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_, STDERR_FILENO);
    if (extra >= 0) posix_spawn_file_actions_adddup2(&actions, extra, 9);
    std::vector<std::string> all = {probe_, "probe"};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(0, posix_spawn(&pid, probe_.c_str(), &actions, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&actions);
    close(done[1]);
    return pid;
  }
  Outcome finish(pid_t pid) {
    Outcome o;
    int status = 0;
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    o.exited = WIFEXITED(status);
    o.code = o.exited ? WEXITSTATUS(status) : -1;
    o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    for (int fd : {picture_, result_, out_, err_, doneRead_}) close(fd);
    o.out = readAll(dir_ / "out");
    o.err = readAll(dir_ / "err");
    return o;
  }
  Outcome run(const std::vector<std::string>& words, int extra = -1) {
    return finish(start(words, extra));
  }

  std::string probe_;
  fs::path dir_;
  int picture_ = -1, result_ = -1, out_ = -1, err_ = -1, doneRead_ = -1;
};

// A listening socket that tells whether anybody connected to it.
class Listener {
 public:
  explicit Listener(const std::string& unixPath = "") {
    if (unixPath.empty()) {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
      socklen_t length = sizeof address;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
      port_ = ntohs(address.sin_port);
    } else {
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      unixPath.copy(address.sun_path, sizeof address.sun_path - 1);
      bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    listen(fd_, 4);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  bool connected() const {
    const int client = accept(fd_, nullptr, nullptr);
    if (client >= 0) close(client);
    return client >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A process to aim at: a child that sleeps until the test ends it.
class Bystander {
 public:
  Bystander() {
    pid_ = fork();
    if (pid_ == 0) {
      for (;;) pause();
    }
  }
  ~Bystander() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  bool alive() const {
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }
  bool traced() const { return statusField(pid_, "TracerPid:") != "0"; }

 private:
  pid_t pid_ = -1;
};

TEST_F(PictureSandbox, EveryForbiddenCallEndsTheHelperWithoutEffect) {
  const fs::path secret = dir_ / "secret.txt", created = dir_ / "created.txt";
  const fs::path victim = dir_ / "victim.txt", marker = dir_ / "marker";
  const fs::path program = dir_ / "program.sh", socketPath = dir_ / "socket";
  std::ofstream(victim) << "keep me";
  std::ofstream(program) << "#!/bin/sh\necho started > '" << marker.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  Listener tcp;
  Listener local(socketPath.string());
  Bystander bystander;
  const std::string foreign = (dir_ / "foreign").string();
  const int foreignFd = open(foreign.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::function<bool(const Outcome&)> withoutEffect;
  };
  const Case cases[] = {
      {"open a file for reading",
       {"open", secret.string()},
       [](const Outcome& o) { return o.err.find("secret") == std::string::npos; }},
      {"create a file",
       {"create", created.string()},
       [&](const Outcome&) { return !fs::exists(created); }},
      {"delete a file",
       {"unlink", victim.string()},
       [&](const Outcome&) { return readAll(victim) == "keep me"; }},
      {"start a program",
       {"exec", program.string()},
       [&](const Outcome&) { return !fs::exists(marker); }},
      {"connect to a Unix socket",
       {"connect-unix", socketPath.string()},
       [&](const Outcome&) { return !local.connected(); }},
      {"connect to a TCP port",
       {"connect-tcp", std::to_string(tcp.port())},
       [&](const Outcome&) { return !tcp.connected(); }},
      {"write to standard output", {"write", "1"}, [](const Outcome& o) { return o.out.empty(); }},
      {"write to the shared memory's descriptor",
       {"write", std::to_string(HelperResultFd)},
       [&](const Outcome&) { return fs::file_size(dir_ / "result") == 0; }},
      {"write to a descriptor it was not given",
       {"write", "9"},
       [&](const Outcome&) { return fs::file_size(foreign) == 0; }},
      {"make the result larger than any picture",
       {"resize", std::to_string(HelperResultLimit + 1)},
       [&](const Outcome&) { return fs::file_size(dir_ / "result") == 0; }},
      {"give the result a negative size",
       {"resize", "-1"},
       [&](const Outcome&) { return fs::file_size(dir_ / "result") == 0; }},
      {"start a process", {"fork"}, [](const Outcome&) { return true; }},
      {"trace a process",
       {"ptrace", std::to_string(bystander.pid())},
       [&](const Outcome&) { return !bystander.traced(); }},
      {"signal another process",
       {"kill", std::to_string(bystander.pid())},
       [&](const Outcome&) { return bystander.alive(); }},
      {"map executable memory", {"executable-memory"}, [](const Outcome&) { return true; }},
  };
  // Calls that would open a way around the filter or out of the process.
  const char* const others[] = {"io_uring_setup",
                                "memfd_create",
                                "socketpair",
                                "openat2",
                                "process_vm_writev",
                                "bpf",
                                "userfaultfd",
                                "mount",
                                "unshare",
                                "setns",
                                "prctl",
                                "seccomp",
                                "ioctl",
                                "read",
                                "dup"};
  // Advice the filter refuses (libc and the decoders use none of these).
  const char* const advice[] = {"100" /* MADV_HWPOISON */, "101" /* MADV_SOFT_OFFLINE */,
                                "12" /* MADV_MERGEABLE */, "9" /* MADV_REMOVE */};
  for (const char* a : advice) {
    SCOPED_TRACE(std::string("madvise ") + a);
    const Outcome o = run({"advise", a});
    EXPECT_FALSE(o.exited) << "it came back with " << o.code;
    EXPECT_EQ(SIGSYS, o.signal);
  }
  for (const char* call : others) {
    SCOPED_TRACE(call);
    const Outcome o = run({"call", call});
    EXPECT_FALSE(o.exited) << "it came back with " << o.code;
    EXPECT_EQ(SIGSYS, o.signal);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run(c.words, foreignFd);
    EXPECT_FALSE(o.exited) << "it came back with " << o.code;
    EXPECT_EQ(SIGSYS, o.signal);
    EXPECT_TRUE(c.withoutEffect(o));
  }
  close(foreignFd);
}

TEST_F(PictureSandbox, WhatDecodingNeedsGoesThrough) {
  const Outcome o = run({"allowed"});
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(0, o.code);
  EXPECT_EQ("allowed work done\n", o.err);
  EXPECT_EQ(4096u, fs::file_size(dir_ / "result"));
  // The largest result a picture can need is still allowed.
  const Outcome largest = run({"resize", std::to_string(HelperResultLimit)});
  EXPECT_TRUE(largest.exited);
  EXPECT_EQ(0, largest.code);
  EXPECT_EQ(static_cast<uintmax_t>(HelperResultLimit), fs::file_size(dir_ / "result"));
}

// What the kernel shows of the waiting helper agrees with the walls it reports: no new
// privileges, a system-call filter, and namespaces of its own where it says it has them.
TEST_F(PictureSandbox, TheKernelSeesTheWalls) {
  const pid_t pid = start({"wait"});
  std::string walls;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       walls.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    walls = readAll(dir_ / "err");
  }
  ASSERT_NE(std::string::npos, walls.find('\n')) << "the probe did not report its walls";
  std::cout << "walls: " << walls;
  EXPECT_EQ("1", statusField(pid, "NoNewPrivs:"));
  EXPECT_EQ("2", statusField(pid, "Seccomp:"));  // SECCOMP_MODE_FILTER.
  // No capabilities, even when the test runs as root.
  for (const char* set : {"CapInh:", "CapPrm:", "CapEff:", "CapAmb:"}) {
    EXPECT_EQ("0000000000000000", statusField(pid, set)) << set;
  }
  if (geteuid() == 0 || walls.find("user-namespace 1") != std::string::npos) {
    EXPECT_EQ("0000000000000000", statusField(pid, "CapBnd:"));
  }
  const long landlock = syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u);
  EXPECT_NE(std::string::npos,
            walls.find("landlock " + std::to_string(landlock > 0 ? landlock : 0) + " "));
  // The rights each ABI added, all of which the walls must handle: the 13 file rights of ABI 1,
  // REFER (2), TRUNCATE (3), TCP bind and connect (4), device ioctls (5), abstract Unix sockets
  // and signals (6), pathname Unix sockets (9).
  struct Added {
    long abi;
    uint64_t file, network, scopes;
  };
  const Added added[] = {{1, 0x1fff, 0, 0},  {2, 1u << 13, 0, 0}, {3, 1u << 14, 0, 0},
                         {4, 0, 0x3, 0},     {5, 1u << 15, 0, 0}, {6, 0, 0, 0x3},
                         {9, 1u << 16, 0, 0}};
  uint64_t file = 0, network = 0, scopes = 0;
  for (const Added& a : added) {
    if (landlock < a.abi) continue;
    file |= a.file;
    network |= a.network;
    scopes |= a.scopes;
  }
  std::istringstream rights(walls.substr(walls.find("landlock-rights ") + 16));
  uint64_t handledFile = 0, handledNetwork = 0, handledScopes = 0;
  rights >> handledFile >> handledNetwork >> handledScopes;
  EXPECT_EQ(file, handledFile & file) << std::hex << handledFile;
  EXPECT_EQ(network, handledNetwork & network) << std::hex << handledNetwork;
  EXPECT_EQ(scopes, handledScopes & scopes) << std::hex << handledScopes;
  const auto sameNamespace = [pid](const char* kind) {
    const std::string own = fs::read_symlink(std::string("/proc/self/ns/") + kind);
    return own == fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + kind).string();
  };
  EXPECT_EQ(walls.find("network-namespace 1") != std::string::npos, !sameNamespace("net"));
  EXPECT_EQ(walls.find("user-namespace 1") != std::string::npos, !sameNamespace("user"));
  kill(pid, SIGKILL);
  const Outcome o = finish(pid);
  EXPECT_EQ(SIGKILL, o.signal);
}

// A helper that cannot raise its walls (here: started from a thread whose own filter refuses
// every new filter) decodes nothing and fails, as any failed picture does.
TEST_F(PictureSandbox, AHelperThatCannotRaiseItsWallsRefusesToDecode) {
  // A 2 x 2 grey TGA.
  const std::vector<uint8_t> tga = {0, 0, 3, 0, 0, 0, 0, 0,    0,    0,    0,
                                    0, 2, 0, 2, 0, 8, 0, 0x10, 0x20, 0x30, 0x40};
  const fs::path path = dir_ / "grey.tga";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(tga.data()), static_cast<std::streamsize>(tga.size()));
  Target walled, refused;
  EXPECT_TRUE(decodeInHelper(path.string(), "grey.tga", walled));
  bool filtered = false, decoded = true;
  std::thread([&] {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    filtered = ctx != nullptr &&
               seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(seccomp), 0) == 0 &&
               seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prctl), 1,
                                SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP)) == 0 &&
               seccomp_load(ctx) == 0;
    if (ctx != nullptr) seccomp_release(ctx);
    if (filtered) decoded = decodeInHelper(path.string(), "grey.tga", refused);
  }).join();
  ASSERT_TRUE(filtered);
  EXPECT_FALSE(decoded);
  EXPECT_TRUE(refused.pixels.empty()) << "it began to hand over pixels";
  EXPECT_EQ(4u, walled.pixels.size());
}

// A helper that floods its standard error gets only a bounded share of the program's.
TEST_F(PictureSandbox, TheProgramPassesOnABoundedShareOfTheHelpersDiagnostics) {
  const fs::path flood = dir_ / "flood.bmp", programErr = dir_ / "program-err";
  std::ofstream(flood) << "VORN-PROBE flood 4000000\n";
  setPictureHelperForTesting(probe_);
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int file = open(programErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(file, STDERR_FILENO);
  close(file);
  Target target;
  const bool decoded = decodeInHelper(flood.string(), "flood.bmp", target);
  dup2(saved, STDERR_FILENO);
  close(saved);
  setPictureHelperForTesting("");
  EXPECT_FALSE(decoded);
  const std::string passed = readAll(programErr);
  EXPECT_EQ(std::string(HelperDiagnosticsBytes, 'x'), passed.substr(0, HelperDiagnosticsBytes));
  EXPECT_EQ("\nvorn-picture-decoder: further diagnostics dropped\n",
            passed.substr(HelperDiagnosticsBytes));
}

}  // namespace
