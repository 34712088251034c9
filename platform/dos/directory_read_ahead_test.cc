#include "platform/dos/directory_read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/drive_map.h"
#include "platform/dos/file_search.h"
#include "platform/testing/installation_testing.h"

namespace {

namespace fs = std::filesystem;

// Every entry a depth-first walk of `root` (a path ending in a backslash) lists, as path and
// attribute, in the order listed. It enters the folders `enter` accepts ("." and ".." never).
std::vector<std::string> walk(const std::string& root, uint8_t mask,
                              const std::function<bool(const std::string&)>& enter) {
  std::vector<std::string> seen;
  std::function<void(const std::string&)> visit = [&](const std::string& at) {
    std::unique_ptr<FileSearch> search;
    FoundEntry entry;
    if (!FileSearch::findFirst(at + "*.*", mask, &search, &entry)) {
      seen.push_back(at + " (not listed)");
      return;
    }
    do {
      seen.push_back(at + entry.name + " " + std::to_string(entry.attribute));
      if ((entry.attribute & FA_DIRECTORY) == 0 || entry.name == "." || entry.name == "..") {
        continue;
      }
      const std::string path = at + entry.name + "\\";
      if (enter(path)) visit(path);
    } while (search->findNext(&entry));
  };
  visit(root);
  return seen;
}

void touch(const fs::path& path) { ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644)); }

// A generated tree of about 3,000 folders and 12,000 files on D: (and a small one on E:):
// random fan-out and depth, hidden folders and files, links to files and folders, empty
// folders, a folder with many entries, and names that need escapes.
class DirectoryReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(installation_.status().isOk());
    d_ = installation_.mapTemporaryDrive(3);
    const fs::path d = d_;
    const fs::path e = installation_.mapTemporaryDrive(4);
    ASSERT_FALSE(d_.empty());
    std::mt19937 random(1234);
    std::vector<fs::path> folders = {d};
    for (size_t parent = 0; folders.size() < 3000; ++parent) {
      const int children = static_cast<int>(random() % 5);
      for (int c = 0; c < children; ++c) {
        const bool hidden = random() % 40 == 0;
        const fs::path folder =
            folders[parent % folders.size()] /
            ((hidden ? "." : "") + std::string("Dir") + std::to_string(folders.size()) +
             (random() % 30 == 0 ? "\xC3\xA9" : ""));
        fs::create_directory(folder);
        folders.push_back(folder);
      }
    }
    for (int k = 0; k < 12000; ++k) {
      const fs::path& folder = folders[random() % folders.size()];
      const bool hidden = random() % 50 == 0;
      touch(folder / ((hidden ? "." : "") + std::string("File") + std::to_string(k) + ".wav"));
      if (k % 300 == 0)
        fs::create_symlink(folders[random() % folders.size()],
                           folder / ("link" + std::to_string(k)));
      if (k % 500 == 0)
        fs::create_symlink(folder / "File0.wav", folder / ("flink" + std::to_string(k)));
    }
    for (int k = 0; k < 2500; ++k) touch(folders[7] / ("Many" + std::to_string(k) + ".txt"));
    fs::create_directories(e / "Sub" / "Deeper");
    touch(e / "Sub" / "a.mid");
  }
  TemporaryInstallation installation_;
  std::string d_;
};

TEST_F(DirectoryReadAheadTest, WalksFindTheSameEntriesInTheSameOrder) {
  const auto everything = [](const std::string&) { return true; };
  // Skips some subtrees, so that the read-ahead must drop what it read for them.
  const auto someFolders = [](const std::string& path) { return path.size() % 3 != 0; };
  struct Case {
    const char* name;
    uint8_t mask;
    std::function<bool(const std::string&)> enter;
  };
  const Case cases[] = {
      {"the scan's mask", 0x31, everything},
      {"hidden entries too", 0x33, everything},
      {"with system entries", 0x37, everything},
      {"some subtrees skipped", 0x31, someFolders},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> plainD = walk("D:\\", c.mask, c.enter);
    const std::vector<std::string> plainE = walk("E:\\", c.mask, c.enter);
    ASSERT_GT(plainD.size(), 1000u);
    std::vector<std::string> aheadD, aheadE;
    size_t hits = 0;
    {
      const DirectoryReadAhead readAhead;
      aheadD = walk("D:\\", c.mask, c.enter);
      aheadE = walk("E:\\", c.mask, c.enter);  // Another walk: D:'s listings are dropped.
      hits = readAheadHitsForTesting();
    }
    EXPECT_EQ(plainD, aheadD);
    EXPECT_EQ(plainE, aheadE);
    // The workers race the walk, so how many listings they read first depends on the machine.
    EXPECT_GT(hits, 0u) << "the pool read none of the listings";
    // Without read-ahead again: nothing is left behind.
    EXPECT_EQ(plainD, walk("D:\\", c.mask, c.enter));
  }
}

TEST_F(DirectoryReadAheadTest, FoldersThatChangeOrVanishDuringTheWalkEndItCleanly) {
  const DirectoryReadAhead readAhead;
  const fs::path d = d_;
  bool removed = false;
  const std::vector<std::string> seen = walk("D:\\", 0x31, [&](const std::string&) {
    if (!removed) {
      // Whatever was read ahead for these goes away before the walk gets there.
      for (const auto& child : fs::directory_iterator(d)) {
        if (child.is_directory() && child.path().filename().string().rfind("Dir", 0) == 0) {
          fs::remove_all(child.path());
          removed = true;
        }
      }
    }
    return true;
  });
  EXPECT_TRUE(removed);
  EXPECT_FALSE(seen.empty());
  // The tree as it is now is walked the same with and without read-ahead.
  EXPECT_EQ(walk("D:\\", 0x31, [](const std::string&) { return true; }), [&] {
    std::vector<std::string> again;
    {
      const DirectoryReadAhead inner;  // Does nothing while the outer one lives.
      again = walk("D:\\", 0x31, [](const std::string&) { return true; });
    }
    return again;
  }());
}

// The names in a listing, "." and ".." left out.
std::set<std::string> namesIn(const DirectoryListing& listing) {
  std::set<std::string> names;
  for (size_t offset = 0; offset < listing.records.size();) {
    const auto* d = reinterpret_cast<const struct dirent64*>(listing.records.data() + offset);
    offset += d->d_reclen;
    const std::string name = d->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  return names;
}

// How many descriptors of this process are open on `folder` or below it.
int descriptorsOpenBelow(const fs::path& folder) {
  const std::string below = fs::canonical(folder).string();
  int n = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(fd.path(), error).string();
    if (!error && target.rfind(below, 0) == 0) ++n;
  }
  return n;
}

// A worker that read a folder for one walk and comes back to the pool after the next walk has
// queued the same folder again drops what it read: the next walk gets the folder as it is now,
// and no listing is left open. The test holds the worker between its read and its return.
TEST(DirectoryReadAheadRace, AListingReadForTheLastWalkIsNotGivenToTheNextOne) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status().isOk());
  const fs::path root = installation.mapTemporaryDrive(3);
  fs::create_directories(root / "A");
  touch(root / "A" / "old.wav");
  const std::string folderA = (root / "A").string();

  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, released = false, placed = false;
  std::thread::id heldWorker;
  setReadAheadHookForTesting([&](ReadAheadStep step, const std::string& path) {
    if (path != folderA) return;
    std::unique_lock<std::mutex> lock(mutex);
    if (step == ReadAheadStep::Read && !held) {
      held = true;
      heldWorker = std::this_thread::get_id();
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    } else if (step == ReadAheadStep::Placed && std::this_thread::get_id() == heldWorker) {
      placed = true;
      changed.notify_all();
    }
  });
  struct HookReset {
    ~HookReset() { setReadAheadHookForTesting(nullptr); }
  } hookReset;  // Ends after the pool below, also when an assertion ends the test.
  auto waitFor = [&](const bool& flag) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return flag; });
  };
  std::set<std::string> seen;
  {
    const DirectoryReadAhead readAhead;
    // Lets the held worker go before the pool is stopped, also when an assertion ends the test.
    struct Release {
      std::mutex& mutex;
      std::condition_variable& changed;
      bool& released;
      ~Release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
      }
    } release{mutex, changed, released};
    DirectoryListing listing;
    ASSERT_TRUE(takeReadAheadListing(root.string(), 0x31, &listing));  // A walk queues A.
    ::close(listing.fd);
    ASSERT_TRUE(waitFor(held)) << "no worker read A";
    touch(root / "A" / "new.wav");
    // The tree is walked again: A is queued anew while the held worker still has the old one.
    ASSERT_TRUE(takeReadAheadListing(root.string(), 0x31, &listing));
    ::close(listing.fd);
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
      changed.notify_all();
    }
    ASSERT_TRUE(waitFor(placed)) << "the held worker did not come back";
    ASSERT_TRUE(takeReadAheadListing(folderA, 0x31, &listing));
    seen = namesIn(listing);
    ::close(listing.fd);
  }
  EXPECT_EQ((std::set<std::string>{"new.wav", "old.wav"}), seen);
  EXPECT_EQ(0, descriptorsOpenBelow(root)) << "a listing was dropped without being closed";
}

// A worker that claimed a folder for one walk and comes to it only after the next walk has
// queued the folder again, and another worker has claimed it anew, leaves it to that worker:
// were both to take it, the one from the last walk would drop what it read and leave the folder
// marked as in reading, and the walk would wait for it forever. The test holds both workers
// before they look at their claims and lets the one from the last walk go first.
TEST(DirectoryReadAheadRace, AClaimFromTheLastWalkIsLeftToTheWorkerOfTheNextOne) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "the pool has a single worker";
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status().isOk());
  const fs::path root = installation.mapTemporaryDrive(3);
  for (int k = 0; k < 16; ++k) fs::create_directories(root / ("Sub" + std::to_string(k)));

  std::mutex mutex;
  std::condition_variable changed;
  std::string folder;  // The folder the first claim is held at.
  std::thread::id oldWorker, newWorker;
  bool oldHeld = false, newHeld = false, oldReleased = false, newReleased = false;
  bool oldSkipped = false, oldRead = false;
  setReadAheadHookForTesting([&](ReadAheadStep step, const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (step == ReadAheadStep::Claim && !oldHeld) {
      oldHeld = true;
      folder = path;
      oldWorker = self;
      changed.notify_all();
      changed.wait(lock, [&] { return oldReleased; });
    } else if (step == ReadAheadStep::Claim && path == folder && self != oldWorker &&
               !newHeld) {
      newHeld = true;
      newWorker = self;
      changed.notify_all();
      changed.wait(lock, [&] { return newReleased; });
    } else if (path == folder && self == oldWorker && step == ReadAheadStep::Skipped) {
      oldSkipped = true;
      changed.notify_all();
    } else if (path == folder && self == oldWorker && step == ReadAheadStep::Read) {
      oldRead = true;
      changed.notify_all();
    }
  });
  struct HookReset {
    ~HookReset() { setReadAheadHookForTesting(nullptr); }
  } hookReset;  // Ends after the pool below, also when an assertion ends the test.
  auto waitFor = [&](const std::function<bool()>& condition) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), condition);
  };
  {
    const DirectoryReadAhead readAhead;
    // Lets the held workers go before the pool is stopped, also when an assertion ends the test.
    struct Release {
      std::mutex& mutex;
      std::condition_variable& changed;
      bool& oldReleased;
      bool& newReleased;
      ~Release() {
        std::lock_guard<std::mutex> lock(mutex);
        oldReleased = newReleased = true;
        changed.notify_all();
      }
    } release{mutex, changed, oldReleased, newReleased};
    DirectoryListing listing;
    ASSERT_TRUE(takeReadAheadListing(root.string(), 0x31, &listing));  // Queues the subfolders.
    ::close(listing.fd);
    ASSERT_TRUE(waitFor([&] { return oldHeld; })) << "no worker claimed a folder";
    // The tree is walked again: the held folder is queued anew, and another worker claims it.
    ASSERT_TRUE(takeReadAheadListing(root.string(), 0x31, &listing));
    ::close(listing.fd);
    ASSERT_TRUE(waitFor([&] { return newHeld; })) << "no other worker claimed " << folder;
    {
      std::lock_guard<std::mutex> lock(mutex);
      oldReleased = true;
      changed.notify_all();
    }
    ASSERT_TRUE(waitFor([&] { return oldSkipped || oldRead; }));
    // Not walked on after a wrong take: the walk would wait for the folder forever.
    ASSERT_FALSE(oldRead) << "the worker of the last walk read " << folder << " claimed anew";
    {
      std::lock_guard<std::mutex> lock(mutex);
      newReleased = true;
      changed.notify_all();
    }
    ASSERT_TRUE(takeReadAheadListing(folder, 0x31, &listing));
    ::close(listing.fd);
  }
  EXPECT_EQ(0, descriptorsOpenBelow(root)) << "a listing was dropped without being closed";
}

}  // namespace
