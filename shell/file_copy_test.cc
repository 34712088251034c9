// The copy routines on a temporary drive.
#include "shell/file_copy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos_file.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/files_testing.h"
#include "platform/testing/unusual_files_testing.h"

namespace {

namespace fs = std::filesystem;

std::string bytes(size_t n) {
  std::string text(n, '\0');
  for (size_t k = 0; k < n; ++k) text[k] = static_cast<char>('a' + k * 7 % 26);
  return text;
}

class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(installation_.status());
    root_ = installation_.mapTemporaryDrive(3);
  }
  void TearDown() override { setWriteFailureForTesting(-1); }
  std::string unix(const std::string& name) const { return root_ + "/" + name; }

  TemporaryInstallation installation_;
  std::string root_;
};

TEST_F(FileCopyTest, CopiesWholeBlocksAndTheRest) {
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{3 * 8192 + 5}}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(writeUnixFile(unix("SOURCE.WAV"), bytes(size)));
    EXPECT_EQ(0, copyFile("D:\\SOURCE.WAV", "D:\\TARGET.WAV"));
    EXPECT_EQ(bytes(size), readUnixFile(unix("TARGET.WAV")));
  }
}

TEST_F(FileCopyTest, SkipsThePlaceableHeader) {
  struct Case {
    const char* name;
    size_t size;
    int32_t result;
    std::string target;
  };
  const Case cases[] = {{"100 bytes", 100, 0, bytes(100).substr(22)},
                        {"exactly the header", 22, 0, ""},
                        {"shorter than the header", 21, 1, "old"},
                        {"over a block", 8192 + 22 + 1, 0, bytes(8192 + 23).substr(22)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeUnixFile(unix("PIC.WMF"), bytes(c.size)));
    ASSERT_TRUE(writeUnixFile(unix("VORN.WMF"), "old"));
    EXPECT_EQ(c.result, copyFileSkipHeader("D:\\PIC.WMF", "D:\\VORN.WMF"));
    EXPECT_EQ(c.target, readUnixFile(unix("VORN.WMF")));
  }
}

TEST_F(FileCopyTest, FailuresLeaveTheOldTargetWhole) {
  ASSERT_TRUE(writeUnixFile(unix("SOURCE.WAV"), bytes(20000)));
  ASSERT_TRUE(writeUnixFile(unix("TARGET.WAV"), "the old target"));
  // A disk that fills up half way.
  setWriteFailureForTesting(10000);
  EXPECT_EQ(1, copyFile("D:\\SOURCE.WAV", "D:\\TARGET.WAV"));
  setWriteFailureForTesting(-1);
  EXPECT_EQ("the old target", readUnixFile(unix("TARGET.WAV")));
  // A missing source, a missing folder.
  EXPECT_EQ(1, copyFile("D:\\MISSING.WAV", "D:\\TARGET.WAV"));
  EXPECT_EQ(1, copyFile("D:\\SOURCE.WAV", "D:\\NOFOLDER\\TARGET.WAV"));
  EXPECT_EQ("the old target", readUnixFile(unix("TARGET.WAV")));
  // No temporary file is left behind.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) ++files;
  EXPECT_EQ(2, files);
}

// Only files are copied: a device, a FIFO, a socket or a folder as the source fails, and the
// target keeps what it held (the regular kinds of the table are copied).
TEST_F(FileCopyTest, OnlyRegularFilesAreCopied) {
  for (const SpecialFileCase& c : specialFileCases()) {
    if (c.kind == SpecialFile::Huge) continue;  // A regular file: nothing new to see.
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(makeSpecialFile(c.kind, unix("SOURCE.WAV")));
    ASSERT_TRUE(writeUnixFile(unix("TARGET.WAV"), "old"));
    EXPECT_EQ(c.regular ? 0 : 1, copyFile("D:\\SOURCE.WAV", "D:\\TARGET.WAV"));
    if (!c.regular) {
      EXPECT_EQ("old", readUnixFile(unix("TARGET.WAV")));
    }
    EXPECT_EQ(c.regular ? 0 : 1, copyFileSkipHeader("D:\\SOURCE.WAV", "D:\\TARGET.WAV"));
    removeSpecialFile(unix("SOURCE.WAV"));
  }
  // A device as the target is not written to either.
  ASSERT_TRUE(writeUnixFile(unix("SOURCE.WAV"), "new"));
  ASSERT_TRUE(makeSpecialFile(SpecialFile::DeviceZero, unix("TARGET.WAV")));
  EXPECT_EQ(1, copyFile("D:\\SOURCE.WAV", "D:\\TARGET.WAV"));
  removeSpecialFile(unix("TARGET.WAV"));
}

TEST_F(FileCopyTest, ReadOnlyTargetFails) {
  ASSERT_TRUE(writeUnixFile(unix("SOURCE.WAV"), "new"));
  ASSERT_TRUE(writeUnixFile(unix("TARGET.WAV"), "old"));
  if (!makeReadOnly(unix("TARGET.WAV"))) GTEST_SKIP() << "cannot make a file read-only here";
  EXPECT_EQ(1, copyFile("D:\\SOURCE.WAV", "D:\\TARGET.WAV"));
  makeWritable(unix("TARGET.WAV"));
  EXPECT_EQ("old", readUnixFile(unix("TARGET.WAV")));
}

TEST_F(FileCopyTest, CopyOntoItselfKeepsTheFile) {
  ASSERT_TRUE(writeUnixFile(unix("SOURCE.WAV"), bytes(9000)));
  EXPECT_EQ(0, copyFile("D:\\SOURCE.WAV", "D:\\source.wav"));
  EXPECT_EQ(bytes(9000), readUnixFile(unix("SOURCE.WAV")));
}

}  // namespace
