/*
 * Checks the DOS-style file search against real trees of files, links, pipes and mounts on a
 * temporary drive D:. Both fixtures build their tree through Unix paths in SetUp, and the tests
 * then ask for it through DOS patterns and attribute masks. Some tests use list, which drains one
 * search into a map, or walkFiles, which nests searches; others call findFirst directly for error
 * numbers and entry details. The expected listings rest on one rule: an entry appears only when
 * its directory, hidden and system bits are all in the mask.
 */
#include "platform/dos/file_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/base/charset.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/drive_map.h"
#include "platform/dos/profile.h"
#include "platform/testing/bind_mount_testing.h"
#include "platform/testing/installation_testing.h"

namespace {

// Name -> attribute of every entry the search finds, and the order of the names.
std::map<std::string, uint8_t> list(std::string_view pattern, uint8_t mask,
                                    std::vector<std::string>* order = nullptr,
                                    MountPoints mountPoints = MountPoints::AreSystemEntries) {
  std::map<std::string, uint8_t> found;
  std::unique_ptr<FileSearch> search;
  FoundEntry entry;
  // A failed first search gives an empty map, the same as "nothing matched", so a test that cares
  // why the search failed must call findFirst itself, as ErrorNumbers does.
  if (!FileSearch::findFirst(pattern, mask, &search, &entry, mountPoints)) return found;
  do {
    // The map would silently swallow a repeated name, so it is checked before the insert. EXPECT
    // rather than ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(0, found.count(entry.name)) << "listed twice: " << entry.name;
    found[entry.name] = entry.attribute;
    if (order != nullptr) order->push_back(entry.name);
  } while (search->findNext(&entry));
  return found;
}

// The paths of the files a scan's walk of `folder` (a path ending in a backslash) reaches: mask
// 0x31, descending into every directory but "." and "..".
std::vector<std::string> walkFiles(const std::string& folder) {
  std::vector<std::string> paths;
  // A std::function, since a lambda held in an auto variable cannot name itself to recurse. Search
  // and entry are locals of each call, so the outer listing keeps its position while an inner
  // folder is walked.
  std::function<void(const std::string&)> walk = [&](const std::string& at) {
    std::unique_ptr<FileSearch> search;
    FoundEntry entry;
    if (!FileSearch::findFirst(at + "*.*", 0x31, &search, &entry)) return;
    do {
      if ((entry.attribute & FA_DIRECTORY) == 0) {
        // Mask 0x31 has neither the hidden nor the system bit, so links, pipes and dot files never
        // get this far and only plain files are recorded.
        paths.push_back(at + entry.name);
      } else if (entry.name[0] != '.') {
        // The backslash keeps the precondition of the walk: the pattern is made by appending "*.*"
        // straight to the folder.
        walk(at + entry.name + "\\");
      }
    } while (search->findNext(&entry));
  };
  walk(folder);
  return paths;
}

// A tree on D: with every kind of entry the listing must tell apart.
class FileSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(installation_.status()) << installation_.status().message();
    // Drive numbers count from A: as 0, so 3 is the D: that the patterns name.
    root_ = installation_.mapTemporaryDrive(3);
    ASSERT_FALSE(root_.empty());
    makeFolder("Music");
    makeFolder("Music/Sub");
    makeFolder(".cache");
    makeFile("Music/Tada.WAV", "RIFF");
    makeFile("Music/song.mid", "MThd1234");
    makeFile("Music/.hidden.wav", "");
    makeFile("Music/README", "text");
    // Link targets are relative to the folder that holds the link. Both links resolve, which shows
    // that a link is a system entry for being a link and not for being broken.
    ASSERT_EQ(0, ::symlink("Tada.WAV", (root_ + "/Music/link.wav").c_str()));
    ASSERT_EQ(0, ::symlink("Sub", (root_ + "/Music/linkdir").c_str()));
    ASSERT_EQ(0, ::mkfifo((root_ + "/Music/pipe").c_str(), 0644));
    // Another drive's root inside this one.
    makeFolder("Music/Other");
    // The folder must exist before a drive is mapped to it. The mapping alone turns Other from an
    // ordinary folder into a system directory, so it is missing from the 0x31 and 0x33 listings,
    // which lack the system bit, and from 0x07, which lacks the directory bit.
    ASSERT_TRUE(mapDriveForTesting(5, root_ + "/Music/Other"));
  }

  void makeFolder(const std::string& relative) {
    // A failed ASSERT leaves only this helper, but a fatal failure recorded during SetUp still
    // keeps the test body from running.
    ASSERT_EQ(0, ::mkdir((root_ + "/" + relative).c_str(), 0755)) << relative;
  }
  void makeFile(const std::string& relative, std::string_view contents) {
    ASSERT_TRUE(writeUnixFile(root_ + "/" + relative, contents)) << relative;
  }

  TemporaryInstallation installation_;
  // The Unix path of the root of D:, without a closing slash. Tests use it to change the tree
  // behind the back of the DOS calls.
  std::string root_;
};

// Read-only and archive bits in the mask filter nothing: 0x01 lists files whose attribute is 0x20.
// The other bits must all be present: .hidden.wav is 0x22, so 0x31 drops it and 0x33 shows it,
// while Other is 0x14 and needs both 0x10 and 0x04, as in 0x17.
TEST_F(FileSearchTest, AttributeMasks) {
  using Listing = std::map<std::string, uint8_t>;
  const uint8_t Dir = FA_DIRECTORY, Arc = FA_ARCHIVE, Hid = FA_HIDDEN, Sys = FA_SYSTEM;
  struct Case {
    const char* name;
    uint8_t mask;
    Listing want;
  };
  const Case cases[] = {
      {"files only", 0x01, {{"Tada.WAV", Arc}, {"song.mid", Arc}, {"README", Arc}}},
      {"the scan's mask",
       0x31,
       {{".", Dir},
        {"..", Dir},
        {"Sub", Dir},
        {"Tada.WAV", Arc},
        {"song.mid", Arc},
        {"README", Arc}}},
      {"with hidden entries",
       0x33,
       {{".", Dir},
        {"..", Dir},
        {"Sub", Dir},
        {"Tada.WAV", Arc},
        {"song.mid", Arc},
        {"README", Arc},
        {".hidden.wav", Arc | Hid}}},
      {"system entries need their bit",
       0x07,
       {{"Tada.WAV", Arc},
        {"song.mid", Arc},
        {"README", Arc},
        {".hidden.wav", Arc | Hid},
        {"link.wav", Sys},
        {"linkdir", Sys},
        {"pipe", Sys}}},
      {"mount points and drive roots are system directories",
       0x17,
       {{".", Dir},
        {"..", Dir},
        {"Sub", Dir},
        {"Other", Dir | Sys},
        {"Tada.WAV", Arc},
        {"song.mid", Arc},
        {"README", Arc},
        {".hidden.wav", Arc | Hid},
        {"link.wav", Sys},
        {"linkdir", Sys},
        {"pipe", Sys}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, list("D:\\MUSIC\\*.*", c.mask));
  }
}

// The two patterns also differ in spelling: a lower-case drive letter and a forward slash must
// reach the same root.
TEST_F(FileSearchTest, DriveRootHasNoDotEntriesAndHiddenFoldersNeedTheirBit) {
  EXPECT_EQ((std::map<std::string, uint8_t>{{"Music", FA_DIRECTORY}}), list("D:\\*.*", 0x31));
  EXPECT_EQ((std::map<std::string, uint8_t>{{"Music", FA_DIRECTORY},
                                            {".cache", FA_DIRECTORY | FA_HIDDEN}}),
            list("d:/*.*", 0x33));
}

// A name without wildcards obeys the mask too: "sub" is found with 0x10 but not with 0x01.
// "README.*" matches a name that has no dot, and a pattern that ends in a backslash names nothing
// and finds nothing, even with 0x37.
TEST_F(FileSearchTest, WildcardsAndSingleNames) {
  struct Case {
    const char* pattern;
    uint8_t mask;
    std::set<std::string> want;
  };
  const Case cases[] = {
      {"D:\\Music\\*.wav", 0x01, {"Tada.WAV"}},
      {"D:\\MUSIC\\*.WA?", 0x03, {"Tada.WAV", ".hidden.wav"}},
      {"D:\\music\\s*", 0x01, {"song.mid"}},
      {"D:\\music\\README.*", 0x01, {"README"}},
      {"D:\\music\\tada.wav", 0x01, {"Tada.WAV"}},
      {"D:\\music\\sub", 0x01, {}},
      {"D:\\music\\sub", 0x10, {"Sub"}},
      {"D:\\music\\link.wav", 0x01, {}},
      {"D:\\music\\missing.wav", 0x37, {}},
      {"D:\\nowhere\\*.*", 0x37, {}},
      {"Q:\\*.*", 0x37, {}},
      {"D:\\music\\", 0x37, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::set<std::string> names;
    for (const auto& [name, attribute] : list(c.pattern, c.mask)) names.insert(name);
    EXPECT_EQ(c.want, names);
  }
  EXPECT_TRUE(fileExists("D:\\MUSIC\\TADA.WAV", 1));
  EXPECT_FALSE(fileExists("D:\\MUSIC\\.HIDDEN.WAV", 1));
  EXPECT_TRUE(fileExists("D:\\MUSIC\\.HIDDEN.WAV", 3));
}

// The folder part decides the number: if it is missing, or is a file such as README, the path is
// not found; if it is a folder but nothing in it matches, the file is not found. Mask 0x37 rules
// out the attributes as the cause.
TEST_F(FileSearchTest, ErrorNumbers) {
  std::unique_ptr<FileSearch> search;
  FoundEntry entry;
  EXPECT_EQ(DOS_PATH_NOT_FOUND,
            FileSearch::findFirst("D:\\nowhere\\*.*", 0x37, &search, &entry).dosError());
  EXPECT_EQ(DOS_PATH_NOT_FOUND,
            FileSearch::findFirst("D:\\Music\\README\\*.*", 0x37, &search, &entry).dosError());
  EXPECT_EQ(DOS_FILE_NOT_FOUND,
            FileSearch::findFirst("D:\\Music\\*.xyz", 0x37, &search, &entry).dosError());
}

TEST_F(FileSearchTest, DetailsAreAskedForOnlyOnRequest) {
  std::unique_ptr<FileSearch> search;
  FoundEntry entry;
  ASSERT_TRUE(FileSearch::findFirst("D:\\Music\\song.mid", 0x01, &search, &entry));
  // "MThd1234" is 8 bytes long.
  EXPECT_EQ(8u, entry.fileSize());
  EXPECT_EQ(FA_ARCHIVE, entry.attribute & ~FA_READONLY);
  // Root is not held back by a file's mode bits, so the read-only checks make sense only for other
  // users.
  if (::geteuid() != 0) {
    ASSERT_EQ(0, ::chmod((root_ + "/Music/song.mid").c_str(), 0444));
    EXPECT_EQ(FA_ARCHIVE, entry.attribute) << "the cheap byte never holds read-only";
    // The mode changed after the search filled the entry, so this answer has to come from the file
    // at the time of the call, while the stored byte stays as it was.
    EXPECT_EQ(FA_ARCHIVE | FA_READONLY, entry.fullAttribute());
  }
  // The entry outlives its search; a file that vanished has no size.
  search.reset();
  ASSERT_EQ(0, ::unlink((root_ + "/Music/song.mid").c_str()));
  EXPECT_EQ(0u, entry.fileSize());
  // An entry that no search filled has no file to ask about, so the full attribute is just the
  // byte that was set.
  FoundEntry byHand;
  byHand.attribute = FA_ARCHIVE;
  EXPECT_EQ(FA_ARCHIVE, byHand.fullAttribute());
}

TEST_F(FileSearchTest, RecursiveWalkResumesTheEnclosingListing) {
  for (int i = 0; i < 50; ++i) makeFile("Music/Sub/f" + std::to_string(i) + ".bmp", "");
  // The 50 new files in Sub plus Tada.WAV, song.mid and README in Music make 53. A search that
  // lost its place when a nested one ran would miss or repeat files.
  EXPECT_EQ(53u, walkFiles("D:\\").size());
}

TEST_F(FileSearchTest, OddNamesAreListedEscapedAndReachable) {
  const std::string names[] = {"bad\xFFutf8.wav", "new\nline.wav", "back\\slash.wav",
                               "\xE6\x97\xA5\xE6\x9C\xAC.WAV", "colon:star*.wav"};
  makeFolder("Odd");
  // Each file holds its own Unix name, so reading it back tells which file a DOS name really
  // opened.
  for (const std::string& n : names) makeFile("Odd/" + n, n);
  std::set<std::string> listed;
  for (const auto& [name, attribute] : list("D:\\Odd\\*.*", 0x01)) {
    listed.insert(name);
    // Each listed name opens the file it stands for, in upper and in lower case.
    for (const std::string& path : {"D:\\ODD\\" + name, "d:\\odd\\" + name}) {
      DosHandle handle;
      ASSERT_TRUE(dosOpen(path, OpenMode::Read, &handle)) << path;
      char buffer[64];
      size_t done = 0;
      ASSERT_TRUE(dosRead(handle, buffer, sizeof buffer, &done));
      // Checks the name mapping backwards, from the listed name to the Unix one; the comparison
      // after the loop checks it forwards.
      EXPECT_EQ(dosNameToUnix(name), std::string(buffer, done));
      EXPECT_TRUE(dosClose(handle));
    }
  }
  std::set<std::string> want;
  for (const std::string& n : names) want.insert(unixNameToDos(n));
  EXPECT_EQ(want, listed);
}

TEST_F(FileSearchTest, EntriesBeyondThePathLimitAreLeftOut) {
  // D:\ + 246 characters + \ = 250 characters before each name.
  const std::string folder(246, 'f');
  makeFolder(folder);
  makeFile(folder + "/" + std::string(9, 'a'), "");   // 259 characters: listed.
  makeFile(folder + "/" + std::string(10, 'b'), "");  // 260: left out.
  std::set<std::string> names;
  for (const auto& [name, attribute] : list("D:\\" + folder + "\\*.*", 0x01)) names.insert(name);
  // The two files sit on either side of the limit, 250 + 9 = 259 and 250 + 10 = 260. The longer
  // one is dropped without failing the search.
  EXPECT_EQ(std::set<std::string>{std::string(9, 'a')}, names);
}

TEST_F(FileSearchTest, BadTreesEndCleanly) {
  // A symbolic-link loop is a system entry and cannot be walked into.
  ASSERT_EQ(0, ::symlink("loop2", (root_ + "/loop1").c_str()));
  // A symbolic link may be made before its target exists, so the pair can point at each other.
  // Mask 0x37 admits system entries, so the failure below comes from the path and not from the
  // mask.
  ASSERT_EQ(0, ::symlink("loop1", (root_ + "/loop2").c_str()));
  std::unique_ptr<FileSearch> search;
  FoundEntry entry;
  EXPECT_FALSE(FileSearch::findFirst("D:\\loop1\\*.*", 0x37, &search, &entry));
  DosHandle handle;
  EXPECT_FALSE(dosOpen("D:\\loop1\\x", OpenMode::Read, &handle));

  // A tree deeper than the path limit: the walk ends at the limit.
  std::string deep = root_;
  std::string dos = "D:";
  for (int i = 0; i < 40; ++i) {
    deep += "/level" + std::to_string(i);
    ASSERT_EQ(0, ::mkdir(deep.c_str(), 0755));
  }
  int levels = 0;
  for (int i = 0; i < 40; ++i) {
    dos += "\\level" + std::to_string(i);
    if (!FileSearch::findFirst(dos + "\\*.*", 0x31, &search, &entry)) break;
    ++levels;
  }
  // All 40 levels would need 2 + 10 * 7 + 30 * 8 = 312 characters, past the limit, while 21 levels
  // need only 160. The loose bounds leave the exact stopping level open.
  EXPECT_GT(levels, 20);
  EXPECT_LT(levels, 40);

  if (::geteuid() != 0) {
    ASSERT_EQ(0, ::chmod((root_ + "/Music/Sub").c_str(), 0));
    EXPECT_FALSE(FileSearch::findFirst("D:\\Music\\Sub\\*.*", 0x37, &search, &entry));
    // The mode is put back so that the folder can be opened again when the temporary tree is
    // removed.
    ASSERT_EQ(0, ::chmod((root_ + "/Music/Sub").c_str(), 0755));
  }
}

// A tree on D: that shows two of its own folders a second time through bind mounts, which keep
// the device number: Music inside itself as Music\Album\Loop (a cycle), and Music\Album as
// Mirror.
class BindMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(installation_.status()) << installation_.status().message();
    root_ = installation_.mapTemporaryDrive(3);
    ASSERT_FALSE(root_.empty());
    // Parents come before children, since mkdir makes one level at a time. Loop and Mirror must
    // exist as folders before anything can be mounted on them.
    for (const char* folder : {"Music", "Music/Album", "Music/Album/Loop", "Mirror"}) {
      ASSERT_EQ(0, ::mkdir((root_ + "/" + folder).c_str(), 0755)) << folder;
    }
    for (const char* file : {"Music/top.bmp", "Music/Album/one.wav", "Music/Album/two.mid"}) {
      ASSERT_TRUE(writeUnixFile(root_ + "/" + file, file)) << file;
    }
    // The loop first: Mirror, made after it, then shows Music\Album\Loop as the plain folder
    // it is below the mount, whatever the propagation of the mounts.
    loop_ = std::make_unique<BindMount>(root_ + "/Music", root_ + "/Music/Album/Loop");
    // Mounting needs rights that a test run may lack, so a refusal skips the test; any other error
    // fails it.
    if (loop_->status().code() == StatusCode::AccessDenied) {
      GTEST_SKIP() << "bind mounts are not allowed here: " << loop_->status().message();
    }
    ASSERT_TRUE(loop_->status()) << loop_->status().message();
    mirror_ = std::make_unique<BindMount>(root_ + "/Music/Album", root_ + "/Mirror");
    ASSERT_TRUE(mirror_->status()) << mirror_->status().message();
  }

  TemporaryInstallation installation_;
  std::string root_;
  // After installation_, so that they are unmounted before the tree is removed.
  std::unique_ptr<BindMount> loop_;
  // Members are destroyed in reverse order: Mirror goes first, then the loop, then the tree. The
  // pointers let the mounts be made in SetUp, once the folders exist.
  std::unique_ptr<BindMount> mirror_;
};

// A bind mount keeps the device number, so comparing device numbers alone would take Loop and
// Mirror for ordinary folders. A folder counts as a mount point relative to the listing it is in:
// Loop is one under Music\Album but not under Mirror.
TEST_F(BindMountTest, MountPointsAreSystemDirectories) {
  using Listing = std::map<std::string, uint8_t>;
  const uint8_t Dir = FA_DIRECTORY, Arc = FA_ARCHIVE, Sys = FA_SYSTEM;
  struct Case {
    const char* name;
    const char* pattern;
    uint8_t mask;
    Listing want;
  };
  const Case cases[] = {
      {"the scan's mask leaves a mount point out", "D:\\*.*", 0x31, {{"Music", Dir}}},
      {"with the system bit", "D:\\*.*", 0x17, {{"Music", Dir}, {"Mirror", Dir | Sys}}},
      {"a mount point below the folder it shows",
       "D:\\Music\\Album\\*.*",
       0x17,
       {{".", Dir}, {"..", Dir}, {"one.wav", Arc}, {"two.mid", Arc}, {"Loop", Dir | Sys}}},
      {"inside a mount point its folders are ordinary",
       "D:\\Mirror\\*.*",
       0x17,
       {{".", Dir}, {"..", Dir}, {"one.wav", Arc}, {"two.mid", Arc}, {"Loop", Dir}}},
      {"one name: a mount point needs the system bit", "D:\\MIRROR", 0x10, {}},
      {"one name: a mount point with it", "d:\\mirror", 0x16, {{"Mirror", Dir | Sys}}},
      {"one name: the loop", "D:\\music\\album\\LOOP", 0x14, {{"Loop", Dir | Sys}}},
      {"one name: an ordinary folder", "D:\\Music", 0x10, {{"Music", Dir}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, list(c.pattern, c.mask));
  }
}

// For paths the user or the program names, a mount point is the folder it is: found by the
// plain directory mask, listed and gone through; files below it are found and opened.
TEST_F(BindMountTest, NamedPathsGoThroughMountPoints) {
  using Listing = std::map<std::string, uint8_t>;
  const uint8_t Dir = FA_DIRECTORY, Arc = FA_ARCHIVE;
  struct Case {
    const char* name;
    const char* pattern;
    uint8_t mask;
    Listing want;
  };
  const Case cases[] = {
      {"listed as a folder", "D:\\*.*", 0x10, {{"Music", Dir}, {"Mirror", Dir}}},
      {"one name", "D:\\MIRROR", 0x10, {{"Mirror", Dir}}},
      {"the loop below the folder it shows", "D:\\Music\\Album\\L*", 0x10, {{"Loop", Dir}}},
      {"files inside", "d:\\mirror\\*.wav", 0, {{"one.wav", Arc}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With AreFolders the system bit is gone from the attribute as well as from the test against
    // the mask: Mirror is 0x10 here and 0x14 in the default mode.
    EXPECT_EQ(c.want, list(c.pattern, c.mask, nullptr, MountPoints::AreFolders));
  }
  EXPECT_TRUE(fileExists("D:\\MIRROR", FA_DIRECTORY));
  EXPECT_TRUE(fileExists("D:\\Mirror\\one.wav", 0));
  DosHandle handle = -1;
  ASSERT_TRUE(dosCreate("D:\\MIRROR\\NEW.VDB", &handle));
  ASSERT_TRUE(dosWrite(handle, "\r\n", 2));
  ASSERT_TRUE(dosClose(handle));
  // Read back through the original folder, which shows that the file created by way of Mirror
  // landed in Music\Album.
  EXPECT_EQ("\r\n", readUnixFile(root_ + "/Music/Album/NEW.VDB"));
  ASSERT_TRUE(writeUnixFile(root_ + "/Music/Album/SET.INI", "[mci]\r\nwaveaudio=yes\r\n"));
  std::string value;
  getPrivateProfileString("mci", "waveaudio", "no", &value, 64, "D:\\MIRROR\\SET.INI");
  // The default is "no", so "yes" can only come from the file reached through the mount.
  EXPECT_EQ("yes", value);
}

TEST_F(BindMountTest, WalkListsEveryFileOnce) {
  std::vector<std::string> paths = walkFiles("D:\\");
  std::sort(paths.begin(), paths.end());
  const std::vector<std::string> want = {"D:\\Music\\Album\\one.wav", "D:\\Music\\Album\\two.mid",
                                         "D:\\Music\\top.bmp"};
  EXPECT_EQ(want, paths);
}

}  // namespace
