// The proof that two names are two files, from the identities the system gives.
#include "platform/dos/file_system_identity.h"

FileSystemClass classOfFileSystemType(uint32_t magic) {
  for (const FileSystemType& type : FileSystemTypes) {
    if (type.magic == magic) return type.kind;
  }
  return FileSystemClass::Unknown;
}

bool extentsOverlap(const StorageExtent& a, const StorageExtent& b) {
  return a.base == b.base && a.begin < b.end && b.begin < a.end;
}

TwoFilesProof proveTwoFiles(const FileIdentity& fileA, const FileIdentity& fileB) {
  const FileSystemIdentity& a = fileA.fileSystem;
  const FileSystemIdentity& b = fileB.fileSystem;
  if (a.device == b.device && fileA.inode == fileB.inode) return TwoFilesProof::SameFile;
  auto either = [&](FileSystemClass kind) { return a.kind == kind || b.kind == kind; };
  if (either(FileSystemClass::Overlay)) return TwoFilesProof::Overlay;
  if (either(FileSystemClass::NetworkOrFuse)) return TwoFilesProof::NetworkOrFuse;
  if (either(FileSystemClass::Unknown)) return TwoFilesProof::UnknownType;
  // Both are LocalBlock or Memory from here on.
  if (a.device == b.device) return TwoFilesProof::Proven;
  // A memory file system's files live in it alone, so no name on another device is one of them.
  if (either(FileSystemClass::Memory)) return TwoFilesProof::Proven;
  // One mount is one superblock; two device numbers in it are two subvolumes.
  if (fileA.mountId != 0 && fileA.mountId == fileB.mountId) return TwoFilesProof::Proven;
  if (a.fsid == b.fsid) return TwoFilesProof::MountedTwice;
  if (!a.storage || !b.storage || a.uuid.empty() || b.uuid.empty()) {
    return TwoFilesProof::IdentityUnknown;
  }
  if (extentsOverlap(*a.storage, *b.storage)) return TwoFilesProof::MountedTwice;
  if (a.uuid == b.uuid) return TwoFilesProof::MountedTwice;
  return TwoFilesProof::Proven;
}

TwoFilesProof proveSecondCopy(const FileIdentity& kept, const FileIdentity& duplicate) {
  const TwoFilesProof proof = proveTwoFiles(kept, duplicate);
  if (proof == TwoFilesProof::SameFile) return proof;
  if (kept.fileSystem.kind == FileSystemClass::Memory &&
      kept.fileSystem.device != duplicate.fileSystem.device) {
    return TwoFilesProof::KeptInMemory;
  }
  return proof;
}

bool oneFileSystem(const FileSystemIdentity& a, const FileSystemIdentity& b) {
  if (a.typeMagic != b.typeMagic) return false;
  if (a.device == b.device) return true;
  if (a.fsid != 0 && a.fsid == b.fsid) return true;
  if (!a.uuid.empty() && a.uuid == b.uuid) return true;
  return a.storage && b.storage && extentsOverlap(*a.storage, *b.storage);
}
