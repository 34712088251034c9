// The real program on the SDL backend under a private Xvfb (tools/end_to_end.sh): a click on
// the WAV radio button and on the Swap button, a screenshot, Exit, and the settings file it
// wrote. The screen points come from the same windows built on the headless backend with the
// same 800 x 600 screen. Skipped when Xvfb, xdotool or ImageMagick is missing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/program_test_fixture.h"
#include "platform/pictures/metafile_builder.h"
#include "platform/pictures/picture_sandbox.h"
#include "platform/testing/test_driver.h"
#include "shell/program_windows.h"

namespace {

class EndToEndTest : public ProgramTest {};

Point centreOf(Hwnd w) {
  const Rect r = windowRect(w);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The colour at a screen point of an image file, as ImageMagick reports it ("srgb(r,g,b)").
std::string pixelOf(const std::string& png, Point p) {
  const std::string cmd = "convert '" + png + "' -format '%[pixel:p{" + std::to_string(p.x) + "," +
                          std::to_string(p.y) + "}]' info: 2>/dev/null";
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, f)) out += buffer;
    pclose(f);
  }
  return out;
}

TEST_F(EndToEndTest, ClickRadioAndSwapThenExit) {
  // The program lies next to this test binary; the script in the source tree of this file.
  std::error_code error;
  const std::string binaryDir =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
  std::string sourceDir = __FILE__;
  sourceDir = sourceDir.substr(0, sourceDir.rfind("/app/"));
  if (error || !std::filesystem::exists(binaryDir + "/vorn"))
    GTEST_SKIP() << "the program is not built next to the tests";
  if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && "
                  "command -v import >/dev/null") != 0)
    GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";

  writeProgramFile("MUSIC.VDB", "\r\nc:\\s\\a.wav\r\nc:\\m\\b.mid\r\nc:\\s\\c.wav\r\n");
  writeProgramFile("VORN.INI", "[Misc]\r\nShowFullPath=-1\r\nDatabase=C:\\VORN\\MUSIC.VDB\r\n");
  stopHeadlessForTesting();
  ASSERT_TRUE(startHeadlessForTesting({800, 600}).isOk());
  ASSERT_TRUE(start());
  const Point wav = centreOf(mainControl(IdWav));
  const Point swap = centreOf(mainControl(IdSwap));
  const Point exit = centreOf(mainControl(IdExit));
  const Rect swapRect = windowRect(mainControl(IdSwap));
  const Point grey = clientToScreen(MainWindow, {180, 200});
  cleanUp();
  started_ = false;

  const std::string out = binaryDir + "/end_to_end";
  std::system(("mkdir -p '" + out + "'").c_str());
  const std::string cmd = std::string("'") + sourceDir + "/tools/end_to_end.sh' '" + binaryDir +
                          "/vorn' '" + installation_.prefix() + "' '" + installation_.home() +
                          "' '" + out + "' " + std::to_string(wav.x) + " " + std::to_string(wav.y) +
                          " " + std::to_string(swap.x) + " " + std::to_string(swap.y) + " " +
                          std::to_string(exit.x) + " " + std::to_string(exit.y);
  const int code = (std::system(cmd.c_str()) >> 8) & 0xFF;
  if (code == 77) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
  ASSERT_EQ(0, code) << readUnixFile(out + "/vorn.log");

  const std::string settings = readUnixFile(programFile("VORN.INI"));
  EXPECT_NE(std::string::npos, settings.find("\r\nShowFullPath=0\r\n")) << settings;
  EXPECT_NE(std::string::npos, settings.find("\r\nDatabase=c:\\vorn\\music.vdb\r\n")) << settings;
  EXPECT_NE(std::string::npos, settings.find("\r\nDiaXPos=90\r\nDiaYPos=115\r\n")) << settings;

  // The screenshot: MainWindow's grey, and the Swap button sunken (its pressed image first, in
  // full-path mode), whose top-left corner is black.
  const std::string shot = out + "/screen.png";
  EXPECT_EQ("srgb(192,192,192)", pixelOf(shot, grey));
  EXPECT_EQ("srgb(0,0,0)", pixelOf(shot, {swapRect.left, swapRect.top}));
  EXPECT_EQ("srgb(0,0,0)", pixelOf(shot, {swapRect.left, swapRect.top + 10}));
  EXPECT_EQ("srgb(128,128,128)", pixelOf(shot, {swapRect.left + 1, swapRect.top + 10}));
}

// Runs a shell command; its exit code, and its standard output in `out`.
int runCommand(const std::string& command, std::string* out) {
  FILE* f = popen(command.c_str(), "r");
  if (!f) return -1;
  char buffer[512];
  out->clear();
  while (std::fgets(buffer, sizeof buffer, f)) *out += buffer;
  const int status = pclose(f);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ImageMagick's count of pixels that differ between two images (or two crops "+X+Y" of them).
long differingPixels(const std::string& a, const std::string& b) {
  std::string out;
  runCommand("compare -metric AE '" + a + "' '" + b + "' null: 2>&1", &out);
  return std::atol(out.c_str());
}

// VORN_SCALE=2 on a 2048 x 1536 screen: the program sees a 1024 x 768 screen and places its
// windows as there; the desktop shows them at twice the position and size, every pixel a 2 x 2
// square, and a click on the enlarged AVI radio button selects it.
TEST_F(EndToEndTest, DoubledOnAHighDensityScreen) {
  std::error_code error;
  const std::string binaryDir =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
  std::string sourceDir = __FILE__;
  sourceDir = sourceDir.substr(0, sourceDir.rfind("/app/"));
  if (error || !std::filesystem::exists(binaryDir + "/vorn"))
    GTEST_SKIP() << "the program is not built next to the tests";

  stopHeadlessForTesting();
  ASSERT_TRUE(startHeadlessForTesting({1024, 768}).isOk());
  ASSERT_TRUE(start());
  const Rect main = windowRect(MainWindow);
  const Rect avi = windowRect(mainControl(IdAvi));
  const Rect all = windowRect(mainControl(IdAll));
  cleanUp();
  started_ = false;

  const std::string out = binaryDir + "/end_to_end_scaled";
  std::filesystem::create_directories(out);
  const Point click = {(avi.left + avi.right), (avi.top + avi.bottom)};  // 2 x the centre.
  const std::string cmd =
      "VORN_SCALE=2 '" + sourceDir + "/tools/drive_vorn.sh' '" + binaryDir + "/vorn' '" +
      installation_.prefix() + "' '" + installation_.home() + "' '" + out +
      "' 2048x1536 windows:windows.txt shot:before.png click:" + std::to_string(click.x) + "," +
      std::to_string(click.y) + " shot:after.png 2>&1";
  std::string log;
  const int code = runCommand(cmd, &log);
  if (code == 77) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
  ASSERT_EQ(0, code) << log << readUnixFile(out + "/vorn.log");

  const std::string geometry = std::to_string(main.width() * 2) + "x" +
                               std::to_string(main.height() * 2) + "+" +
                               std::to_string(main.left * 2) + "+" + std::to_string(main.top * 2);
  const std::string windows = readUnixFile(out + "/windows.txt");
  EXPECT_NE(std::string::npos, windows.find("\"Vornalis 1.19\": (\"vorn\" \"vorn\")  " + geometry))
      << geometry << "\n"
      << windows;

  // Crops of the screenshots, in desktop pixels.
  auto crop = [&](const std::string& shot, const Rect& r, const std::string& name) {
    const std::string file = out + "/" + name + ".png";
    std::string ignored;
    runCommand("convert '" + out + "/" + shot + "' -crop " + std::to_string(r.width() * 2) + "x" +
                   std::to_string(r.height() * 2) + "+" + std::to_string(r.left * 2) + "+" +
                   std::to_string(r.top * 2) + " +repage '" + file + "'",
               &ignored);
    return file;
  };
  // The AVI radio button changed (selected), and so did All (no longer selected).
  EXPECT_GT(
      differingPixels(crop("before.png", avi, "avi-before"), crop("after.png", avi, "avi-after")),
      0);
  EXPECT_GT(
      differingPixels(crop("before.png", all, "all-before"), crop("after.png", all, "all-after")),
      0);
  // Crisp doubled pixels: halving and doubling again by whole pixels gives the same image.
  const std::string window = crop("after.png", main, "main");
  std::string ignored;
  runCommand("convert '" + window + "' -sample 50% -sample 200% '" + out + "/main-resampled.png'",
             &ignored);
  EXPECT_EQ(0, differingPixels(window, out + "/main-resampled.png"));
  // And not all one colour: the window's grey and its black text are both there.
  EXPECT_GT(
      differingPixels(window, crop("before.png", {0, 0, main.width(), main.height()}, "corner")),
      1000);
}

// The README's pictures: the main window with a database of media files, and the picture
// viewer showing one of them, taken from the real program under Xvfb. They are written to
// $VORN_SCREENSHOT_DIR when set (VORN_SCREENSHOT_DIR=$PWD/docs ctest -R Screenshots, from the
// source folder's build/test, refreshes docs/), else next to the test binary.
TEST_F(EndToEndTest, ScreenshotsForTheReadme) {
  std::error_code error;
  const std::string binaryDir =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
  std::string sourceDir = __FILE__;
  sourceDir = sourceDir.substr(0, sourceDir.rfind("/app/"));
  if (error || !std::filesystem::exists(binaryDir + "/vorn"))
    GTEST_SKIP() << "the program is not built next to the tests";
  std::string ignored;
  if (runCommand("command -v convert >/dev/null", &ignored) != 0)
    GTEST_SKIP() << "ImageMagick missing";

  std::filesystem::create_directories(installation_.driveCPath("PICTURES"));
  const std::string rose = installation_.driveCPath("PICTURES/ROSE.BMP");
  ASSERT_EQ(0,
            runCommand("convert rose: -filter point -resize 400% BMP3:'" + rose + "'", &ignored));
  writeProgramFile("MEDIA.VDB",
                   "\r\nc:\\pictures\\rose.bmp\r\nd:\\music\\bach\\air.mid\r\n"
                   "d:\\music\\bach\\toccata.mid\r\nd:\\music\\joplin\\entertai.mid\r\n"
                   "d:\\sounds\\chimes.wav\r\nd:\\sounds\\ding.wav\r\nd:\\sounds\\tada.wav\r\n"
                   "d:\\video\\clock.avi\r\nd:\\video\\globe.avi\r\n"
                   "d:\\photos\\harbour.jpg\r\nd:\\photos\\lake.jpg\r\nd:\\art\\logo.gif\r\n"
                   "d:\\art\\map.pcx\r\nd:\\clipart\\house.wmf\r\n");
  writeProgramFile("VORN.INI", "[Misc]\r\nShowFullPath=-1\r\nDatabase=C:\\VORN\\MEDIA.VDB\r\n");
  stopHeadlessForTesting();
  ASSERT_TRUE(startHeadlessForTesting({800, 600}).isOk());
  ASSERT_TRUE(start());
  const Rect main = windowRect(MainWindow);
  const Rect list = windowRect(mainControl(IdFileList));
  const Point pics = centreOf(mainControl(IdPics));
  const Point play = centreOf(mainControl(IdPlay));
  cleanUp();
  started_ = false;

  const std::string out = binaryDir + "/end_to_end_screenshots";
  std::filesystem::create_directories(out);
  auto at = [](Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); };
  const std::string cmd = "'" + sourceDir + "/tools/drive_vorn.sh' '" + binaryDir + "/vorn' '" +
                          installation_.prefix() + "' '" + installation_.home() + "' '" + out +
                          "' 800x600 click:" + at({list.left + 40, list.top + 6 + 4 * 13}) +
                          " shot:main.png click:" + at(pics) +
                          " click:" + at({list.left + 40, list.top + 6}) + " click:" + at(play) +
                          " sleep:1.5 shot:viewer.png 2>&1";
  std::string log;
  const int code = runCommand(cmd, &log);
  if (code == 77) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
  ASSERT_EQ(0, code) << log << readUnixFile(out + "/vorn.log");

  const char* wanted = std::getenv("VORN_SCREENSHOT_DIR");
  const std::string target = wanted != nullptr && *wanted != '\0' ? wanted : out;
  std::filesystem::create_directories(target);
  const std::string mainCrop = std::to_string(main.width()) + "x" + std::to_string(main.height()) +
                               "+" + std::to_string(main.left) + "+" + std::to_string(main.top);
  ASSERT_EQ(0, runCommand("convert '" + out + "/main.png' -crop " + mainCrop + " +repage -strip '" +
                              target + "/main-window.png'",
                          &ignored));
  ASSERT_EQ(0, runCommand("convert '" + out + "/viewer.png' -trim +repage -strip '" + target +
                              "/picture-viewer.png'",
                          &ignored));
  // The viewer shows the rose: the picture has colours the program's windows never use.
  std::string colours;
  runCommand("convert '" + target + "/picture-viewer.png' -unique-colors -format %w info:",
             &colours);
  EXPECT_GT(std::atoi(colours.c_str()), 200) << colours;
}

// What the system sees of the program showing a picture and a metafile (strace -f of the real
// program under Xvfb): each goes to a helper that raises its walls before it reads a byte of
// the file and after them makes no call outside the walls' list, and ends well; the program's
// own process opens nothing but the files of the drive it shows them from (the picture, the
// metafile, the viewer's copy of it and the folders on the way). Skipped without strace.
class StraceLog {
 public:
  explicit StraceLog(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      const size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      lines_.push_back({line.substr(0, space), line});
    }
    if (lines_.empty()) return;
    main_ = lines_.front().pid;
    std::map<std::string, bool> pendingThread;
    for (const Line& l : lines_) {
      const std::string& t = l.text;
      if (t.find("clone") == std::string::npos) continue;
      const bool threadFlag = t.find("CLONE_THREAD") != std::string::npos;
      if (t.find("<unfinished ...>") != std::string::npos) {
        pendingThread[l.pid] = threadFlag;
        continue;
      }
      const size_t equals = t.rfind("= ");
      if (equals == std::string::npos) continue;
      const std::string child = t.substr(equals + 2);
      if (child.empty() || child.find_first_not_of("0123456789") != std::string::npos) continue;
      parent_[child] = l.pid;
      thread_[child] = threadFlag || pendingThread[l.pid];
      pendingThread[l.pid] = false;
    }
  }
  struct Line {
    std::string pid, text;
  };
  // The process a pid's thread belongs to.
  std::string processOf(std::string pid) const {
    for (auto t = thread_.find(pid); t != thread_.end() && t->second; t = thread_.find(pid)) {
      pid = parent_.at(pid);
    }
    return pid;
  }
  const std::vector<Line>& lines() const { return lines_; }
  const std::string& main() const { return main_; }
  // The name of the call a line shows, "" for other lines (exits, signals).
  static std::string callOf(const std::string& text) {
    std::istringstream in(text);
    std::string pid, time, rest;
    in >> pid >> time;
    std::getline(in, rest);
    rest.erase(0, rest.find_first_not_of(' '));
    if (rest.rfind("<... ", 0) == 0) return "";  // The rest of a call already counted.
    const size_t paren = rest.find('(');
    if (paren == std::string::npos || rest[0] == '+' || rest[0] == '-') return "";
    return rest.substr(0, paren);
  }

 private:
  std::vector<Line> lines_;
  std::string main_;
  std::map<std::string, std::string> parent_;
  std::map<std::string, bool> thread_;
};

TEST_F(EndToEndTest, PicturesAreReadOnlyBehindTheHelpersWalls) {
  std::error_code error;
  const std::string binaryDir =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string();
  std::string sourceDir = __FILE__;
  sourceDir = sourceDir.substr(0, sourceDir.rfind("/app/"));
  if (error || !std::filesystem::exists(binaryDir + "/vorn"))
    GTEST_SKIP() << "the program is not built next to the tests";
  std::string ignored;
  if (runCommand("command -v strace >/dev/null && command -v convert >/dev/null", &ignored) != 0)
    GTEST_SKIP() << "strace or ImageMagick missing";

  std::filesystem::create_directories(installation_.driveCPath("PICTURES"));
  ASSERT_EQ(0,
            runCommand("convert rose: BMP3:'" + installation_.driveCPath("PICTURES/ROSE.BMP") + "'",
                       &ignored));
  const std::vector<uint8_t> metafile = MetafileBuilder()
                                            .font(-40, 400, false, 0, "Times New Roman")
                                            .select(0)
                                            .textOut(20, 40, "Text in a metafile")
                                            .brush(0, 0x0000FF)
                                            .select(1)
                                            .ellipse(50, 100, 300, 300)
                                            .bytes();
  ASSERT_TRUE(writeUnixFile(installation_.driveCPath("PICTURES/TEXT.WMF"),
                            std::string(metafile.begin(), metafile.end())));
  writeProgramFile("MEDIA.VDB", "\r\nc:\\pictures\\rose.bmp\r\nc:\\pictures\\text.wmf\r\n");
  writeProgramFile("VORN.INI", "[Misc]\r\nShowFullPath=-1\r\nDatabase=C:\\VORN\\MEDIA.VDB\r\n");
  stopHeadlessForTesting();
  ASSERT_TRUE(startHeadlessForTesting({800, 600}).isOk());
  ASSERT_TRUE(start());
  const Rect list = windowRect(mainControl(IdFileList));
  const Point play = centreOf(mainControl(IdPlay));
  cleanUp();
  started_ = false;

  const std::string out = binaryDir + "/end_to_end_strace";
  std::filesystem::create_directories(out);
  const std::string log = out + "/strace.txt";
  const std::string traced = out + "/traced-vorn.sh";
  // LeakSanitizer cannot run under ptrace and would end the traced program with an error.
  ASSERT_TRUE(writeUnixFile(traced,
                            "#!/bin/sh\nASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                            "exec strace -f -s 200 -tt -o '" +
                                log + "' '" + binaryDir + "/vorn' \"$@\"\n"));
  std::filesystem::permissions(traced, std::filesystem::perms::owner_all);
  auto at = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
  const int firstRow = list.top + 6, secondRow = list.top + 6 + 13;
  // The second click on the list's right end only closes the picture's viewer, which covers the
  // rows' names.
  const std::string cmd = "'" + sourceDir + "/tools/drive_vorn.sh' '" + traced + "' '" +
                          installation_.prefix() + "' '" + installation_.home() + "' '" + out +
                          "' 800x600 click:" + at(list.left + 40, firstRow) +
                          " click:" + at(play.x, play.y) +
                          " sleep:2 shot:picture.png click:" + at(list.right - 30, secondRow) +
                          " sleep:0.5 click:" + at(list.left + 40, secondRow) +
                          " click:" + at(play.x, play.y) + " sleep:2 shot:metafile.png 2>&1";
  std::string output;
  const int code = runCommand(cmd, &output);
  if (code == 77) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
  ASSERT_EQ(0, code) << output << readUnixFile(out + "/vorn.log");

  const StraceLog trace(readUnixFile(log));
  std::set<std::string> allowed;
  for (const int call : pictureSandboxCalls()) allowed.insert(systemCallName(call));
  struct Helper {
    std::string kind;
    bool loading = false, walled = false, exitedWell = false, readBeforeWalls = false;
    std::set<std::string> outside;
  };
  std::map<std::string, Helper> helpers;
  std::vector<std::string> ownOpens;
  bool showing = false;
  for (const StraceLog::Line& l : trace.lines()) {
    const std::string process = trace.processOf(l.pid);
    if (l.text.find("execve(\"") != std::string::npos &&
        l.text.find("vorn-picture-decoder\", [") != std::string::npos) {
      helpers[l.pid].kind = l.text.find("\"play\"") != std::string::npos ? "play" : "decode";
      continue;
    }
    const auto helper = helpers.find(process);
    const std::string call = StraceLog::callOf(l.text);
    if (helper != helpers.end()) {
      Helper& h = helper->second;
      const bool loading = l.text.find("seccomp(SECCOMP_SET_MODE_FILTER") != std::string::npos &&
                           l.text.find("filter=") != std::string::npos;
      // strace splits a call that another process interrupts in its log into two lines.
      if (loading && l.text.ends_with("<unfinished ...>")) {
        h.loading = true;
      } else if ((loading ||
                  (h.loading && l.text.find("<... seccomp resumed>") != std::string::npos)) &&
                 l.text.ends_with("= 0")) {
        h.walled = true;
      } else if (!h.walled && (l.text.find(" read(3,") != std::string::npos ||
                               l.text.find(" pread64(3,") != std::string::npos)) {
        h.readBeforeWalls = true;
      } else if (h.walled && !call.empty() && allowed.count(call) == 0) {
        h.outside.insert(call);
      }
      if (l.pid == process && l.text.find("+++ exited with 0 +++") != std::string::npos) {
        h.exitedWell = true;
      }
      continue;
    }
    if (process != trace.main() || (call != "open" && call != "openat" && call != "creat")) {
      continue;
    }
    // From the first look at the pictures' folder on, the program shows pictures.
    if (l.text.find("/drive_c/PICTURES") != std::string::npos) showing = true;
    if (showing && l.text.find("\"" + installation_.prefix() + "/drive_c") == std::string::npos) {
      ownOpens.push_back(l.text);
    }
  }
  std::set<std::string> kinds;
  for (const auto& [pid, h] : helpers) {
    SCOPED_TRACE("helper " + pid + " (" + h.kind + ")");
    kinds.insert(h.kind);
    EXPECT_TRUE(h.walled);
    EXPECT_FALSE(h.readBeforeWalls);
    EXPECT_TRUE(h.outside.empty()) << *h.outside.begin();
    EXPECT_TRUE(h.exitedWell);
  }
  EXPECT_EQ((std::set<std::string>{"decode", "play"}), kinds);
  EXPECT_TRUE(showing);
  EXPECT_TRUE(ownOpens.empty()) << ownOpens.front();
}

}  // namespace
