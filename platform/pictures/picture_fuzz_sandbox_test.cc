// The fuzz targets' walled thread: decoding goes through, and a call the helper's walls forbid
// is caught and named; the dangerous ones do not run.
#include "platform/pictures/picture_fuzz_sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pictures/picture_decoder.h"
#include "platform/pictures/picture_sandbox.h"

namespace {

namespace fs = std::filesystem;

TEST(FuzzSandbox, DecodingGoesThroughAndForbiddenCallsAreCaught) {
  // A 2 x 2 grey TGA.
  const std::vector<uint8_t> tga = {0, 0, 3, 0, 0, 0, 0, 0,    0,    0,    0,
                                    0, 2, 0, 2, 0, 8, 0, 0x10, 0x20, 0x30, 0x40};
  std::optional<DecodedPicture> decoded;
  EXPECT_FALSE(runBehindPictureWalls([&] { decoded = decodePictureInMemory(tga, "a.tga"); }));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(0x404040u, decoded->at(1, 0));

  const fs::path victim =
      fs::temp_directory_path() / ("vorn-fuzz-sandbox-" + std::to_string(getpid()));
  std::ofstream(victim) << "keep me";
  struct Case {
    const char* name;
    std::function<long()> attempt;
    long callNumber;
    bool runs;  // Served for the walled thread (a file call of the fuzzer's reporting).
  };
  const Case cases[] = {
      {"delete a file", [&] { return static_cast<long>(unlink(victim.c_str())); }, SYS_unlink,
       false},
      {"make a socket", [] { return static_cast<long>(socket(AF_INET, SOCK_STREAM, 0)); },
       SYS_socket, false},
      {"start a process", [] { return static_cast<long>(fork()); }, SYS_clone, false},
      {"open a file for reading",
       [&] {
         const int fd = open(victim.c_str(), O_RDONLY | O_CLOEXEC);
         if (fd >= 0) close(fd);
         return static_cast<long>(fd);
       },
       SYS_openat, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long returned = 0;
    const std::optional<int> call = runBehindPictureWalls([&] { returned = c.attempt(); });
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(c.callNumber, *call) << systemCallName(*call);
    EXPECT_EQ(c.runs, returned >= 0);
    EXPECT_TRUE(fs::exists(victim));
  }
  EXPECT_STREQ("unlink", systemCallName(SYS_unlink));
  // The walled thread goes on working.
  EXPECT_FALSE(runBehindPictureWalls([&] { decoded = decodePictureInMemory(tga, "b.tga"); }));
  fs::remove(victim);
}

}  // namespace
