// vorn-picture-decoder: decodes one picture for the picture library in a process of its own.
// It reads the picture from descriptor 3, writes the result (a HelperResultHeader and the
// pixels) into the shared memory of descriptor 4, and exits 0 on success. Its arguments: the
// file's name, then the ShowRule (large width and height, shown width and height; missing
// ones are 0, and then the picture is handed over at its own size). Its own limits on
// processor time and memory end it when a hostile picture would run away.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/pictures/picture_decoder.h"
#include "platform/pictures/picture_helper.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#else
constexpr bool AddressSanitizer = false;
#endif

void limit(int resource, rlim_t soft, rlim_t hard) {
  rlimit r{soft, hard};
  setrlimit(resource, &r);
}

class SharedMemorySink final : public PixelSink {
 public:
  // The picture's own size, written into the header with the size of the pixels.
  void setPictureSize(PictureSize own) { own_ = own; }
  uint32_t* allocate(int width, int height) override {
    if (header_ != nullptr || !pictureSizeAccepted(width, height)) return nullptr;
    size_ = sizeof(HelperResultHeader) + static_cast<size_t>(width) * height * sizeof(uint32_t);
    if (ftruncate(HelperResultFd, static_cast<off_t>(size_)) != 0) return nullptr;
    void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, HelperResultFd, 0);
    if (mapped == MAP_FAILED) return nullptr;
    // Getting the pages of a large picture costs about a third of decoding it; a second thread
    // gets them, from the top down, while the decoder fills the first rows.
    std::thread([mapped, size = size_] { madvise(mapped, size, MADV_POPULATE_WRITE); }).detach();
    header_ = static_cast<HelperResultHeader*>(mapped);
    header_->width = static_cast<uint32_t>(width);
    header_->height = static_cast<uint32_t>(height);
    header_->pictureWidth = static_cast<uint32_t>(own_.width > 0 ? own_.width : width);
    header_->pictureHeight = static_cast<uint32_t>(own_.height > 0 ? own_.height : height);
    __atomic_store_n(&header_->magic, HelperResultMagic, __ATOMIC_RELEASE);
    return reinterpret_cast<uint32_t*>(header_ + 1);
  }
  void rowsDone(int rows) override {
    if (header_ != nullptr) {
      __atomic_store_n(&header_->rowsDone, static_cast<uint32_t>(rows), __ATOMIC_RELEASE);
    }
  }
  void markComplete() {
    if (header_ != nullptr) __atomic_store_n(&header_->complete, 1u, __ATOMIC_RELEASE);
  }

 private:
  HelperResultHeader* header_ = nullptr;
  size_t size_ = 0;
  PictureSize own_;
};

// Hands the result over at the size the picture is shown at (the ShowRule of the command line):
// decoders ask for the size they may decode at and then store that size only (PictureRows
// averages a larger picture's rows down as they are decoded), so that the helper's memory
// follows the shown size.
class ShownSizeSink final : public PixelSink {
 public:
  explicit ShownSizeSink(const ShowRule& rule) : rule_(rule) {}
  PictureSize wantedSize(int width, int height) override {
    if (!ownKnown_) {
      own_ = {width, height};
      ownKnown_ = true;
    }
    return rule_.decodedSize(width, height);
  }
  uint32_t* allocate(int width, int height) override {
    if (!ownKnown_) {
      own_ = {width, height};
      ownKnown_ = true;
    }
    shared_.setPictureSize(own_);
    return shared_.allocate(width, height);
  }
  void rowsDone(int rows) override { shared_.rowsDone(rows); }
  void markComplete() { shared_.markComplete(); }

 private:
  ShowRule rule_;
  SharedMemorySink shared_;
  PictureSize own_;
  bool ownKnown_ = false;
};

int argumentAt(int argc, char** argv, int k) { return k < argc ? std::atoi(argv[k]) : 0; }

}  // namespace

int main(int argc, char** argv) {
  // Each thread that allocates may get a malloc arena of its own, which reserves 64 MiB of
  // address space; with a decoder thread a core that alone would exhaust the address-space
  // limit, and thread stacks could no longer be had. Two arenas serve the few allocations the
  // threads make.
  mallopt(M_ARENA_MAX, 2);
  limit(RLIMIT_CPU, HelperCpuSeconds, HelperCpuSeconds + 1);
  limit(RLIMIT_CORE, 0, 0);
  if (!AddressSanitizer) limit(RLIMIT_AS, HelperAddressSpace, HelperAddressSpace);
  if (close_range(HelperDoneFd + 1, ~0u, 0) != 0) {
    for (int fd = HelperDoneFd + 1; fd < 1024; ++fd) close(fd);
  }

  const std::string_view fileName = argc > 1 ? argv[1] : "";
  struct stat info {};
  if (fstat(HelperPictureFd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return 1;
  const size_t size = static_cast<size_t>(info.st_size);
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, HelperPictureFd, 0);
  if (mapped == MAP_FAILED) return 1;
  const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(mapped), size);
  const ShowRule rule{argumentAt(argc, argv, 2), argumentAt(argc, argv, 3),
                      argumentAt(argc, argv, 4), argumentAt(argc, argv, 5)};
  ShownSizeSink sink(rule);
  if (!decodePicture(bytes, fileName, sink)) return 1;
  sink.markComplete();
  return 0;
}
