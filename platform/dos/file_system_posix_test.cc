#include "platform/dos/file_system_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/dos/dos_file.h"
#include "platform/dos/file_search.h"
#include "platform/testing/files_testing.h"
#include "platform/testing/installation_testing.h"

namespace {

// Case twins: folders (or a file and a folder) in one parent whose names differ only in case.
// The order in which a folder lists its entries cannot be chosen in a test, so every case is
// built so that its answer holds in either order: only one chain leads to the file, or the path
// is written in the exact case of the chain that must win.
class CaseTwinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(installation_.status()) << installation_.status().message();
    root_ = installation_.mapTemporaryDrive(3);
    ASSERT_FALSE(root_.empty());
  }

  void makeFolder(const std::string& relative) {
    ASSERT_EQ(0, ::mkdir((root_ + "/" + relative).c_str(), 0755)) << relative;
  }
  // Each file holds its own relative path, so that a read shows which one was reached.
  void makeFile(const std::string& relative) {
    ASSERT_TRUE(writeUnixFile(root_ + "/" + relative, relative)) << relative;
  }
  std::string read(std::string_view path) { return readDosFile(path); }
  Status write(std::string_view path, std::string_view text) { return writeDosFile(path, text); }
  std::vector<std::string> unixNames(const std::string& relative) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_ + "/" + relative)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TemporaryInstallation installation_;
  std::string root_;
};

// The folders of a case in both orders of creation: as given, and with the folders of each depth
// made in reverse (parents still before their children). File systems that list in creation
// order (tmpfs) thus show both orders of a pair of twins; others (ext4) list by a hash of the
// name, which the cases do not depend on either.
std::vector<std::vector<std::string>> bothCreationOrders(const std::vector<std::string>& folders) {
  std::vector<std::string> reversed(folders.rbegin(), folders.rend());
  std::stable_sort(
      reversed.begin(), reversed.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
      });
  return {folders, reversed};
}

// The entries of a tree written as one text: names separated by spaces, folders with a trailing
// slash, each after its parent.
void splitTree(std::string_view tree, std::vector<std::string>* folders,
               std::vector<std::string>* files) {
  size_t start = 0;
  while (start < tree.size()) {
    size_t end = std::min(tree.find(' ', start), tree.size());
    std::string_view entry = tree.substr(start, end - start);
    if (entry.back() == '/') {
      folders->emplace_back(entry.substr(0, entry.size() - 1));
    } else {
      files->emplace_back(entry);
    }
    start = end + 1;
  }
}

TEST_F(CaseTwinTest, ResolutionTriesEveryTwinFolder) {
  constexpr LeafMode Must = LeafMode::MustExist;
  constexpr LeafMode May = LeafMode::MayBeMissing;
  struct Case {
    const char* name;
    const char* tree;  // As for splitTree, below the case's own folder.
    const char* path;  // Below the case's own folder.
    LeafMode mode;
    const char* want;  // The Unix path below the case's folder, or nullptr for a failure.
    bool exists;
    int dosError;  // For a failure.
  };
  const Case cases[] = {
      {"file in Only/, empty only/, upper case", "Only/ only/ Only/x.wav", "ONLY\\X.WAV", Must,
       "Only/x.wav", true, 0},
      {"file in Only/, empty only/, the empty one's case", "Only/ only/ Only/x.wav", "only\\x.wav",
       Must, "Only/x.wav", true, 0},
      {"file in only/, empty Only/", "Only/ only/ only/x.wav", "Only\\X.WAV", Must, "only/x.wav",
       true, 0},
      {"twins at two levels", "A/ A/b/ a/ a/B/ a/B/f.wav", "A\\B\\F.WAV", Must, "a/B/f.wav", true,
       0},
      {"twins at two levels, lower case", "A/ A/b/ a/ a/B/ a/B/f.wav", "a\\b\\f.wav", Must,
       "a/B/f.wav", true, 0},
      {"twins in the inner folder only", "A/ A/b/ A/B/ A/B/f.wav", "a\\b\\F.WAV", Must, "A/B/f.wav",
       true, 0},
      {"one twin lacks the inner folder", "A/ a/ a/B/ a/B/f.wav", "A\\B\\F.WAV", Must, "a/B/f.wav",
       true, 0},
      {"a file beside a folder of the same name", "x/ X x/f.wav", "X\\F.WAV", Must, "x/f.wav", true,
       0},
      {"writing goes where the file is", "Only/ only/ Only/x.wav", "only\\X.WAV", May, "Only/x.wav",
       true, 0},
      {"writing goes where the file is, two levels", "A/ A/b/ a/ a/B/ a/B/f.wav", "A\\b\\F.WAV",
       May, "a/B/f.wav", true, 0},
      // The first chain with the leaf wins, not the chain with the best-cased leaf.
      {"leaf twins in twin folders, exact folder", "Only/ only/ Only/X.WAV only/x.wav",
       "Only\\x.wav", Must, "Only/X.WAV", true, 0},
      {"leaf twins in twin folders, other folder", "Only/ only/ Only/X.WAV only/x.wav",
       "only\\X.WAV", Must, "only/x.wav", true, 0},
      {"in neither folder", "Only/ only/ Only/x.wav", "ONLY\\Y.WAV", Must, nullptr, false,
       DOS_FILE_NOT_FOUND},
      {"created in the exact-case chain", "Only/ only/ Only/x.wav", "only\\Y.WAV", May,
       "only/Y.WAV", false, 0},
      {"created in the exact-case chain, other case", "Only/ only/ only/x.wav", "Only\\Y.WAV", May,
       "Only/Y.WAV", false, 0},
      {"created in the first chain of existing folders", "A/ a/ a/B/", "A\\B\\NEW.WAV", May,
       "a/B/NEW.WAV", false, 0},
      {"a folder in one twin only, leaf missing", "A/ a/ a/B/", "A\\B\\NEW.WAV", Must, nullptr,
       false, DOS_FILE_NOT_FOUND},
      {"no twin holds the folder", "A/ a/", "A\\B\\F.WAV", May, nullptr, false, DOS_PATH_NOT_FOUND},
  };
  int tree = 0;
  for (const Case& c : cases) {
    std::vector<std::string> givenFolders, files;
    splitTree(c.tree, &givenFolders, &files);
    for (const std::vector<std::string>& folders : bothCreationOrders(givenFolders)) {
      SCOPED_TRACE(std::string(c.name) + (folders == givenFolders ? "" : " (reverse order)"));
      const std::string top = "T" + std::to_string(tree++);
      makeFolder(top);
      for (const std::string& f : folders) makeFolder(top + "/" + f);
      for (const std::string& f : files) makeFile(top + "/" + f);
      ResolvedPath resolved;
      Status s = resolveDosPathText("D:\\" + top + "\\" + c.path, c.mode, &resolved);
      if (c.want == nullptr) {
        EXPECT_EQ(c.dosError, s.dosError()) << s.message();
        continue;
      }
      ASSERT_TRUE(s) << s.message();
      const std::string want = root_ + "/" + top + "/" + c.want;
      EXPECT_EQ(want, resolved.unixPath);
      EXPECT_EQ(want.substr(0, want.rfind('/')), resolved.parentPath);
      EXPECT_EQ(want.substr(want.rfind('/') + 1), resolved.leafName);
      EXPECT_EQ(c.exists, resolved.exists);
    }
  }
}

TEST_F(CaseTwinTest, FileServicesReachTheFileInAnyTwin) {
  for (const std::vector<std::string>& folders : bothCreationOrders({"Only", "only"})) {
    SCOPED_TRACE(folders.front() + " made first");
    forgetAllDirectoryListings();
    std::filesystem::remove_all(root_ + "/Only");
    std::filesystem::remove_all(root_ + "/only");
    for (const std::string& f : folders) makeFolder(f);
    makeFile("Only/x.wav");
    EXPECT_EQ("Only/x.wav", read("D:\\ONLY\\X.WAV"));
    EXPECT_EQ("Only/x.wav", read("d:\\only\\x.wav"));
    // Writing replaces the file where it is instead of making one in the empty twin.
    ASSERT_TRUE(write("d:\\only\\x.wav", "new"));
    EXPECT_EQ("new", readUnixFile(root_ + "/Only/x.wav"));
    EXPECT_TRUE(unixNames("only").empty());
    std::string unixPath;
    ASSERT_TRUE(dosToUnixPath("D:\\ONLY\\X.WAV", &unixPath));
    EXPECT_EQ(root_ + "/Only/x.wav", unixPath);
    // A file created in the other twin after resolution has read that folder is found at once,
    // under either spelling of the folder.
    ASSERT_TRUE(write("D:\\only\\Y.WAV", "y"));
    EXPECT_EQ(std::vector<std::string>{"Y.WAV"}, unixNames("only"));
    EXPECT_EQ("y", read("D:\\Only\\y.wav"));
    EXPECT_EQ("y", read("D:\\ONLY\\Y.WAV"));
    makeFile("only/z.wav");  // Behind the program's back.
    EXPECT_EQ("only/z.wav", read("D:\\Only\\Z.WAV"));
    // A rename within the DOS folder keeps the file in its Unix folder.
    ASSERT_TRUE(dosRename("D:\\ONLY\\X.WAV", "D:\\ONLY\\RENAMED.WAV"));
    EXPECT_EQ(std::vector<std::string>{"RENAMED.WAV"}, unixNames("Only"));
    EXPECT_EQ("new", read("d:\\only\\renamed.wav"));
    ASSERT_TRUE(dosDelete("D:\\only\\renamed.wav"));
    EXPECT_TRUE(unixNames("Only").empty());
  }
}

TEST_F(CaseTwinTest, SearchesFindTheFileAndListTheResolvedFolder) {
  for (const std::vector<std::string>& folders : bothCreationOrders({"Only", "only"})) {
    SCOPED_TRACE(folders.front() + " made first");
    forgetAllDirectoryListings();
    std::filesystem::remove_all(root_ + "/Only");
    std::filesystem::remove_all(root_ + "/only");
    for (const std::string& f : folders) makeFolder(f);
    makeFile("Only/x.wav");
    makeFile("only/other.wav");
    std::unique_ptr<FileSearch> search;
    FoundEntry entry;
    // A single name is looked for in every twin.
    ASSERT_TRUE(FileSearch::findFirst("D:\\ONLY\\X.WAV", 0x01, &search, &entry));
    EXPECT_EQ("x.wav", entry.name);
    EXPECT_EQ(std::string("Only/x.wav").size(), entry.fileSize());
    EXPECT_FALSE(search->findNext(&entry));
    EXPECT_TRUE(fileExists("d:\\only\\x.wav", 0x01));
    EXPECT_FALSE(fileExists("d:\\only\\y.wav", 0x37));
    // A listing shows one folder: the exact-case one, else the one resolution picks for the
    // folder's own path.
    std::string picked;
    ASSERT_TRUE(dosToUnixPath("D:\\ONLY", &picked));
    struct Case {
      const char* pattern;
      std::string want;
    };
    const Case cases[] = {
        {"D:\\Only\\*.*", "x.wav"},
        {"D:\\only\\*.*", "other.wav"},
        {"D:\\ONLY\\*.*", picked == root_ + "/Only" ? "x.wav" : "other.wav"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.pattern);
      std::vector<std::string> names;
      ASSERT_TRUE(FileSearch::findFirst(c.pattern, 0x01, &search, &entry));
      do {
        names.push_back(entry.name);
      } while (search->findNext(&entry));
      EXPECT_EQ(std::vector<std::string>{c.want}, names);
    }
  }
}

// Twins at every level multiply the chains; the search gives up after MaxCandidateChains (64)
// chains, which covers a pair of twins at each of six levels. On purpose: a tree made to defeat
// the search cannot make one open take exponential time.
TEST_F(CaseTwinTest, TheNumberOfChainsIsBounded) {
  struct Case {
    const char* name;
    int levels;
    bool found;
  };
  const Case cases[] = {
      {"twins at six levels, file in the last chain", 6, true},
      {"twins at eight levels, file in the last chain", 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string top = "Levels" + std::to_string(c.levels);
    makeFolder(top);
    // A full tree of "A" and "a" folders; the path is written "A\A\...", so the exact chain
    // comes first and the all-lower-case chain, which holds the file, comes last.
    std::vector<std::string> level = {top};
    for (int depth = 0; depth < c.levels; ++depth) {
      std::vector<std::string> next;
      for (const std::string& parent : level) {
        for (const char* name : {"A", "a"}) {
          next.push_back(parent + "/" + name);
          makeFolder(next.back());
        }
      }
      level = std::move(next);
    }
    std::string file = top, dosPath = "D:\\" + top;
    for (int depth = 0; depth < c.levels; ++depth) {
      file += "/a";
      dosPath += "\\A";
    }
    makeFile(file + "/f.wav");
    ResolvedPath resolved;
    Status s = resolveDosPathText(dosPath + "\\F.WAV", LeafMode::MustExist, &resolved);
    EXPECT_EQ(c.found ? 0 : DOS_FILE_NOT_FOUND, s.dosError()) << s.message();
  }
}

}  // namespace
