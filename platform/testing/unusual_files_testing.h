#pragma once
// For tests and benchmarks of the text-file readers: files that are no ordinary small text
// file, made at a Unix path. Every reader of a text file must end at once on each of them, with
// the file's own error or its defaults, and with bounded memory.
#include <cstddef>
#include <span>
#include <string>

#include "platform/base/status.h"

enum class SpecialFile {
  Fifo,        // A FIFO without a writer: opening it to read would wait for ever.
  DeviceZero,  // A symbolic link to /dev/zero: endless bytes, no line end.
  Folder,      // A directory.
  Socket,      // A Unix-domain socket left in the file system.
  Huge,        // A 200 MB regular file of NUL bytes (sparse, so it costs no disk space).
  NoLineEnds,  // 2 MiB of text with "=" and "[...]" in it but not one line end.
};

struct SpecialFileCase {
  const char* name;
  SpecialFile kind;
  // True for the regular files, which a reader reads (up to its limit); false for the others,
  // which are an error of that file.
  bool regular;
};
// Every kind, for table tests.
std::span<const SpecialFileCase> specialFileCases();

constexpr size_t HugeSpecialFileSize = size_t{200} << 20;

// Makes `kind` at `unixPath`, removing what was there first.
Status makeSpecialFile(SpecialFile kind, const std::string& unixPath);
// Removes what is at `unixPath` (a folder with what it holds).
void removeSpecialFile(const std::string& unixPath);
