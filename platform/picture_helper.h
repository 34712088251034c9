#pragma once
// The sandboxed decoder helper (the executable vorn-picture-decoder): decodes one picture file
// in a separate process with limited memory and processor time, and hands the pixels back
// through shared memory. A picture that crashes, hangs or exhausts the helper only fails.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The helper's limits: processor seconds, address space (not applied under AddressSanitizer,
// which reserves far more), and the wall-clock time the caller waits before killing it.
constexpr int HelperCpuSeconds = 3;
constexpr int64_t HelperAddressSpace = int64_t{1} << 30;
constexpr int HelperWallMilliseconds = 5000;

// The helper's file descriptors: the picture (read only), the shared memory for the result,
// and a pipe the caller watches for the helper's exit.
constexpr int HelperPictureFd = 3;
constexpr int HelperResultFd = 4;
constexpr int HelperDoneFd = 5;

// Layout of the shared memory: this header, then width * height 0x00RRGGBB pixels.
struct HelperResultHeader {
  uint32_t magic = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t complete = 0;  // 1 once the decoder has finished successfully.
};
constexpr uint32_t HelperResultMagic = 0x43495056;  // "VPIC"

// The helper executable: next to the running program (or one folder up, for programs in a
// sub-folder of the build), else in $VORN_BINARY_DIR. Empty when there is none.
std::string pictureHelperPath();

// Decodes the file at `unixPath` in the helper; `fileName` decides the extension rule of TGA.
// On success calls `use` with the pixels (rows width values apart) while they are mapped and
// returns true. False when the file cannot be opened, the helper is missing, fails, exceeds its
// limits or returns a malformed result.
bool decodeInHelper(const std::string& unixPath, std::string_view fileName,
                    const std::function<void(int width, int height, const uint32_t* pixels)>& use);
