#include "platform/dos/text_file.h"

#include <gtest/gtest.h>

#include "platform/dos/dos_file.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/unusual_files_testing.h"

namespace {

// Every special file ends the read at once: a regular file is read up to the limit, the others
// are an error of that file, also through a DOS path of the drive map.
TEST(TextFile, SpecialFilesAndSizes) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status()) << installation.status().message();
  const std::string path = installation.driveCPath("VORN/SPECIAL.INI");
  for (const SpecialFileCase& c : specialFileCases()) {
    SCOPED_TRACE(c.name);
    Status made = makeSpecialFile(c.kind, path);
    if (!made) {
      ADD_FAILURE() << "cannot make the file: " << made.message();
      continue;
    }
    std::string text = "old";
    Status unix = readTextFile(path, ConfigurationFileLimit, &text);
    EXPECT_EQ(c.regular, unix.isOk()) << unix.message();
    if (c.regular) {
      EXPECT_EQ(ConfigurationFileLimit, text.size()) << "read up to the limit";
    } else {
      EXPECT_TRUE(text.empty());
      EXPECT_NE(0, unix.dosError());
    }
    Status dos = dosReadTextFile("C:\\VORN\\SPECIAL.INI", ConfigurationFileLimit, &text);
    EXPECT_EQ(c.regular, dos.isOk()) << dos.message();
    removeSpecialFile(path);
  }
}

TEST(TextFile, ReadsSmallFilesWholeAndReportsMissingOnes) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status()) << installation.status().message();
  ASSERT_TRUE(writeUnixFile(installation.driveCPath("VORN/A.INI"), "[a]\r\nk=v\r\n"));
  std::string text;
  ASSERT_TRUE(dosReadTextFile("c:\\vorn\\a.ini", ConfigurationFileLimit, &text));
  EXPECT_EQ("[a]\r\nk=v\r\n", text);
  ASSERT_TRUE(dosReadTextFile("c:\\vorn\\a.ini", 4, &text));
  EXPECT_EQ("[a]\r", text);
  Status missing = dosReadTextFile("c:\\vorn\\none.ini", ConfigurationFileLimit, &text);
  EXPECT_EQ(StatusCode::NotFound, missing.code());
  EXPECT_EQ(DOS_FILE_NOT_FOUND, missing.dosError());
  EXPECT_FALSE(dosReadTextFile("c:\\", ConfigurationFileLimit, &text));
  // The files of /proc report a size of 0 and are still read.
  ASSERT_TRUE(readTextFile("/proc/self/mountinfo", ConfigurationFileLimit, &text));
  EXPECT_FALSE(text.empty());
}

}  // namespace
