// File copies through one fixed buffer.
#include "shell/file_copy.h"

#include <memory>
#include <string>

#include "platform/dos/dos_file.h"

namespace {

constexpr size_t CopyBufferSize = 8192;

// Fails when `destination` exists but cannot be written (read-only, or not a file); a missing
// destination is fine, its folder is checked when the temporary file is created.
bool destinationWritable(std::string_view destination) {
  DosHandle handle = -1;
  const Status opened = dosOpen(destination, OpenMode::Write, &handle);
  if (opened) {
    static_cast<void>(dosClose(handle));  // Nothing was written: a failed close loses nothing.
    return true;
  }
  return opened.dosError() == DOS_FILE_NOT_FOUND;
}

// The copy behind both routines: the source from byte `skip` on replaces the destination.
int32_t copyFrom(std::string_view source, std::string_view destination, int64_t skip) {
  dosCloseAll();
  DosHandle input = -1;
  if (!dosOpen(source, OpenMode::Read, &input)) return 1;
  int64_t length = 0;
  // Only files are copied: a device (a link to /dev/zero) has no length to copy, and its bytes
  // would never end.
  if (dosIsDevice(input) || !dosFileLength(input, &length) || length < skip ||
      (skip > 0 && !dosSeek(input, skip, SeekFrom::Start)) || !destinationWritable(destination)) {
    static_cast<void>(dosClose(input));  // The copy fails anyway; the source was only read.
    return 1;
  }
  DosHandle output = -1;
  std::string temporary;
  if (!dosBeginReplace(destination, &output, &temporary)) {
    static_cast<void>(dosClose(input));  // The copy fails anyway; the source was only read.
    return 1;
  }
  const auto buffer = std::make_unique<char[]>(CopyBufferSize);
  int64_t remaining = length - skip;
  bool ok = true;
  while (ok && remaining > 0) {
    const size_t block = remaining >= static_cast<int64_t>(CopyBufferSize)
                             ? CopyBufferSize
                             : static_cast<size_t>(remaining);
    size_t done = 0;
    ok = dosRead(input, buffer.get(), block, &done) && done == block &&
         dosWrite(output, buffer.get(), block);
    remaining -= static_cast<int64_t>(block);
  }
  static_cast<void>(dosClose(input));  // Only read: a failed close loses nothing.
  if (!ok) {
    dosAbandonReplace(output, temporary);
    return 1;
  }
  return dosCommitReplace(output, temporary, destination) ? 0 : 1;
}

}  // namespace

int32_t copyFile(std::string_view source, std::string_view destination) {
  return copyFrom(source, destination, 0);
}

int32_t copyFileSkipHeader(std::string_view source, std::string_view destination) {
  return copyFrom(source, destination, 22);
}
