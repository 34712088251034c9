// `make install` into a temporary DESTDIR: every installed file is where the desktop looks for
// it, the installed launcher answers its command line, and the installed program, started under
// a private Xvfb (tools/drive_vorn.sh), finds its picture decoder in libexec/vorn and shows a
// picture. Skipped when the program is not built next to the tests, or when cmake, Xvfb, xdotool
// or ImageMagick is missing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/program_test_fixture.h"
#include "platform/testing/test_driver.h"
#include "shell/program_windows.h"

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; its exit code, and its standard output in `out` when given.
int run(const std::string& command, std::string* out = nullptr) {
  FILE* f = popen(command.c_str(), "r");
  if (!f) return -1;
  char buffer[512];
  std::string text;
  while (std::fgets(buffer, sizeof buffer, f)) text += buffer;
  const int status = pclose(f);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Point centreOf(Hwnd w) {
  const Rect r = windowRect(w);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
std::string at(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

class InstallTest : public ProgramTest {};

TEST_F(InstallTest, InstalledTreeIsCompleteAndShowsAPicture) {
  std::error_code error;
  const fs::path binaryDir = fs::read_symlink("/proc/self/exe", error).parent_path();
  std::string sourceDir = __FILE__;
  sourceDir = sourceDir.substr(0, sourceDir.rfind("/app/"));
  if (error || !fs::exists(binaryDir / "vorn") || !fs::exists(binaryDir / "cmake_install.cmake"))
    GTEST_SKIP() << "the program is not built next to the tests";
  if (run("command -v cmake >/dev/null") != 0) GTEST_SKIP() << "cmake missing";

  const fs::path destdir = fs::path(installation_.home()).parent_path() / "destdir";
  std::string log;
  ASSERT_EQ(0, run("DESTDIR=" + quoted(destdir.string()) + " cmake --install " +
                       quoted(binaryDir.string()) + " --prefix /usr 2>&1",
                   &log))
      << log;
  const fs::path usr = destdir / "usr";
  for (const char* file :
       {"bin/vorn", "libexec/vorn/vorn-picture-decoder", "share/applications/vorn.desktop",
        "share/icons/hicolor/16x16/apps/vorn.png", "share/icons/hicolor/32x32/apps/vorn.png",
        "share/icons/hicolor/48x48/apps/vorn.png", "share/icons/hicolor/64x64/apps/vorn.png",
        "share/icons/hicolor/128x128/apps/vorn.png", "share/icons/hicolor/256x256/apps/vorn.png",
        "share/man/man1/vorn.1.gz", "share/doc/vorn/README.md", "share/doc/vorn/changelog.gz",
        "share/doc/vorn/copyright", "share/lintian/overrides/vorn", "share/mime/packages/vorn.xml"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::is_regular_file(usr / file));
  }
  // The compressed manual page and changelog unpack; the copyright file is machine-readable.
  EXPECT_EQ(0, run("zcat " + quoted((usr / "share/man/man1/vorn.1.gz").string()) +
                   " | grep -q '^.TH VORN 1'"));
  EXPECT_EQ(0, run("zcat " + quoted((usr / "share/doc/vorn/changelog.gz").string()) +
                   " | grep -q '^vorn (1.19) '"));
  EXPECT_EQ(0, run("grep -q '^Format: https://www.debian.org/doc/packaging-manuals/"
                   "copyright-format/1.0/$' " +
                   quoted((usr / "share/doc/vorn/copyright").string())));
  // Both binaries hardened, in this build too: position-independent, every relocation bound at
  // start into read-only memory, the stack protector in.
  if (run("command -v readelf >/dev/null") == 0) {
    for (const char* binary : {"bin/vorn", "libexec/vorn/vorn-picture-decoder"}) {
      SCOPED_TRACE(binary);
      const std::string path = quoted((usr / binary).string());
      std::string header, dynamic, symbols, segments;
      run("readelf -h " + path, &header);
      run("readelf -d " + path, &dynamic);
      run("readelf --dyn-syms -W " + path, &symbols);
      run("readelf -l -W " + path, &segments);
      EXPECT_NE(std::string::npos, header.find("DYN (Position-Independent Executable")) << header;
      EXPECT_NE(std::string::npos, dynamic.find("NOW")) << dynamic;
      EXPECT_NE(std::string::npos, segments.find("GNU_RELRO")) << segments;
      EXPECT_NE(std::string::npos, symbols.find("__stack_chk_fail")) << "no stack protector";
    }
  }
  // No helper beside the installed program: it must take the one in libexec/vorn.
  EXPECT_FALSE(fs::exists(usr / "bin/vorn-picture-decoder"));
  const std::string desktop = (usr / "share/applications/vorn.desktop").string();
  if (run("command -v desktop-file-validate >/dev/null") == 0) {
    EXPECT_EQ(0, run("desktop-file-validate " + quoted(desktop) + " 2>&1", &log)) << log;
  }
  // The file type of databases: shared-mime-info's cache of the installed tree gives .VDB and
  // .vdb files the type the menu entry opens.
  if (run("command -v update-mime-database >/dev/null") == 0) {
    ASSERT_EQ(0,
              run("update-mime-database " + quoted((usr / "share/mime").string()) + " 2>&1", &log))
        << log;
    EXPECT_NE(std::string::npos, readUnixFile((usr / "share/mime/globs2").string())
                                     .find(":application/x-vorn-database:*.vdb\n"));
    EXPECT_NE(std::string::npos,
              readUnixFile(desktop).find("\nMimeType=application/x-vorn-database;\n"));
  }
  // An icon enlarged by whole pixels: each pixel of the 32 x 32 icon is a 2 x 2 square at 64.
  std::string pixels;
  ASSERT_EQ(0, run("convert " + quoted((usr / "share/icons/hicolor/64x64/apps/vorn.png").string()) +
                       " -crop 2x2+40+40 -unique-colors -format %w info: 2>&1",
                   &pixels));
  EXPECT_EQ("1", pixels);

  // The installed launcher's command line.
  const std::string vorn = (usr / "bin/vorn").string();
  std::string out;
  EXPECT_EQ(0, run(quoted(vorn) + " --version", &out));
  EXPECT_EQ("vorn 1.19\n", out);
  EXPECT_EQ(0, run(quoted(vorn) + " --help", &out));
  EXPECT_NE(std::string::npos, out.find("Usage: vorn")) << out;
  EXPECT_EQ(2, run(quoted(vorn) + " a.vdb b.vdb 2>&1 >/dev/null", &out));
  EXPECT_NE(std::string::npos, out.find("Usage: vorn")) << out;
  EXPECT_EQ(1, run("env -u DISPLAY -u WAYLAND_DISPLAY " + quoted(vorn) + " 2>&1", &out));
  EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;

  // The program icon as a picture (a 4-bit BMP: teal circle on grey), shown from the list.
  fs::create_directories(installation_.driveCPath("PICS"));
  fs::copy_file(sourceDir + "/resources/001_ICON.bmp", installation_.driveCPath("PICS/ICON.BMP"));
  writeProgramFile("PICS.VDB", "\r\nc:\\pics\\icon.bmp\r\n");
  writeProgramFile("VORN.INI", "[Misc]\r\nShowFullPath=-1\r\nDatabase=C:\\VORN\\PICS.VDB\r\n");
  stopHeadlessForTesting();
  ASSERT_TRUE(startHeadlessForTesting({800, 600}).isOk());
  ASSERT_TRUE(start());
  const Point pics = centreOf(mainControl(IdPics));
  const Rect list = windowRect(mainControl(IdFileList));
  const Point row = {list.left + 20, list.top + 6};
  const Point play = centreOf(mainControl(IdPlay));
  cleanUp();
  started_ = false;

  const fs::path work = destdir.parent_path() / "work";
  fs::create_directories(work);
  const std::string command = quoted(sourceDir + "/tools/drive_vorn.sh") + " " + quoted(vorn) +
                              " " + quoted(installation_.prefix()) + " " +
                              quoted(installation_.home()) + " " + quoted(work.string()) +
                              " 800x600 click:" + at(pics) + " click:" + at(row) +
                              " click:" + at(play) + " sleep:1.5 shot:picture.png";
  const int code = run(command + " 2>&1", &log);
  if (code == 77) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
  ASSERT_EQ(0, code) << log << readUnixFile((work / "vorn.log").string());
  // The picture's teal: the icon's circle, some 600 pixels of it, and nothing else on the
  // screen has that colour.
  ASSERT_EQ(0, run("convert " + quoted((work / "picture.png").string()) +
                       " -fill black +opaque 'rgb(0,128,128)' -fill white -opaque "
                       "'rgb(0,128,128)' -format '%[fx:int(mean*w*h+0.5)]' info: 2>&1",
                   &pixels));
  EXPECT_GT(std::atoi(pixels.c_str()), 300) << pixels;
}

}  // namespace
