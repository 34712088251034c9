#include "platform/dos/installation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos_file.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/file_search.h"
#include "platform/dos/profile.h"
#include "platform/testing/installation_testing.h"

namespace {

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(Installation, CreatesTheVirtualMachine) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status()) << installation.status().message();
  EXPECT_EQ(installation.prefix(), installationPrefix());
  struct stat st;
  ASSERT_EQ(0, ::stat(installation.prefix().c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_TRUE(isFolder(installation.driveCPath("WINDOWS")));
  EXPECT_TRUE(isFolder(installation.driveCPath("WINDOWS/DESKTOP")));
  EXPECT_TRUE(isFolder(installation.driveCPath("VORN")));
  EXPECT_EQ("[mci]\r\n", readUnixFile(installation.driveCPath("WINDOWS/SYSTEM.INI")));
  EXPECT_EQ("C:\\WINDOWS", getWindowsDirectory());
  EXPECT_EQ("C:\\VORN\\VORN.EXE", getModuleFileName());
  EXPECT_EQ("C:\\VORN", dosCurrentDirectory());
  EXPECT_TRUE(fileExists("C:\\WINDOWS\\SYSTEM.INI", 1));
  std::string value;
  EXPECT_EQ(0u, getPrivateProfileString("mci", "waveaudio", "", &value, 64, "SYSTEM.INI"));
}

TEST(Installation, StartsAfreshForEachPrefix) {
  std::string first;
  {
    TemporaryInstallation installation;
    ASSERT_TRUE(installation.status());
    first = installation.prefix();
    ASSERT_TRUE(writeUnixFile(installation.driveCPath("VORN/VORN.INI"), "one"));
    DosHandle open;
    ASSERT_TRUE(dosOpen("C:\\VORN\\VORN.INI", OpenMode::Read, &open));
    ASSERT_FALSE(installation.mapTemporaryDrive(10).empty());
    dosSetCurrentDirectory("C:\\WINDOWS");
  }
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status());
  EXPECT_NE(first, installation.prefix());
  EXPECT_FALSE(fileExists("C:\\VORN\\VORN.INI", 1));
  EXPECT_LE(getDriveType(10), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ("C:\\VORN", dosCurrentDirectory());
  DosHandle handle;
  ASSERT_TRUE(dosCreate("C:\\VORN\\VORN.INI", &handle));
  EXPECT_EQ(5, handle) << "every handle of the earlier installation was closed";
}

TEST(Installation, MciProbeFillsANewSystemIni) {
  int calls = 0;
  setSystemIniMciProbe([&] {
    ++calls;
    return std::string("waveaudio=mciwave.drv\r\nsequencer=mciseq.drv\r\n");
  });
  {
    TemporaryInstallation installation;
    ASSERT_TRUE(installation.status());
    EXPECT_EQ(1, calls);
    std::string value;
    getPrivateProfileString("mci", "sequencer", "", &value, 64, "SYSTEM.INI");
    EXPECT_EQ("mciseq.drv", value);
    // An existing SYSTEM.INI is kept as it is and the probe is not asked again.
    ASSERT_TRUE(writeUnixFile(installation.driveCPath("WINDOWS/SYSTEM.INI"), "[mci]\r\n"));
    ASSERT_TRUE(initInstallation());
    EXPECT_EQ(1, calls);
    EXPECT_EQ("[mci]\r\n", readUnixFile(installation.driveCPath("WINDOWS/SYSTEM.INI")));
  }
  setSystemIniMciProbe(nullptr);
}

TEST(Installation, DesktopLeadsToTheUsersDesktop) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status());
  // A second prefix for the same (temporary) user, whose desktop now exists.
  const std::string desktop = installation.home() + "/Schreibtisch";
  ASSERT_EQ(0, ::mkdir(desktop.c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((installation.home() + "/.config").c_str(), 0755));
  ASSERT_TRUE(writeUnixFile(installation.home() + "/.config/user-dirs.dirs",
                            "# written by xdg-user-dirs-update\n"
                            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"));
  const std::string prefix = installation.home() + "/second";
  ::setenv("VORN_PREFIX", prefix.c_str(), 1);
  ASSERT_TRUE(initInstallation());
  char target[4096];
  ssize_t n = ::readlink((prefix + "/drive_c/WINDOWS/DESKTOP").c_str(), target, sizeof target);
  ASSERT_GT(n, 0);
  EXPECT_EQ(desktop, std::string(target, static_cast<size_t>(n)));
  DosHandle handle;
  ASSERT_TRUE(dosCreate("C:\\WINDOWS\\DESKTOP\\COPY.WAV", &handle));
  EXPECT_TRUE(dosClose(handle));
  EXPECT_EQ(0, ::access((desktop + "/COPY.WAV").c_str(), F_OK));
}

// DESKTOP made as a plain folder because the desktop folder did not exist at the first start
// becomes the link at a later start once the desktop exists, unless something was put into it.
TEST(Installation, PlainDesktopBecomesTheLinkWhileEmpty) {
  struct Case {
    const char* name;
    bool desktopMade;        // ~/Desktop exists at the second start.
    const char* fileInside;  // Put into the plain DESKTOP before it, or null.
    bool link;
  };
  const Case cases[] = {
      {"empty, the desktop now exists", true, nullptr, true},
      {"empty, still no desktop", false, nullptr, false},
      {"holding a copied file", true, "COPY.WAV", false},
      {"holding a hidden file", true, ".directory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryInstallation installation;
    ASSERT_TRUE(installation.status());
    const std::string plain = installation.driveCPath("WINDOWS/DESKTOP");
    struct stat st;
    ASSERT_EQ(0, ::lstat(plain.c_str(), &st));
    ASSERT_TRUE(S_ISDIR(st.st_mode)) << "no desktop at the first start: a plain folder";
    if (c.fileInside != nullptr) {
      ASSERT_TRUE(writeUnixFile(plain + "/" + c.fileInside, "RIFF"));
    }
    const std::string desktop = installation.home() + "/Desktop";
    if (c.desktopMade) {
      ASSERT_EQ(0, ::mkdir(desktop.c_str(), 0755));
    }
    ASSERT_TRUE(initInstallation());
    ASSERT_EQ(0, ::lstat(plain.c_str(), &st));
    EXPECT_EQ(c.link, S_ISLNK(st.st_mode));
    if (c.link) {
      DosHandle handle;
      ASSERT_TRUE(dosCreate("C:\\WINDOWS\\DESKTOP\\NEW.WAV", &handle));
      EXPECT_TRUE(dosClose(handle));
      EXPECT_EQ(0, ::access((desktop + "/NEW.WAV").c_str(), F_OK));
    }
    if (c.fileInside != nullptr) {
      EXPECT_EQ("RIFF", readUnixFile(plain + "/" + c.fileInside)) << "the file stays";
    }
  }
}

TEST(Installation, ModulePathForTests) {
  setModuleFileNameForTesting("C:\\KELDRUN8\\VORN.EXE");
  EXPECT_EQ("C:\\KELDRUN8\\VORN.EXE", getModuleFileName());
  setModuleFileNameForTesting("");
  EXPECT_EQ("C:\\VORN\\VORN.EXE", getModuleFileName());
}

}  // namespace
