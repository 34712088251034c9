// The environment every test binary runs in, set before main: where the sources and the build
// are (for fixtures and the platform's helper executables), a private GStreamer registry in
// the build folder, so tests never write into the user's cache, and the leak check's
// suppressions of the system libraries (tools/lsan.supp), for the binary itself and for the
// programs it starts. A value the caller set wins.
#include <cstdlib>

#define VORN_LSAN_SUPPRESSIONS "suppressions=" VORN_TEST_SOURCE_DIR "/tools/lsan.supp"

// Read by LeakSanitizer when it starts, before any constructor runs; LSAN_OPTIONS adds to it.
extern "C" const char* __lsan_default_options() { return VORN_LSAN_SUPPRESSIONS; }

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("VORN_SOURCE_DIR", VORN_TEST_SOURCE_DIR, 0);
    setenv("VORN_BINARY_DIR", VORN_TEST_BINARY_DIR, 0);
    setenv("GST_REGISTRY", VORN_TEST_BINARY_DIR "/gst-registry.bin", 0);
    // The programs the tests start (the program itself, the picture decoder) read it here.
    setenv("LSAN_OPTIONS", VORN_LSAN_SUPPRESSIONS, 0);
    // Xvfb has no GPU: SDL would draw its window surfaces through Mesa's software GL driver,
    // which it unloads at exit with memory still held, where no suppression can name it. The
    // X11 framebuffer SDL uses instead shows the same pixels.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  }
};

const TestEnvironment testEnvironment;

}  // namespace
