#pragma once
// Directory listings read ahead of a walk. While a DirectoryReadAhead lives, the file search
// hands each listing of a whole folder ("*.*" with directories admitted) that it reads to a small
// pool of worker threads, which read the listings of its subfolders before the walk asks for
// them: a bounded number ahead (at most MaxListingsAhead listings and about MaxBytesAhead bytes
// of directory entries), the nearest first in the order of a depth-first walk in directory
// order. The walk itself stays on its own thread and sees exactly the listings it would read
// itself, each as true at some moment (a folder that changes between the read-ahead and the
// visit shows as it was when it was read, as with any walk; one removed meanwhile is not listed).
//
// Used by the POSIX file search (file_search_posix.cc); the scan keeps one alive while it walks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/object_identity_posix.h"

class DirectoryReadAhead {
 public:
  // Starts the pool: one thread per processor core, at most MaxWorkers. Does nothing while
  // another DirectoryReadAhead lives.
  DirectoryReadAhead();
  // Stops the pool and drops every listing read ahead that the walk did not ask for.
  ~DirectoryReadAhead();
  DirectoryReadAhead(const DirectoryReadAhead&) = delete;
  DirectoryReadAhead& operator=(const DirectoryReadAhead&) = delete;

  // A few workers keep well ahead of the walk; more only contend with it for the pool's lock
  // and the kernel's directory caches and make the walk slower.
  static constexpr int MaxWorkers = 4;
  static constexpr size_t MaxListingsAhead = 64;
  static constexpr size_t MaxBytesAhead = size_t{4} << 20;

 private:
  bool owner_ = false;
};

// One look at an entry that the listing cannot tell enough about by itself (a directory, or an
// entry of unknown type): whether it could be looked at, and what it is.
struct EntryLook {
  bool seen = false;
  ObjectIdentity identity;
};

// The whole listing of one folder, as one open of it read it.
struct DirectoryListing {
  int fd = -1;                // The open folder; the listing's owner closes it.
  ObjectIdentity folder;      // The folder itself.
  std::vector<char> records;  // Its getdents64 records, in directory order.
  // A look at every directory and every entry of unknown type other than "." and "..", in
  // directory order.
  std::vector<EntryLook> looks;
};

// Opens the folder at `unixPath` and reads its whole listing with a look at each of its
// directories and entries of unknown type. False (with errno set) when the folder cannot be
// opened or looked at.
bool readWholeListing(const std::string& unixPath, DirectoryListing* out);

// The listing of the folder at `unixPath` for a walk whose search mask is `mask`, when a
// DirectoryReadAhead lives: taken from what the pool has read (waiting for it when a worker is
// reading it), else read on this thread; its subfolders are then read ahead. A folder the
// read-ahead did not expect starts a new walk: whatever was read ahead for the last one is
// dropped. False when no read-ahead lives or the folder cannot be read; the caller then reads it
// as it would without read-ahead, so that errors are told as always.
bool takeReadAheadListing(const std::string& unixPath, uint8_t mask, DirectoryListing* out);

// Test seam: how many listings of the live read-ahead came from the pool so far.
size_t readAheadHitsForTesting();

// Test seam: the points of a worker's round at which a test can stop it or learn where it is, so
// that races with the walk can be set up exactly.
enum class ReadAheadStep {
  // The worker has claimed a batch of folders and is about to check that the folder, one of
  // them, is still its own to read (the walk may have taken it over or started anew meanwhile).
  // The hook runs without the lock: it may block and may start walks of its own.
  Claim,
  // The worker found the folder it claimed taken over or dropped and leaves it. The hook runs
  // under the lock, as at Placed.
  Skipped,
  // The worker has read the folder's listing and is about to take the pool's lock again to
  // store it. The hook runs without the lock: it may block (holding the worker here) and may
  // start walks of its own on other threads.
  Read,
  // The worker holds the pool's lock again and has stored the listing or dropped it. The hook
  // runs under the lock: it must return at once and must not call the read-ahead.
  Placed,
};
// Called by the workers at each step with the Unix path of the folder (nullptr: no hook). Set it
// only while no DirectoryReadAhead lives.
void setReadAheadHookForTesting(std::function<void(ReadAheadStep, const std::string&)> hook);
