#include "platform/dos/profile.h"

#include <gtest/gtest.h>

#include "platform/testing/installation_testing.h"
#include "platform/testing/unusual_files_testing.h"

namespace {

TEST(PrivateProfile, ReadsSectionsKeysDefaultsAndTruncates) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status()) << installation.status().message();
  ASSERT_TRUE(writeUnixFile(installation.driveCPath("WINDOWS/SYSTEM.INI"),
                            "[boot]\r\n"
                            "waveaudio=wrong section\r\n"
                            "; comment\r\n"
                            "[MCI]\r\n"
                            "WaveAudio = mciwave.drv \r\n"
                            "sequencer=\r\n"
                            "avivideo=\"mciavi.drv\"\r\n"
                            "avivideo=second\r\n"
                            "noequals\r\n"
                            "[mci]\r\n"
                            "cdaudio=later section\r\n"));
  ASSERT_TRUE(writeUnixFile(installation.driveCPath("VORN/OWN.INI"), "[a]\nk=own\n"));
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* file;
    size_t size;
    std::string want;
  };
  const Case cases[] = {
      {"case-insensitive section and key", "mci", "waveaudio", "SYSTEM.INI", 64, "mciwave.drv"},
      {"file name in any case", "Mci", "WAVEAUDIO", "system.ini", 64, "mciwave.drv"},
      {"empty value is no default", "mci", "sequencer", "SYSTEM.INI", 64, ""},
      {"quotes and the first key", "mci", "avivideo", "SYSTEM.INI", 64, "mciavi.drv"},
      {"missing key", "mci", "cdaudio", "SYSTEM.INI", 64, "dflt"},
      {"missing section", "drivers", "waveaudio", "SYSTEM.INI", 64, "dflt"},
      {"missing file", "mci", "waveaudio", "NONE.INI", 64, "dflt"},
      {"truncated to size - 1", "mci", "waveaudio", "SYSTEM.INI", 5, "mciw"},
      {"size 1 gives nothing", "mci", "waveaudio", "SYSTEM.INI", 1, ""},
      {"size 0 gives nothing", "mci", "waveaudio", "SYSTEM.INI", 0, ""},
      {"default truncated too", "mci", "none", "SYSTEM.INI", 3, "df"},
      {"file with a directory", "A", "K", "C:\\VORN\\OWN.INI", 64, "own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "garbage";
    size_t n = getPrivateProfileString(c.section, c.key, "dflt", &out, c.size, c.file);
    EXPECT_EQ(c.want, out);
    EXPECT_EQ(c.want.size(), n);
  }
}

// A SYSTEM.INI that is no regular file or far too long ends the lookup at once with the default.
TEST(PrivateProfile, SpecialFilesGiveTheDefault) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status()) << installation.status().message();
  const std::string path = installation.driveCPath("WINDOWS/SYSTEM.INI");
  for (const SpecialFileCase& c : specialFileCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(makeSpecialFile(c.kind, path));
    std::string value;
    EXPECT_EQ(4u, getPrivateProfileString("mci", "waveaudio", "dflt", &value, 64, "SYSTEM.INI"));
    EXPECT_EQ("dflt", value);
    removeSpecialFile(path);
  }
}

}  // namespace
