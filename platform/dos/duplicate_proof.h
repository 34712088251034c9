#pragma once
// The proof that a duplicate is a second copy of its kept file: two different regular files (by
// the identities the system gives, see file_system_identity.h) with the same bytes. Only then can
// deleting the duplicate never remove the last copy. Made now, through the drive map, for
// KILLDBL.BAT; killdbl.sh makes the same proof again when it runs (the two are kept in step:
// database_commands/killdbl_script.cc).
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/dos/file_system_identity.h"

// What the check of one duplicate found.
enum class DuplicateCheck {
  SecondCopy,        // Two different files with the same bytes: the duplicate may go.
  DuplicateMissing,  // No file has the duplicate's name.
  // A folder on the way to the duplicate, or its own folder, holds another name that equals the
  // next component under the case rule: DOS could take either.
  CaseTwin,
  DuplicateIsFolder,  // The duplicate's name is a folder.
  DuplicateNotPlain,  // A symbolic link, FIFO, device or socket.
  KeptMissing,        // No file has the kept file's name.
  KeptNotPlain,       // The kept file's name is a folder, FIFO, device or socket.
  Unreadable,         // Either file cannot be opened or read.
  SameFile,           // One file under two names.
  // The pair cannot be proven to be two files (TwoFilesProof).
  Overlay,
  NetworkOrFuse,
  UnknownType,
  MountedTwice,
  IdentityUnknown,
  KeptInMemory,    // The kept file is in memory only, the duplicate on another file system.
  ContentDiffers,  // Lengths or bytes differ.
};
// The reason as the batch file and the shell script say it ("content differs from the kept
// file", "cannot prove these are two files: overlay", ...); SecondCopy has none (empty).
std::string_view duplicateCheckText(DuplicateCheck check);
// The check that a refused proof stands for; SecondCopy for Proven.
DuplicateCheck checkOfProof(TwoFilesProof proof);

// Checks duplicates against their kept files. One prover serves one list of duplicates: what it
// learns of each file system is kept while it lives.
class DuplicateProver {
 public:
  DuplicateProver();
  ~DuplicateProver();
  DuplicateProver(const DuplicateProver&) = delete;
  DuplicateProver& operator=(const DuplicateProver&) = delete;

  // Files at least this long report the progress of their comparison.
  static constexpr int64_t ProgressThreshold = int64_t{16} << 20;
  // Called after each block of such a comparison with the bytes compared and the length.
  using Progress = std::function<void(int64_t done, int64_t total)>;

  // Whether the file that the DOS path `duplicate` names now (through the drive map, case rule
  // included) is a second copy of the file that `kept` names: the duplicate is a regular file
  // (not a symbolic link) whose DOS path names it alone (no case twin on the way, so that DOS
  // cannot take another name for it) and so is the kept file (which may be reached through
  // one); both open, they are proven two files of which the kept one lasts (proveSecondCopy),
  // their lengths are equal, and then their bytes, read as streams.
  // The first check that fails is the answer, in the order of DuplicateCheck. Honours the access
  // denials of the tests (denyAccessForTesting) as Unreadable.
  DuplicateCheck check(std::string_view kept, std::string_view duplicate,
                       const Progress& progress = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
