// The texts of the duplicate checks, shared by KILLDBL.BAT and killdbl.sh.
#include "platform/dos/duplicate_proof.h"

// Turns results of the duplicate check into other forms by plain switches that keep no state. One
// switch gives each result its wording, as views of string literals that stay valid for the whole
// run. The other turns the outcome of the two-files proof into a check result, which
// DuplicateProver::check returns at once unless it is SecondCopy.
std::string_view duplicateCheckText(DuplicateCheck check) {
  switch (check) {
    case DuplicateCheck::SecondCopy:
      return "";
    case DuplicateCheck::DuplicateMissing:
      return "no such file";
    case DuplicateCheck::CaseTwin:
      return "another file in its folder has this name in other case";
    case DuplicateCheck::DuplicateIsFolder:
      return "a folder, not a file";
    case DuplicateCheck::DuplicateNotPlain:
      return "not a plain file";
    case DuplicateCheck::KeptMissing:
      return "kept file missing";
    case DuplicateCheck::KeptNotPlain:
      return "kept file is not a plain file";
    case DuplicateCheck::Unreadable:
      return "cannot be read";
    case DuplicateCheck::SameFile:
      return "same file as the kept one";
    case DuplicateCheck::Overlay:
      return "cannot prove these are two files: overlay";
    case DuplicateCheck::NetworkOrFuse:
      return "cannot prove these are two files: network or FUSE file system";
    case DuplicateCheck::UnknownType:
      return "cannot prove these are two files: unknown file system type";
    case DuplicateCheck::MountedTwice:
      return "cannot prove these are two files: same file system mounted twice";
    case DuplicateCheck::IdentityUnknown:
      return "cannot prove these are two files: file system identity unknown";
    case DuplicateCheck::KeptInMemory:
      return "kept copy is in memory only";
    case DuplicateCheck::ContentDiffers:
      return "content differs from the kept file";
  }
  // Each enumerator returns above, so only a value outside the enumeration gets here. Without a
  // default case, compilers can warn when a new enumerator has no text.
  return "";
}

// SecondCopy is provisional here: after Proven, the caller still compares lengths and bytes and
// may answer ContentDiffers or Unreadable. Overlay, by contrast, ends the check before any content
// is read.
DuplicateCheck checkOfProof(TwoFilesProof proof) {
  switch (proof) {
    case TwoFilesProof::Proven:
      return DuplicateCheck::SecondCopy;
    case TwoFilesProof::SameFile:
      return DuplicateCheck::SameFile;
    case TwoFilesProof::Overlay:
      return DuplicateCheck::Overlay;
    case TwoFilesProof::NetworkOrFuse:
      return DuplicateCheck::NetworkOrFuse;
    case TwoFilesProof::UnknownType:
      return DuplicateCheck::UnknownType;
    case TwoFilesProof::MountedTwice:
      return DuplicateCheck::MountedTwice;
    case TwoFilesProof::IdentityUnknown:
      return DuplicateCheck::IdentityUnknown;
    case TwoFilesProof::KeptInMemory:
      return DuplicateCheck::KeptInMemory;
  }
  // A value that no case names counts as a refusal, so an unexpected outcome can't pass for two
  // proven files.
  return DuplicateCheck::IdentityUnknown;
}
