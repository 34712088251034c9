#pragma once
// DOS find-first / find-next over the drive map, with DOS attribute-mask semantics: normal,
// read-only and archive entries always; directories only with 0x10; hidden only with 0x02;
// system entries (symbolic links, devices, mount points, other drives' roots) only with 0x04.
// Each search has its own state, so a recursive walk resumes the enclosing listing.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

constexpr uint8_t FA_READONLY = 0x01;
constexpr uint8_t FA_HIDDEN = 0x02;
constexpr uint8_t FA_SYSTEM = 0x04;
constexpr uint8_t FA_VOLUME = 0x08;
constexpr uint8_t FA_DIRECTORY = 0x10;
constexpr uint8_t FA_ARCHIVE = 0x20;

struct FoundEntry {
  std::string name;     // 8-bit name (escaped where needed), as the directory holds it.
  uint8_t attribute = 0;
  uint32_t size = 0;    // Files only; sizes beyond 4 GiB are clamped.
};

class FileSearch {
 public:
  // Starts a listing of `pattern` (for example "D:\MUSIC\*.*"; wildcards * and ? in the last
  // component). Returns NotFound when the directory does not exist, cannot be read, or nothing
  // matches. On success *out holds the search and *first its first entry.
  static Status findFirst(std::string_view pattern, uint8_t attributeMask,
                          std::unique_ptr<FileSearch>* out, FoundEntry* first);
  virtual ~FileSearch() = default;
  // The next matching entry; false at the end. Never fails half way.
  virtual bool findNext(FoundEntry* entry) = 0;
};

// The plain existence tests the program uses: find-first on `path` with `attributeMask`
// found something.
bool fileExists(std::string_view dosPath, uint8_t attributeMask);
