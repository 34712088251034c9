// Runs the structure-aware picture generators (platform/testing/picture_files_testing.h): for
// each input, a valid picture of one kind (a large baseline JPEG above the parallel decoder's
// threshold one JPEG in eight, else a small one shared among threads in small shares; GIFs of
// many blocks; run-length BMP, PCX and TGA), mostly damaged, decoded at its own size, at a
// smaller shown size, and for a JPEG by the parallel decoder at 1/8 or 2/8. Built with the
// sanitizers in the test build, where `make test` runs a fixed number of inputs; by hand:
//   build/test/fuzz/generate_pictures [--inputs N | --seconds S] [--seed X] [--first I]
//                                     [--kind jpeg|gif|bmp|pcx|tga] [--save DIR]
// Input i depends on the seed and i alone: `--first I --inputs 1 --save DIR` writes it again.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/pictures/jpeg_parallel_decoder.h"
#include "platform/pictures/picture_decoder.h"
#include "platform/pictures/picture_fuzz_sink.h"
#include "platform/testing/picture_files_testing.h"

namespace {

// Wants the picture at a smaller size; refuses more than the fuzz sink does.
class ShownFuzzSink final : public PixelSink {
 public:
  ShownFuzzSink(int numerator, int denominator)
      : numerator_(numerator), denominator_(denominator) {}
  PictureSize wantedSize(int width, int height) override {
    return {std::max(1, static_cast<int>(int64_t{width} * numerator_ / denominator_)),
            std::max(1, static_cast<int>(int64_t{height} * numerator_ / denominator_))};
  }
  uint32_t* allocate(int width, int height) override { return storage_.allocate(width, height); }

 private:
  int numerator_, denominator_;
  FuzzSink storage_;
};

struct Options {
  uint64_t inputs = 0;
  double seconds = 0;
  uint64_t seed = 1;
  uint64_t first = 0;
  std::vector<PictureKind> kinds = {PictureKind::Jpeg, PictureKind::Gif, PictureKind::Bmp,
                                    PictureKind::Pcx, PictureKind::Tga};
  std::string save;
};

bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) return false;
    ++i;
    if (a == "--inputs") {
      o->inputs = std::strtoull(value, nullptr, 10);
    } else if (a == "--seconds") {
      o->seconds = std::strtod(value, nullptr);
    } else if (a == "--seed") {
      o->seed = std::strtoull(value, nullptr, 10);
    } else if (a == "--first") {
      o->first = std::strtoull(value, nullptr, 10);
    } else if (a == "--save") {
      o->save = value;
    } else if (a == "--kind") {
      o->kinds.clear();
      for (PictureKind k : {PictureKind::Jpeg, PictureKind::Gif, PictureKind::Bmp, PictureKind::Pcx,
                            PictureKind::Tga}) {
        if (pictureKindName(k) == value) o->kinds.push_back(k);
      }
      if (o->kinds.empty()) return false;
    } else {
      return false;
    }
  }
  return o->inputs > 0 || o->seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: generate_pictures (--inputs N | --seconds S) [--seed X] [--first I] "
                 "[--kind jpeg|gif|bmp|pcx|tga] [--save DIR]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<uint64_t> made(5, 0), decoded(5, 0);
  uint64_t count = 0, parallel = 0;
  for (uint64_t i = o.first;; ++i, ++count) {
    if (o.inputs > 0 ? count >= o.inputs : elapsed() >= o.seconds) break;
    const PictureKind kind = o.kinds[i % o.kinds.size()];
    std::mt19937_64 random(o.seed * 0x9E3779B97F4A7C15ull + i);
    const bool large = kind == PictureKind::Jpeg && (i / o.kinds.size()) % 8 == 0;
    PictureFile file = seedPicture(kind, large, random);
    if (random() % 10 != 0) damagePicture(kind, file, random);
    const std::string name = "input." + std::string(pictureKindName(kind));
    if (!o.save.empty()) {
      const std::string path = o.save + "/" + std::to_string(i) + "." + name;
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()),
                 static_cast<std::streamsize>(file.size()));
    }
    const size_t k = static_cast<size_t>(kind);
    ++made[k];
    FuzzSink own;
    if (decodePicture(file, name, own)) ++decoded[k];
    ShownFuzzSink shown(1, 2 + static_cast<int>(random() % 9));
    decodePicture(file, name, shown);
    if (kind == PictureKind::Jpeg) {
      ShownFuzzSink reduced(1, random() % 2 == 0 ? 8 : 4);
      if (decodeJpegWithShares(file, reduced,
                               large ? ParallelJpegBytesPerThread : size_t{16} << (random() % 10))
              .parallel) {
        ++parallel;
      }
    }
  }
  std::printf("generate_pictures: %llu inputs from seed %llu in %.1f s:",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(o.seed),
              elapsed());
  for (PictureKind kind : o.kinds) {
    const size_t k = static_cast<size_t>(kind);
    std::printf(
        " %s %llu (%llu decoded at their own size)", std::string(pictureKindName(kind)).c_str(),
        static_cast<unsigned long long>(made[k]), static_cast<unsigned long long>(decoded[k]));
  }
  std::printf("; %llu jpeg inputs decoded by the parallel decoder\n",
              static_cast<unsigned long long>(parallel));
  return 0;
}
