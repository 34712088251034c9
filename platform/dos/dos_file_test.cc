#include "platform/dos/dos_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "platform/dos/file_search.h"
#include "platform/dos/file_system_posix.h"
#include "platform/testing/files_testing.h"
#include "platform/testing/installation_testing.h"

namespace {

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(installation_.status()) << installation_.status().message();
    root_ = installation_.mapTemporaryDrive(3);
    ASSERT_FALSE(root_.empty());
  }

  std::string read(std::string_view path) { return readDosFile(path); }
  Status write(std::string_view path, std::string_view text) { return writeDosFile(path, text); }
  // The names in a Unix folder, hidden ones included.
  std::vector<std::string> unixNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TemporaryInstallation installation_;
  std::string root_;
};

TEST_F(DosFileTest, CreateWriteSeekReadLength) {
  DosHandle handle;
  ASSERT_TRUE(dosCreate("D:\\DATA.BIN", &handle));
  EXPECT_GE(handle, 5);
  ASSERT_TRUE(dosWrite(handle, "0123456789", 10));
  int64_t length = 0, position = 0;
  ASSERT_TRUE(dosFileLength(handle, &length));
  EXPECT_EQ(10, length);
  ASSERT_TRUE(dosSeek(handle, 2, SeekFrom::Start, &position));
  EXPECT_EQ(2, position);
  char buffer[16];
  size_t done = 0;
  ASSERT_TRUE(dosRead(handle, buffer, 3, &done));
  EXPECT_EQ("234", std::string(buffer, done));
  ASSERT_TRUE(dosSeek(handle, -2, SeekFrom::End, &position));
  EXPECT_EQ(8, position);
  ASSERT_TRUE(dosRead(handle, buffer, sizeof buffer, &done));
  EXPECT_EQ("89", std::string(buffer, done)) << "a short read only at the end";
  ASSERT_TRUE(dosClose(handle));
  EXPECT_EQ(DOS_INVALID_HANDLE, dosClose(handle).dosError());
  ASSERT_TRUE(dosOpen("D:\\DATA.BIN", OpenMode::Read, &handle));
  EXPECT_EQ(DOS_ACCESS_DENIED, dosWrite(handle, "x", 1).dosError());
  EXPECT_TRUE(dosClose(handle));
  ASSERT_TRUE(dosOpen("D:\\DATA.BIN", OpenMode::Write, &handle));
  EXPECT_EQ(DOS_ACCESS_DENIED, dosRead(handle, buffer, 1, &done).dosError());
  ASSERT_TRUE(dosWrite(handle, "AB", 2));  // Opening for writing does not truncate.
  EXPECT_TRUE(dosClose(handle));
  EXPECT_EQ("AB23456789", readUnixFile(root_ + "/DATA.BIN"));
  EXPECT_EQ(DOS_INVALID_HANDLE, dosRead(handle, buffer, 1, &done).dosError());
  EXPECT_EQ(DOS_INVALID_HANDLE, dosWrite(-1, buffer, 1).dosError());

  // Create truncates an existing file and keeps its name as it is on disk.
  ASSERT_TRUE(write("d:\\data.bin", "x"));
  EXPECT_EQ("x", readUnixFile(root_ + "/DATA.BIN"));
  EXPECT_EQ(std::vector<std::string>{"DATA.BIN"}, unixNames(root_));
}

TEST_F(DosFileTest, ErrorNumbers) {
  ASSERT_EQ(0, ::mkdir((root_ + "/Folder").c_str(), 0755));
  ASSERT_TRUE(writeUnixFile(root_ + "/file.txt", "x"));
  struct Case {
    const char* name;
    std::function<Status()> call;
    int dosError;
  };
  DosHandle h;
  const std::string tooLong = "D:\\" + std::string(257, 'x');
  const Case cases[] = {
      {"open missing file", [&] { return dosOpen("D:\\NONE.TXT", OpenMode::Read, &h); },
       DOS_FILE_NOT_FOUND},
      {"open in missing folder", [&] { return dosOpen("D:\\NOWHERE\\A.TXT", OpenMode::Read, &h); },
       DOS_PATH_NOT_FOUND},
      {"file used as folder", [&] { return dosOpen("D:\\FILE.TXT\\A.TXT", OpenMode::Read, &h); },
       DOS_PATH_NOT_FOUND},
      {"open a folder", [&] { return dosOpen("D:\\FOLDER", OpenMode::Read, &h); },
       DOS_ACCESS_DENIED},
      {"create over a folder", [&] { return dosCreate("D:\\FOLDER", &h); }, DOS_ACCESS_DENIED},
      {"create a drive root", [&] { return dosCreate("D:\\", &h); }, DOS_ACCESS_DENIED},
      {"create in missing folder", [&] { return dosCreate("D:\\NOWHERE\\A.TXT", &h); },
       DOS_PATH_NOT_FOUND},
      {"unmapped drive", [&] { return dosOpen("Q:\\A.TXT", OpenMode::Read, &h); },
       DOS_PATH_NOT_FOUND},
      {"path too long", [&] { return dosCreate(tooLong, &h); }, DOS_PATH_NOT_FOUND},
      {"delete missing", [&] { return dosDelete("D:\\NONE.TXT"); }, DOS_FILE_NOT_FOUND},
      {"delete a folder", [&] { return dosDelete("D:\\FOLDER"); }, DOS_ACCESS_DENIED},
      {"make existing folder", [&] { return dosMakeDirectory("D:\\folder"); }, DOS_ACCESS_DENIED},
      {"rename over another file", [&] { return dosRename("D:\\FILE.TXT", "D:\\FOLDER"); },
       DOS_ACCESS_DENIED},
      {"rename across drives", [&] { return dosRename("D:\\FILE.TXT", "C:\\FILE.TXT"); },
       DOS_NOT_SAME_DEVICE},
      {"reserved character", [&] { return dosOpen("D:\\A*B", OpenMode::Read, &h); },
       DOS_FILE_NOT_FOUND},
      {"reserved character in a folder", [&] { return dosCreate("D:\\A?B\\X", &h); },
       DOS_PATH_NOT_FOUND},
      {"name that cannot be a Unix name",
       [&] {
         return dosOpen(
             "D:\\a\x81"
             "2Fb",
             OpenMode::Read, &h);
       },
       DOS_FILE_NOT_FOUND},
  };
  ASSERT_TRUE(writeUnixFile(root_ + "/a*b", "star"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = c.call();
    EXPECT_FALSE(s);
    EXPECT_EQ(c.dosError, s.dosError()) << s.message();
  }
  EXPECT_EQ(257u + 3, tooLong.size());
  EXPECT_EQ((std::vector<std::string>{"Folder", "a*b", "file.txt"}), unixNames(root_))
      << "failed calls leave the folder as it was";
  // A real name with a reserved character is reached through its escape only.
  EXPECT_EQ("star", read("D:\\a\x81"
                         "2Ab"));
}

TEST(PosixErrors, TranslateToDosNumbers) {
  struct Case {
    int err;
    FileOperation operation;
    int dosError;
    StatusCode code;
  };
  const Case cases[] = {
      {ENOENT, FileOperation::OpenFile, DOS_FILE_NOT_FOUND, StatusCode::NotFound},
      {ENOENT, FileOperation::ListDirectory, DOS_PATH_NOT_FOUND, StatusCode::NotFound},
      {ENOTDIR, FileOperation::OpenFile, DOS_PATH_NOT_FOUND, StatusCode::NotFound},
      {ELOOP, FileOperation::OpenFile, DOS_PATH_NOT_FOUND, StatusCode::NotFound},
      {EACCES, FileOperation::OpenFile, DOS_ACCESS_DENIED, StatusCode::AccessDenied},
      {EROFS, FileOperation::CreateFile, DOS_ACCESS_DENIED, StatusCode::AccessDenied},
      {EISDIR, FileOperation::CreateFile, DOS_ACCESS_DENIED, StatusCode::AccessDenied},
      {EMFILE, FileOperation::OpenFile, DOS_TOO_MANY_OPEN_FILES, StatusCode::IoError},
      {ENOSPC, FileOperation::WriteFile, DOS_DISK_FULL, StatusCode::IoError},
      {EDQUOT, FileOperation::WriteFile, DOS_DISK_FULL, StatusCode::IoError},
      {EIO, FileOperation::ReadFile, DOS_READ_FAULT, StatusCode::IoError},
      {EIO, FileOperation::WriteFile, DOS_WRITE_FAULT, StatusCode::IoError},
      {EXDEV, FileOperation::ChangeTree, DOS_NOT_SAME_DEVICE, StatusCode::Unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    Status s = posixError("x", c.err, c.operation);
    EXPECT_EQ(c.dosError, s.dosError());
    EXPECT_EQ(c.code, s.code());
  }
}

TEST_F(DosFileTest, CaseInsensitiveResolution) {
  ASSERT_EQ(0, ::mkdir((root_ + "/Sounds").c_str(), 0755));
  ASSERT_TRUE(writeUnixFile(root_ + "/Sounds/Ding.Wav", "ding"));
  ASSERT_TRUE(writeUnixFile(root_ + "/Sounds/caf\xC3\xA9.wav", "cafe"));
  ASSERT_TRUE(writeUnixFile(root_ + "/Sounds/\xE6\x97\xA5.wav", "sun"));
  ASSERT_TRUE(writeUnixFile(root_ + "/Sounds/x.mid", "lower"));
  ASSERT_TRUE(writeUnixFile(root_ + "/Sounds/X.MID", "upper"));
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"D:\\SOUNDS\\DING.WAV", "ding"},
      {"d:\\sounds\\ding.wav", "ding"},
      {"D:/Sounds/Ding.Wav", "ding"},
      {"D:\\SOUNDS\\CAF\xC9.WAV", "cafe"},  // 0xC9 folds to 0xE9.
      {"d:\\sounds\\\x8D"
       "65e5.wav",
       "sun"},                         // An escape in lower case.
      {"D:\\SOUNDS\\x.mid", "lower"},  // The exact name wins over an earlier folded one.
      {"D:\\SOUNDS\\X.MID", "upper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.want, read(c.path));
  }
  // Without an exact match the first folded match in directory order counts: the one listed
  // first by the find services.
  std::unique_ptr<FileSearch> search;
  FoundEntry entry;
  std::string first;
  ASSERT_TRUE(FileSearch::findFirst("D:\\SOUNDS\\X.*", 0x01, &search, &entry));
  first = entry.name;
  EXPECT_EQ(first == "x.mid" ? "lower" : "upper", read("D:\\SOUNDS\\x.MID"));
}

TEST_F(DosFileTest, CacheFollowsTheProgramsOwnChanges) {
  ASSERT_TRUE(write("D:\\Alpha.txt", "1"));
  EXPECT_EQ("1", read("D:\\ALPHA.TXT"));
  ASSERT_TRUE(dosRename("D:\\ALPHA.TXT", "D:\\Beta.txt"));
  EXPECT_EQ("<cannot open>", read("D:\\ALPHA.TXT"));
  EXPECT_EQ("1", read("D:\\BETA.TXT"));
  ASSERT_TRUE(dosRename("D:\\beta.txt", "D:\\BETA.TXT"));  // A new spelling of the same name.
  EXPECT_EQ(std::vector<std::string>{"BETA.TXT"}, unixNames(root_));
  ASSERT_TRUE(dosDelete("D:\\Beta.Txt"));
  EXPECT_EQ("<cannot open>", read("D:\\BETA.TXT"));
  ASSERT_TRUE(dosMakeDirectory("D:\\New"));
  ASSERT_TRUE(write("D:\\NEW\\Inner.Txt", "2"));
  EXPECT_EQ("2", read("d:\\new\\inner.txt"));
  ASSERT_TRUE(dosRename("D:\\NEW", "D:\\Renamed"));
  EXPECT_EQ("2", read("d:\\renamed\\inner.txt"));
  EXPECT_EQ("<cannot open>", read("d:\\new\\inner.txt"));
  // Changes made behind the program's back are seen as well.
  ASSERT_TRUE(writeUnixFile(root_ + "/Renamed/Outside.TXT", "3"));
  EXPECT_EQ("3", read("d:\\renamed\\outside.txt"));
}

TEST_F(DosFileTest, RelativePathsAndUnixPaths) {
  dosSetCurrentDirectory("D:\\");
  ASSERT_TRUE(write("rel.txt", "r"));
  EXPECT_EQ("r", readUnixFile(root_ + "/rel.txt"));
  EXPECT_EQ("D:\\", dosCurrentDirectory());
  std::string unix;
  ASSERT_TRUE(dosToUnixPath("d:\\REL.TXT", &unix));
  EXPECT_EQ(root_ + "/rel.txt", unix);
  ASSERT_TRUE(dosToUnixPath("C:\\VORN\\VORN.INI", &unix));
  EXPECT_EQ(installation_.driveCPath("VORN/VORN.INI"), unix);
}

TEST_F(DosFileTest, CloseAllAndHandleLimit) {
  std::vector<DosHandle> handles;
  ASSERT_TRUE(writeUnixFile(root_ + "/a", "a"));
  Status s;
  for (int i = 0; i < 400; ++i) {
    DosHandle h;
    s = dosOpen("D:\\A", OpenMode::Read, &h);
    if (!s) break;
    handles.push_back(h);
  }
  EXPECT_EQ(DOS_TOO_MANY_OPEN_FILES, s.dosError());
  dosCloseAll();
  for (DosHandle h : handles) EXPECT_FALSE(dosClose(h));
  DosHandle h;
  EXPECT_TRUE(dosOpen("D:\\A", OpenMode::Read, &h));
}

TEST_F(DosFileTest, InjectedWriteFailureIsDiskFull) {
  DosHandle handle;
  ASSERT_TRUE(dosCreate("D:\\OUT.TXT", &handle));
  setWriteFailureForTesting(5);
  EXPECT_TRUE(dosWrite(handle, "abc", 3));
  Status s = dosWrite(handle, "defg", 4);
  EXPECT_FALSE(s);
  EXPECT_EQ(DOS_DISK_FULL, s.dosError());
  EXPECT_EQ(DOS_DISK_FULL, dosWrite(handle, "h", 1).dosError());
  setWriteFailureForTesting(-1);
  EXPECT_TRUE(dosWrite(handle, "i", 1));
  EXPECT_TRUE(dosClose(handle));
  EXPECT_EQ("abcdei", readUnixFile(root_ + "/OUT.TXT"));
}

TEST_F(DosFileTest, FullDeviceFailsEveryWrite) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(0, ::symlink("/dev/full", (root_ + "/FULL").c_str()));
  DosHandle handle;
  ASSERT_TRUE(dosCreate("D:\\FULL", &handle));
  Status s = dosWrite(handle, "data", 4);
  EXPECT_EQ(DOS_DISK_FULL, s.dosError()) << s.message();
  EXPECT_TRUE(dosClose(handle));
  // The atomic replace writes beside the target, never into the device.
  s = dosReplaceFile("D:\\FULL", [](DosHandle h) { return dosWrite(h, "x", 1); });
  EXPECT_FALSE(s);
  EXPECT_EQ(std::vector<std::string>{"FULL"}, unixNames(root_));
}

TEST_F(DosFileTest, FifosAndDanglingLinksAreRefused) {
  ASSERT_EQ(0, ::mkfifo((root_ + "/pipe").c_str(), 0644));
  ASSERT_EQ(0, ::symlink("/nonexistent/target", (root_ + "/dangling").c_str()));
  DosHandle handle;
  EXPECT_EQ(DOS_ACCESS_DENIED, dosOpen("D:\\PIPE", OpenMode::Read, &handle).dosError());
  EXPECT_EQ(DOS_ACCESS_DENIED, dosCreate("D:\\PIPE", &handle).dosError());
  EXPECT_EQ(DOS_ACCESS_DENIED, dosCreate("D:\\DANGLING", &handle).dosError());
  EXPECT_FALSE(dosReplaceFile("D:\\dangling", [](DosHandle) { return Status::ok(); }));
}

TEST_F(DosFileTest, AtomicReplace) {
  ASSERT_TRUE(writeUnixFile(root_ + "/DB.VDB", "old contents"));
  ASSERT_EQ(0, ::chmod((root_ + "/DB.VDB").c_str(), 0640));
  auto writer = [](std::string text) {
    return [text](DosHandle h) { return dosWrite(h, text.data(), text.size()); };
  };
  ASSERT_TRUE(dosReplaceFile("d:\\db.vdb", writer("new")));
  EXPECT_EQ("new", readUnixFile(root_ + "/DB.VDB"));
  struct stat st;
  ASSERT_EQ(0, ::stat((root_ + "/DB.VDB").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777) << "the replaced file keeps its permissions";

  // A failing writer leaves the old file whole and no temporary file behind.
  setWriteFailureForTesting(2);
  EXPECT_EQ(DOS_DISK_FULL, dosReplaceFile("D:\\DB.VDB", writer("longer text")).dosError());
  setWriteFailureForTesting(-1);
  EXPECT_EQ("new", readUnixFile(root_ + "/DB.VDB"));
  EXPECT_EQ(std::vector<std::string>{"DB.VDB"}, unixNames(root_));

  // A new file; and a target reached through a symbolic link is replaced where it lies.
  ASSERT_TRUE(dosReplaceFile("D:\\Fresh.vdb", writer("fresh")));
  EXPECT_EQ("fresh", readUnixFile(root_ + "/Fresh.vdb"));
  ASSERT_EQ(0, ::mkdir((root_ + "/real").c_str(), 0755));
  ASSERT_TRUE(writeUnixFile(root_ + "/real/target.ini", "t"));
  ASSERT_EQ(0, ::symlink("real/target.ini", (root_ + "/link.ini").c_str()));
  ASSERT_TRUE(dosReplaceFile("D:\\LINK.INI", writer("through link")));
  EXPECT_EQ("through link", readUnixFile(root_ + "/real/target.ini"));
  struct stat link;
  ASSERT_EQ(0, ::lstat((root_ + "/link.ini").c_str(), &link));
  EXPECT_TRUE(S_ISLNK(link.st_mode));

  // Abandon removes only the temporary file it made; commit with a closed handle fails cleanly.
  DosHandle handle;
  std::string temporary;
  ASSERT_TRUE(dosBeginReplace("D:\\DB.VDB", &handle, &temporary));
  dosCloseAll();
  EXPECT_FALSE(dosCommitReplace(handle, temporary, "D:\\DB.VDB"));
  EXPECT_EQ("new", readUnixFile(root_ + "/DB.VDB"));
  dosAbandonReplace(handle, root_ + "/DB.VDB");
  EXPECT_EQ("new", readUnixFile(root_ + "/DB.VDB"));
  EXPECT_EQ((std::vector<std::string>{"DB.VDB", "Fresh.vdb", "link.ini", "real"}),
            unixNames(root_));
}

// The temporary file of a replace in progress is locked by its writer: another instance's
// clean-up leaves it alone however old it is, and removes it once the writer is gone.
TEST_F(DosFileTest, LiveTemporaryOfAnotherProcessIsNeverRemoved) {
  int ready[2], done[2];
  ASSERT_EQ(0, ::pipe(ready));
  ASSERT_EQ(0, ::pipe(done));
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    DosHandle handle = -1;
    std::string temporary;
    if (!dosBeginReplace("D:\\DB.VDB", &handle, &temporary)) ::_exit(2);
    if (!dosWrite(handle, "half", 4)) ::_exit(2);
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    std::filesystem::last_write_time(temporary, past);
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1) ::_exit(3);
    ::raise(SIGKILL);  // The writer dies with its file unfinished.
  }
  char byte = 0;
  ASSERT_EQ(1, ::read(ready[0], &byte, 1));
  std::vector<std::string> names = unixNames(root_);
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ(0u, names[0].rfind(".vorn-replace-", 0)) << names[0];
  dosRemoveStaleTemporaries("D:\\");
  EXPECT_EQ(names, unixNames(root_)) << "the live file of the other process was removed";
  ASSERT_EQ(1, ::write(done[1], &byte, 1));
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  dosRemoveStaleTemporaries("D:\\");
  EXPECT_EQ(std::vector<std::string>{}, unixNames(root_));
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// Takes permissions away with chmod; for the super-user, whom they do not bind, the file
// services are made to refuse as the permissions would, so that these cases run as root too.
void takePermissions(const std::string& unixPath, mode_t mode, AccessDenial denial) {
  ASSERT_EQ(0, ::chmod(unixPath.c_str(), mode));
  if (::geteuid() == 0) denyAccessForTesting(unixPath, denial);
}

TEST_F(DosFileTest, ReadOnlyTargets) {
  ASSERT_TRUE(writeUnixFile(root_ + "/RO.TXT", "keep"));
  takePermissions(root_ + "/RO.TXT", 0444, AccessDenial::ReadOnly);
  DosHandle handle;
  EXPECT_EQ(DOS_ACCESS_DENIED, dosCreate("D:\\RO.TXT", &handle).dosError());
  EXPECT_EQ(DOS_ACCESS_DENIED, dosDelete("D:\\RO.TXT").dosError());
  EXPECT_EQ(DOS_ACCESS_DENIED,
            dosReplaceFile("D:\\RO.TXT", [](DosHandle) { return Status::ok(); }).dosError());
  EXPECT_EQ("keep", readUnixFile(root_ + "/RO.TXT"));
}

TEST_F(DosFileTest, UnreadableFilesAndFolders) {
  ASSERT_TRUE(writeUnixFile(root_ + "/secret.txt", "x"));
  takePermissions(root_ + "/secret.txt", 0, AccessDenial::Unreadable);
  ASSERT_EQ(0, ::mkdir((root_ + "/Closed").c_str(), 0755));
  ASSERT_TRUE(writeUnixFile(root_ + "/Closed/inner.txt", "y"));
  takePermissions(root_ + "/Closed", 0, AccessDenial::Unreadable);
  DosHandle handle;
  EXPECT_EQ(DOS_ACCESS_DENIED, dosOpen("D:\\SECRET.TXT", OpenMode::Read, &handle).dosError());
  EXPECT_FALSE(dosOpen("D:\\CLOSED\\INNER.TXT", OpenMode::Read, &handle));
  EXPECT_FALSE(dosCreate("D:\\CLOSED\\NEW.TXT", &handle));
  std::unique_ptr<FileSearch> search;
  FoundEntry entry;
  EXPECT_FALSE(FileSearch::findFirst("D:\\CLOSED\\*.*", 0x37, &search, &entry));
  EXPECT_FALSE(dosRename("D:\\CLOSED\\INNER.TXT", "D:\\CLOSED\\OUTER.TXT"));
  allowAccessForTesting(root_ + "/Closed");
  ASSERT_EQ(0, ::chmod((root_ + "/Closed").c_str(), 0755));
}

TEST_F(DosFileTest, VanishedFiles) {
  ASSERT_TRUE(writeUnixFile(root_ + "/gone.wav", "x"));
  std::unique_ptr<FileSearch> search;
  FoundEntry entry;
  ASSERT_TRUE(FileSearch::findFirst("D:\\*.*", 0x01, &search, &entry));
  ASSERT_EQ(0, ::unlink((root_ + "/gone.wav").c_str()));
  DosHandle handle;
  EXPECT_EQ(DOS_FILE_NOT_FOUND, dosOpen("D:\\" + entry.name, OpenMode::Read, &handle).dosError());
}

}  // namespace
