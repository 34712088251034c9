#pragma once
// The sandboxed picture helper (the executable vorn-picture-decoder): decodes one picture file,
// or plays one metafile onto pixels it is given, in a separate process with limited memory and
// processor time, walled in before it reads a byte of the file (picture_sandbox.h), and hands
// the pixels back through shared memory. A file that crashes, hangs or exhausts the helper, or
// makes it try a forbidden call, only fails; so does a helper that cannot raise its walls.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pictures/helper_command_line.h"
#include "platform/pictures/metafile_start.h"
#include "platform/pictures/picture_decoder.h"

// The helper's limits: processor seconds over all its threads, address space (not applied
// under AddressSanitizer, which reserves far more), and the wall-clock time the caller waits
// before killing it. The processor bound is a backstop for a helper whose caller is gone: a
// picture that libjpeg decodes in 3 seconds on one thread takes about 5 over the parallel JPEG
// decoder's threads, but far less wall-clock time.
constexpr int HelperCpuSeconds = 8;
constexpr int64_t HelperAddressSpace = int64_t{1} << 30;
constexpr int HelperWallMilliseconds = 5000;
// The time the helper gives one metafile's records; it keeps what it drew until then.
constexpr int HelperPlaybackMilliseconds = 2000;

// The helper's file descriptors: the picture or metafile (read only), the shared memory for the
// result, and a pipe the caller watches for the helper's exit. It may write to no other but
// standard error.
constexpr int HelperPictureFd = 3;
constexpr int HelperResultFd = 4;
constexpr int HelperDoneFd = 5;
// The helper's standard error is the same pipe: the caller passes on at most this many bytes of
// its diagnostics to its own standard error (a file or a terminal) and drops the rest.
constexpr size_t HelperDiagnosticsBytes = 64 << 10;

// Layout of the shared memory: this header, then width * height 0x00RRGGBB pixels.
// A decoding helper writes width and height, then the magic; it raises rowsDone as rows from
// the top are finished (decoders that write in another order leave it at 0) and sets complete
// last. For a metafile the caller writes the header (complete 0) and the pixels to play onto,
// and the helper sets complete once it has played the records onto them.
struct HelperResultHeader {
  uint32_t magic = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t complete = 0;  // 1 once the decoder has finished successfully.
  uint32_t rowsDone = 0;
  // The picture's own size; width and height are smaller when it was decoded smaller.
  uint32_t pictureWidth = 0;
  uint32_t pictureHeight = 0;
  uint32_t reserved = 0;
};
constexpr uint32_t HelperResultMagic = 0x43495056;  // "VPIC"
// The largest result: the header and the largest picture stored. The helper can give its
// shared memory no larger size, and writes no file beyond it.
constexpr int64_t HelperResultLimit = int64_t{sizeof(HelperResultHeader)} + MaxPictureBytes;

// The helper executable: next to the running program (or one folder up, for programs in a
// sub-folder of the build), else in ../libexec/vorn/ from the program's folder (an installed
// tree: PREFIX/bin/vorn and PREFIX/libexec/vorn/), else in $VORN_BINARY_DIR. Empty when there
// is none.
std::string pictureHelperPath();

// Makes decodeInHelper and playMetafileInHelper start the executable at `path` (the test build
// of the helper); "" goes back to pictureHelperPath.
void setPictureHelperForTesting(const std::string& path);

// Where the caller wants the pixels. begin is called once, as soon as the helper knows the
// size (while it still decodes); the rows are then copied in as the helper finishes them.
class HelperTarget {
 public:
  virtual ~HelperTarget() = default;
  // Storage for width x height 0x00RRGGBB pixels, rows *strideBytes apart; nullptr refuses.
  virtual uint32_t* begin(int width, int height, int* strideBytes) = 0;
  // The picture's own size, told just before begin; width and height of begin are smaller
  // when the picture is decoded at the size it is shown (see ShowRule).
  virtual void pictureSize(int /*width*/, int /*height*/) {}
};

// Decodes the file at `unixPath` in the helper into `target`; `fileName` decides the extension
// rule of TGA. True when the picture was decoded whole. False when the file cannot be opened,
// the helper is missing, fails, exceeds its limits or returns a malformed result; the storage
// that begin gave may then hold part of the picture.
// A large picture under `rule` is decoded at its shown size (so the pixels handed over are at most
// that many); the helper gets the rule on its command line.
bool decodeInHelper(const std::string& unixPath, std::string_view fileName, HelperTarget& target,
                    const ShowRule& rule = {});

// Plays the metafile (no placeable header) at `unixPath` in the helper onto the caller's
// pixels: canvas.width x canvas.height of them, rows `strideBytes` apart, as Cairo keeps them
// (see MetafileCanvas), from the device-context state `start`, with the metafile player's
// bound of HelperPlaybackMilliseconds. True when the file is a metafile and the helper played
// it (to its end record, the first record it cannot trust, or the bound): the pixels inside the
// canvas's clip then hold the result, those outside are untouched. False when the file cannot
// be opened, is no metafile, or the helper is missing, fails or exceeds its limits: the pixels
// are then as they were.
bool playMetafileInHelper(const std::string& unixPath, const MetafileStart& start,
                          const MetafileCanvas& canvas, uint32_t* pixels, int strideBytes);
