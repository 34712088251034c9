// The media player's figures: latency from the Play command to the first sound sample handed to
// the output (the first play including the engine's start; then warm, WAV, MIDI and AVI in turn
// in one loop, the AVI to its window shown with a frame), the message beep's latency, each
// SoundFont's first note with its font loaded anew and kept loaded, CPU while a WAV plays and
// the player polls, the time Pause, resume and End take to act, and 200 open/play/close cycles
// over WAV, MIDI and AVI files with the process's memory and open file descriptors before and
// after. Each figure has the machine's load average (1 minute) beside it.
//
// Runs the real program's player on the headless window system with the generated files of the
// tests. Sound goes to the machine's output when one opens (PULSE_SERVER names a sound server),
// else to the real-time null sink (VORN_BENCH_NULL_SINK=1 forces the null sink).
// VORN_BENCH_CYCLES overrides the 200 cycles; VORN_BENCH_SOUNDFONTS (paths separated by ':')
// names the SoundFonts to compare, by default those of /usr/share/sounds/sf2 the engine knows.
#include "media/player.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "database/database.h"
#include "platform/mci/mci_devices.h"
#include "platform/mci/media_engine.h"
#include "platform/mci/message_beep.h"
#include "platform/user/beep_sound.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/media_files_testing.h"
#include "platform/testing/test_driver.h"
#include "shell/event_poll.h"
#include "shell/globals.h"
#include "shell/program_windows.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double maximum(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The machine's load average over the last minute.
double loadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

// Figures of one kind, each taken with the load beside it.
struct Figures {
  std::vector<double> ms;
  std::vector<double> load;
  void add(double value) {
    if (value < 0) return;
    ms.push_back(value);
    load.push_back(loadAverage());
  }
  std::string text(double goalMs) const {
    char line[200];
    std::snprintf(line, sizeof line,
                  "median %.1f ms, max %.1f ms over %zu (goal %.0f ms: %.2fx of it) [load %.1f]",
                  median(ms), maximum(ms), ms.size(), goalMs, median(ms) / goalMs, median(load));
    return line;
  }
};

int openFds() {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

long residentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::atomic<int64_t> firstSampleNs{0};
int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Waits for MM_MCINOTIFY to MainWindow, dispatching the rest.
bool waitNotify(int timeoutMs) {
  auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < until) {
    Msg m;
    if (peekMessage(&m, PM_REMOVE)) {
      if (m.message == MM_MCINOTIFY) return true;
      dispatchMessage(m);
    } else {
      waitMessage(2);
    }
  }
  return false;
}

// Open and play of `dosPath` as the player sends them; returns the milliseconds from the open
// until the first sample reached the output, or -1.
double openPlayToFirstSample(const std::string& dosPath, double* playOnlyMs) {
  firstSampleNs = 0;
  auto start = Clock::now();
  mciExecute(("open \"" + dosPath + "\" alias musik").c_str());
  auto play = Clock::now();
  char buffer[256];
  if (mciSendString("play musik from 1 notify", buffer, sizeof buffer, MainWindow) != 0) return -1;
  for (int i = 0; i < 2000 && firstSampleNs == 0; ++i) waitMessage(1);
  if (firstSampleNs == 0) return -1;
  auto startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch());
  auto playNs = std::chrono::duration_cast<std::chrono::nanoseconds>(play.time_since_epoch());
  if (playOnlyMs) *playOnlyMs = (firstSampleNs - playNs.count()) / 1e6;
  return (firstSampleNs - startNs.count()) / 1e6;
}

}  // namespace

int main(int, char** argv) {
  // The temporary installation moves HOME, and with it GStreamer's registry cache: keep the
  // registry beside the benchmark, so that runs after the first one start warm as the program
  // does.
  setenv("GST_REGISTRY",
         (std::filesystem::path(argv[0]).parent_path() / "gst-registry.bin").c_str(), 0);
  TemporaryInstallation installation;
  if (!installation.status() || !startHeadlessForTesting()) {
    std::fprintf(stderr, "cannot start the test installation\n");
    return 1;
  }
  const char* forceNull = std::getenv("VORN_BENCH_NULL_SINK");
  if (forceNull && *forceNull == '1') setAudioOutputForTesting(AudioOutput::NullSink);
  std::filesystem::create_directories(installation.driveCPath("MEDIA"));
  auto write = [&](const std::string& name, const std::string& bytes) {
    writeUnixFile(installation.driveCPath("MEDIA/" + name), bytes);
    return "C:\\MEDIA\\" + name;
  };
  const std::string shortWav = write("short.wav", makeWavFile(80));
  const std::string longWav = write("long.wav", makeWavFile(2000));
  const std::string shortMid = write("short.mid", makeMidiFile(80));
  const std::string shortAvi = write("short.avi", makeAviFile(64, 48, 25, 2, true));
  writeUnixFile(
      installation.driveCPath("WINDOWS/SYSTEM.INI"),
      "[mci]\r\nwaveaudio=mciwave.drv\r\nsequencer=mciseq.drv\r\navivideo=mciavi.drv\r\n");
  if (!startProgram()) {
    std::fprintf(stderr, "cannot start the program\n");
    return 1;
  }
  pumpMessages();
  setFirstSampleObserverForTesting([] {
    int64_t expected = 0;
    firstSampleNs.compare_exchange_strong(expected, nowNs());
  });

  // 1. The first play of the process, engine start included.
  auto engineStart = Clock::now();
  bool started = startMediaEngine();
  double engineMs = msSince(engineStart);
  double firstPlayOnly = 0;
  double firstPlay = openPlayToFirstSample(shortWav, &firstPlayOnly) + engineMs;
  waitNotify(3000);
  mciExecute("close musik");
  std::printf("output: %s (engine %s)\n", audioOutputName().c_str(), started ? "up" : "missing");
  std::printf(
      "engine start: %.1f ms; first play incl. engine start, Play to first sample: "
      "%.1f ms\n",
      engineMs, firstPlay);

  // 1b. The first message beep of the program: its beep's thread is prepared once the main
  // window shows (the engine started, the output found, the tone built), off the program's
  // thread; then the first beep, from the call to its first sample.
  {
    registerMessageBeep();
    const auto preparing = Clock::now();
    prepareMessageBeep();
    while (!messageBeepPreparedForTesting() && msSince(preparing) < 5000) waitMessage(1);
    const double preparedMs = msSince(preparing);
    firstSampleNs = 0;
    const auto start = Clock::now();
    const double load = loadAverage();
    playMessageBeep();
    while (firstSampleNs == 0 && msSince(start) < 3000) waitMessage(1);
    const double ms = firstSampleNs == 0 ? -1
                                         : (firstSampleNs - std::chrono::duration_cast<
                                                                std::chrono::nanoseconds>(
                                                                start.time_since_epoch())
                                                                .count()) /
                                               1e6;
    std::printf("first beep of the program, call to first sample: %.1f ms (goal 50 ms), its "
                "preparation off the program's thread %.1f ms [load %.1f]\n",
                ms, preparedMs, load);
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (messageBeepsDoneForTesting() == 0 && Clock::now() < until) waitMessage(1);
    setBeepSound(nullptr);
  }

  // 2. Warm, in turn in one loop: WAV and MIDI from the Play command (open + play) to the first
  // sample, AVI to its window shown with its first frame.
  Figures wav, mid, avi, wavPlayOnly;
  Hwnd presented = NoWindow;
  setPresentObserverForTesting([&](Hwnd top) {
    if (presented == NoWindow && windowText(top) == "short.avi") presented = top;
  });
  for (int i = 0; i < 15; ++i) {
    double p = 0;
    const double w = openPlayToFirstSample(shortWav, &p);
    wav.add(w);
    if (w >= 0) wavPlayOnly.add(p);
    waitNotify(3000);
    mciExecute("close musik");
    mid.add(openPlayToFirstSample(shortMid, nullptr));
    waitNotify(3000);
    mciExecute("close musik");
    pumpMessages();
    presented = NoWindow;
    const auto start = Clock::now();
    mciExecute(("open \"" + shortAvi + "\" alias musik").c_str());
    char buffer[256];
    mciSendString("play musik from 1 notify", buffer, sizeof buffer, MainWindow);
    while (presented == NoWindow && msSince(start) < 2000) {
      pumpMessages();
      if (presented == NoWindow) waitMessage(1);
    }
    if (presented != NoWindow) avi.add(msSince(start));
    waitNotify(3000);
    mciExecute("close musik");
    pumpMessages();
  }
  setPresentObserverForTesting(nullptr);
  std::printf("warm WAV, open+play to first sample: %s; play alone: median %.1f ms\n",
              wav.text(20).c_str(), median(wavPlayOnly.ms));
  std::printf("warm MIDI, open+play to first sample: %s\n", mid.text(100).c_str());
  std::printf("warm AVI, open+play to its window shown with a frame: %s\n", avi.text(50).c_str());

  // 2b. The message beep, from the call to its first sample (warm: the tone's pipeline is kept).
  {
    Figures beep;
    for (int i = 0; i < 10; ++i) {
      const int done = messageBeepsDoneForTesting();
      firstSampleNs = 0;
      const auto start = Clock::now();
      playMessageBeep();
      while (firstSampleNs == 0 && msSince(start) < 2000) waitMessage(1);
      if (firstSampleNs != 0)
        beep.add((firstSampleNs -
                  std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch())
                      .count()) /
                 1e6);
      // A sound server may take its time to drain a stream: the beep is over when its thread
      // says so.
      while (messageBeepsDoneForTesting() == done && msSince(start) < 5000) waitMessage(1);
    }
    std::printf("warm beep, call to first sample: %s\n", beep.text(50).c_str());
  }

  // 2c. The SoundFonts, in turn: each one's first note loading its font anew (the other font
  // was loaded last), then again with it kept loaded.
  {
    std::vector<std::string> fonts;
    if (const char* list = std::getenv("VORN_BENCH_SOUNDFONTS")) {
      std::string all = list;
      for (size_t at = 0; at <= all.size();) {
        size_t end = all.find(':', at);
        if (end == std::string::npos) end = all.size();
        if (end > at) fonts.push_back(all.substr(at, end - at));
        at = end + 1;
      }
    } else {
      for (const char* f :
           {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"})
        if (std::filesystem::exists(f)) fonts.push_back(f);
    }
    std::vector<Figures> loaded(fonts.size()), kept(fonts.size());
    for (int round = 0; round < 6 && fonts.size() > 1; ++round) {
      for (size_t f = 0; f < fonts.size(); ++f) {
        setSoundFontForTesting(fonts[f]);
        for (Figures* figures : {&loaded[f], &kept[f]}) {
          figures->add(openPlayToFirstSample(shortMid, nullptr));
          waitNotify(3000);
          mciExecute("close musik");
        }
      }
    }
    setSoundFontForTesting("");
    for (size_t f = 0; f < fonts.size() && fonts.size() > 1; ++f) {
      std::printf("MIDI first note with %s (%.1f MB): loading it %s\n", fonts[f].c_str(),
                  std::filesystem::file_size(fonts[f]) / 1e6, loaded[f].text(100).c_str());
      std::printf("  kept loaded %s\n", kept[f].text(100).c_str());
    }
  }

  // 3. CPU while the player plays a 2 s WAV and polls (no hook, so the poll's idle wait works).
  currentFileText = longWav;
  double cpu0 = cpuSeconds();
  auto wall0 = Clock::now();
  playMediaFile();
  double wall = msSince(wall0) / 1000.0;
  double cpu = cpuSeconds() - cpu0;
  std::printf("player polling through a %.2f s WAV: %.1f%% of one core (goal < 5%%)\n", wall,
              100.0 * cpu / wall);
  pumpMessages();

  // 4. Pause, resume and End through the buttons: from the click to the command's effect.
  {
    struct Step {
      int id;
      const char* status;
    };
    const Step steps[] = {{IdPause, "Pause..."}, {IdPause, "Continue playing..."}, {IdEnd, ""}};
    size_t next = 0;
    Clock::time_point clicked;
    std::vector<double> took(3, -1);
    bool waiting = false;
    auto settle = Clock::now();
    setIdleHookForTesting([&] {
      if (waiting && next > 0 && steps[next - 1].status[0] &&
          windowText(mainControl(IdStatusLine)) == steps[next - 1].status) {
        took[next - 1] = msSince(clicked);
        waiting = false;
        settle = Clock::now();
      }
      if (!waiting && next < 3 && msSince(settle) > 200) {
        clickControl(mainControl(steps[next].id));
        clicked = Clock::now();
        waiting = true;
        ++next;
      }
    });
    currentFileText = longWav;
    playMediaFile();
    took[2] = msSince(clicked);  // End: until the player has closed the device and returned.
    setIdleHookForTesting(nullptr);
    std::printf(
        "click to effect: pause %.1f ms, resume %.1f ms, End (device closed, player "
        "returned) %.1f ms (goal 50 ms)\n",
        took[0], took[1], took[2]);
    pumpMessages();
  }

  // 5. Open/play/close cycles over WAV, MIDI and AVI, each played to its end.
  int cycles = 200;
  if (const char* c = std::getenv("VORN_BENCH_CYCLES")) cycles = std::max(3, std::atoi(c));
  const std::string files[] = {shortWav, shortMid, shortAvi};
  int fdsBefore = 0;
  long rssBefore = 0;
  std::vector<long> rssAt;
  int ended = 0;
  auto cycles0 = Clock::now();
  for (int i = 0; i < cycles; ++i) {
    if (i == 15) {  // After the first rounds of each kind have warmed every cache.
      fdsBefore = openFds();
      rssBefore = residentKb();
    }
    if (i > 0 && i % (cycles / 4) == 0) rssAt.push_back(residentKb());
    const char* only = std::getenv("VORN_BENCH_ONLY");  // 0, 1 or 2: one kind, for diagnosis
    mciExecute(("open \"" + files[only ? std::atoi(only) % 3 : i % 3] + "\" alias musik").c_str());
    char buffer[256];
    mciSendString("play musik from 1 notify", buffer, sizeof buffer, MainWindow);
    if (waitNotify(3000)) ++ended;
    mciExecute("close musik");
    pumpMessages();
  }
  std::printf(
      "%d open/play/close cycles (WAV, MIDI, AVI) in %.1f s, %d ended by notification: "
      "fds %d -> %d, resident memory %ld -> %ld KiB (%+.1f%%), %d devices open\n",
      cycles, msSince(cycles0) / 1000.0, ended, fdsBefore, openFds(), rssBefore, residentKb(),
      rssBefore ? 100.0 * (residentKb() - rssBefore) / rssBefore : 0.0, openMciDeviceCount());
  std::printf("resident memory at each quarter of the cycles:");
  for (long kb : rssAt) std::printf(" %ld", kb);
  std::printf(" %ld KiB\n", residentKb());

  setFirstSampleObserverForTesting(nullptr);
  cleanUp();
  stopHeadlessForTesting();
  return 0;
}
