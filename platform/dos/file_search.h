#pragma once
// DOS find-first / find-next over the drive map, with DOS attribute-mask semantics: normal,
// read-only and archive entries always; directories only with 0x10; hidden only with 0x02;
// system entries (symbolic links, devices, FIFOs, sockets, mount points, other drives' roots)
// only with 0x04. A mount point is a directory reached through another mount than its folder,
// even of the same file system (a bind mount), so that a walk does not list its files twice.
// Each search has its own state, so a recursive walk resumes the enclosing listing.
//
// Listing is cheap: an entry's type comes from the directory entry itself. Only directories are
// looked at further (to tell mount points and other drives' roots), and only when the mask admits
// directories. The read-only bit and the size are asked for only when a caller wants them
// (FoundEntry::fullAttribute and FoundEntry::fileSize), so a walk that tests the directory bit
// never looks at its files.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/status.h"

constexpr uint8_t FA_READONLY = 0x01;
constexpr uint8_t FA_HIDDEN = 0x02;
constexpr uint8_t FA_SYSTEM = 0x04;
constexpr uint8_t FA_VOLUME = 0x08;
constexpr uint8_t FA_DIRECTORY = 0x10;
constexpr uint8_t FA_ARCHIVE = 0x20;

// Where the details of a found entry come from; implemented by the search backend (and by test
// doubles that make entries by hand).
class EntryDetailSource {
 public:
  virtual ~EntryDetailSource() = default;
  // True when the user may not write the entry with this Unix name.
  virtual bool isReadOnly(const std::string& unixName) const = 0;
  // The entry's size in bytes (0 for directories and when it cannot be read).
  virtual uint64_t sizeOf(const std::string& unixName) const = 0;
};

class FoundEntry {
 public:
  std::string name;  // 8-bit name (escaped where needed), as the directory holds it.
  // FA_DIRECTORY, FA_HIDDEN, FA_SYSTEM and FA_ARCHIVE as the listing tells them; never
  // FA_READONLY, which needs a look at the file (see fullAttribute).
  uint8_t attribute = 0;

  // The whole DOS attribute byte: `attribute` plus FA_READONLY when the user may not write the
  // entry. Asks the file system each time it is called.
  uint8_t fullAttribute() const;
  // Files only (0 for directories); sizes beyond 4 GiB are clamped. Asks the file system.
  uint32_t fileSize() const;

  // Called by the search that produced the entry. `source` is shared by all entries of one
  // listing and stays valid as long as any of them lives.
  void setDetailSource(std::shared_ptr<const EntryDetailSource> source, std::string_view unixName);

 private:
  std::shared_ptr<const EntryDetailSource> source_;
  std::string unixName_;
};

// Whether a listing shows mount points and other drives' roots as system entries (the scan's
// walk, which must not reach the same files twice) or as the folders they are (every path the
// user or the program names: the file dialogs, the existence tests). Only the walk protects
// itself; a path named through a mount point is opened, created and listed like any other.
enum class MountPoints { AreSystemEntries, AreFolders };

class FileSearch {
 public:
  // Starts a listing of `pattern` (for example "D:\MUSIC\*.*"; wildcards * and ? in the last
  // component; a last component without wildcards finds that one entry). Returns NotFound when
  // the directory does not exist or cannot be read (DOS error 3), or when nothing matches (DOS
  // error 2). On success *out holds the search and *first its first entry. "." and ".." come
  // first in directories other than a drive root. `mountPoints` says how mount points and other
  // drives' roots are shown; walks keep the default.
  static Status findFirst(std::string_view pattern, uint8_t attributeMask,
                          std::unique_ptr<FileSearch>* out, FoundEntry* first,
                          MountPoints mountPoints = MountPoints::AreSystemEntries);
  virtual ~FileSearch() = default;
  // The next matching entry; false at the end. Never fails half way: an entry that vanishes
  // while it is listed is left out.
  virtual bool findNext(FoundEntry* entry) = 0;
};

// The plain existence tests the program uses: find-first on `path` with `attributeMask`
// found something. A mount point named by the path is the folder it is (MountPoints::AreFolders).
bool fileExists(std::string_view dosPath, uint8_t attributeMask);
