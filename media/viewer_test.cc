// The picture viewer on the headless window system: geometry and captions of raster pictures
// and metafiles, hidden pictures, failures, and closing on every path.
#include "media/viewer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "media/player.h"
#include "platform/pictures/metafile_builder.h"
#include "platform/pictures/picture_helper.h"
#include "platform/testing/dialog_script.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/test_driver.h"
#include "platform/user/user.h"
#include "shell/globals.h"
#include "shell/program_windows.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr Color Black{0, 0, 0};
constexpr Color White{255, 255, 255};
constexpr Color Red{255, 0, 0};
constexpr Color Blue{0, 0, 255};

// A 24-bit BMP in one colour with a blue top-left pixel.
Bytes solidBmp(int width, int height, Color colour) {
  Bytes b = {'B', 'M'};
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t stride = (width * 3 + 3) / 4 * 4;
  put(54 + stride * height, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(width, 4);
  put(height, 4);
  put(1, 2);
  put(24, 2);
  for (int i = 0; i < 6; ++i) put(0, 4);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const Color c = x == 0 && y == 0 ? Blue : colour;
      b.insert(b.end(), {c.blue, c.green, c.red});
    }
    for (uint32_t i = width * 3; i < stride; ++i) b.push_back(0);
  }
  return b;
}

LResult viewerProcedure(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam) {
  if (message == WM_PAINT) {
    // As the main loop does for a repaint request of the ViewerWindow.
    PaintStruct paint;
    beginPaint(hwnd, &paint);
    endPaint(hwnd, paint);
    paintViewer();
    return 0;
  }
  return defWindowProc(hwnd, message, wParam, lParam);
}

class Viewer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(installation_.status().isOk());
    ASSERT_TRUE(startHeadlessForTesting({640, 480}).isOk());
    registerClass({"VornViewerTest", viewerProcedure, White, true});
    ViewerWindow =
        createWindow("VornViewerTest", "VORN", WS_CAPTION | WS_BORDER, 200, 120, 120, 80);
    // A stand-in MainWindow with just the status line, which showStatus writes to.
    MainWindow = createWindow("static", "", WS_CAPTION, 300, 300, 200, 60);
    createWindow("static", "", WS_CHILD | WS_VISIBLE, 0, 0, 180, 20, MainWindow, IdStatusLine);
    screenWidth = 640;
    screenHeight = 480;
    tempCopyPath = "c:\\vorn.tmp";
    tempMetafilePath = "c:\\vorn.wmf";
    fs::create_directories(installation_.driveCPath("pics"));
    viewerPicture = Hbitmap{};
    viewerIsMetafile = false;
    metafilePath = "";
  }
  void TearDown() override {
    setPictureHelperForTesting("");
    closeViewer();
    destroyWindow(ViewerWindow);
    ViewerWindow = NoWindow;
    destroyWindow(MainWindow);
    MainWindow = NoWindow;
    stopHeadlessForTesting();
  }
  // Writes c:\pics\NAME and returns its DOS path.
  std::string picture(const std::string& name, const Bytes& bytes) {
    writeUnixFile(installation_.driveCPath("pics/" + name),
                  std::string(bytes.begin(), bytes.end()));
    return "c:\\pics\\" + name;
  }
  void show(const std::string& path) {
    currentFileText = path;
    showPicture();
    pumpMessages();
  }
  Rect client() { return getClientRect(ViewerWindow); }
  Point clientOrigin() {
    const Point screen = clientToScreen(ViewerWindow, {0, 0});
    const Rect outer = getWindowRect(ViewerWindow);
    return {screen.x - outer.left, screen.y - outer.top};
  }
  Color clientPixel(int x, int y) {
    const Point o = clientOrigin();
    return pixelAt(ViewerWindow, {o.x + x, o.y + y});
  }
  void snapshot(const char* name) {
    if (const char* dir = std::getenv("VORN_SAVE_PICTURES")) {
      EXPECT_TRUE(snapshotPng(ViewerWindow, std::string(dir) + "/" + name + ".png"));
    }
  }
  TemporaryInstallation installation_;
};

TEST_F(Viewer, RasterGeometry) {
  struct Probe {
    int x, y;
    Color colour;
  };
  struct Case {
    const char* name;
    int width, height;
    const char* caption;
    int clientWidth, clientHeight;
    bool centred;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"100 x 80 centred on black at (75, 85)",
       100,
       80,
       "VORN: 100 x 80 (BMP-Picture)",
       250,
       250,
       true,
       {{75, 85, Blue},
        {76, 85, Red},
        {174, 164, Red},
        {74, 85, Black},
        {175, 165, Black},
        {76, 84, Black}}},
      {"exactly 250 wide starts at x = 0",
       250,
       100,
       "VORN: 250 x 100 (BMP-Picture)",
       250,
       250,
       true,
       {{0, 75, Blue}, {249, 174, Red}, {100, 74, Black}, {100, 175, Black}}},
      {"large but below the screen less 20 is shown unscaled",
       400,
       300,
       "VORN: 400 x 300 (BMP-Picture)",
       400,
       300,
       true,
       {{0, 0, Blue}, {399, 299, Red}}},
      {"as wide as the screen less 20 is stretched at (30, 30)",
       620,
       100,
       "VORN: 620 x 100 (BMP-Picture)",
       580,
       420,
       false,
       {{0, 0, Blue}, {579, 419, Red}}},
      {"as high as the screen less 20 is stretched",
       100,
       460,
       "VORN: 100 x 460 (BMP-Picture)",
       580,
       420,
       false,
       {{300, 200, Red}, {579, 0, Red}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(picture("a.bmp", solidBmp(c.width, c.height, Red)));
    ASSERT_NE(Hbitmap{}, viewerPicture);
    EXPECT_TRUE(isVisible(ViewerWindow));
    EXPECT_FALSE(viewerIsMetafile);
    EXPECT_EQ(c.caption, windowText(ViewerWindow));
    EXPECT_EQ(c.clientWidth, client().width());
    EXPECT_EQ(c.clientHeight, client().height());
    EXPECT_EQ(c.centred, viewerCentred);
    if (!c.centred) {
      EXPECT_EQ(30, getWindowRect(ViewerWindow).left);
      EXPECT_EQ(30, getWindowRect(ViewerWindow).top);
    }
    for (const Probe& p : c.probes) {
      EXPECT_EQ(p.colour, clientPixel(p.x, p.y)) << "at (" << p.x << ", " << p.y << ")";
    }
    snapshot(c.centred ? "raster-centred" : "raster-stretched");
    const Hbitmap shown = viewerPicture;
    closeViewer();
    EXPECT_EQ(Hbitmap{}, viewerPicture);
    BitmapInfo info;
    EXPECT_FALSE(getObject(shown, &info));  // Freed.
    EXPECT_FALSE(isVisible(ViewerWindow));
  }
}

TEST_F(Viewer, CentredPictureKeepsTheWindowPosition) {
  const Rect before = getWindowRect(ViewerWindow);
  show(picture("a.bmp", solidBmp(10, 10, Red)));
  EXPECT_EQ(before.left, getWindowRect(ViewerWindow).left);
  EXPECT_EQ(before.top, getWindowRect(ViewerWindow).top);
}

// A metafile of 900 x 600 logical units: the left half red, a blue square in the middle.
MetafileBuilder halfRed() {
  return MetafileBuilder()
      .windowOrg(0, 0)
      .windowExt(900, 600)
      .pen(5, 0, 0)
      .select(0)
      .brush(0, 0xFF0000)
      .select(1)
      .rectangle(0, 0, 450, 600)
      .brush(0, 0x0000FF)
      .select(2)
      .rectangle(400, 250, 500, 350);
}

TEST_F(Viewer, Metafiles) {
  struct Probe {
    int x, y;
    Color colour;
  };
  struct Case {
    const char* name;
    Bytes file;
    const char* caption;
    int clientWidth, clientHeight;
    std::vector<Probe> probes;
  };
  const std::vector<Case> cases = {
      {"placeable 900 x 600 on 640 x 480 is halved once",
       halfRed().placeableBytes(900, 600),
       "VORN: 900 x 600 (Metafile-Picture)",
       450,
       300,
       {{100, 150, Red}, {350, 150, White}, {225, 150, Blue}}},
      {"placeable with negative extents",
       halfRed().placeableBytes(-300, -200),
       "VORN: 300 x 200 (Metafile-Picture)",
       300,
       200,
       {{50, 100, Red}, {250, 100, White}}},
      {"placeable 32767 x 32767",
       halfRed().placeableBytes(32767, 32767),
       "VORN: 32767 x 32767 (Metafile-Picture)",
       255,
       255,
       {{20, 20, Red}}},
      {"a bounding box away from 0, 0 is sized right - left by bottom - top",
       halfRed().placeableBytes(1000, 2000, 1300, 2200),
       "VORN: 300 x 200 (Metafile-Picture)",
       300,
       200,
       {{50, 100, Red}, {250, 100, White}}},
      {"a box empty that way is sized by its right and bottom",
       halfRed().placeableBytes(300, 200, 300, 200),
       "VORN: 300 x 200 (Metafile-Picture)",
       300,
       200,
       {{50, 100, Red}, {250, 100, White}}},
      {"a viewer that would run off the screen is fitted to it, keeping its proportion",
       halfRed().placeableBytes(630, 420),
       "VORN: 630 x 420 (Metafile-Picture)",
       -1,
       -1,
       {}},
      {"no placeable header: 400 x 400, one unit per pixel",
       MetafileBuilder().brush(0, 0xFF0000).select(0).rectangle(10, 10, 100, 100).bytes(),
       "VORN: ??? x ??? (Metafile-Picture)",
       400,
       400,
       {{50, 50, Red}, {200, 200, White}, {10, 50, Black}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(picture("a.wmf", c.file));
    EXPECT_TRUE(viewerIsMetafile);
    EXPECT_EQ(tempMetafilePath, metafilePath);
    EXPECT_TRUE(isVisible(ViewerWindow));
    EXPECT_EQ(c.caption, windowText(ViewerWindow));
    EXPECT_EQ(50, getWindowRect(ViewerWindow).left);
    EXPECT_EQ(50, getWindowRect(ViewerWindow).top);
    if (c.clientWidth > 0) {
      EXPECT_EQ(c.clientWidth, client().width());
      EXPECT_EQ(c.clientHeight, client().height());
    } else {
      // Fitted: the whole window inside the 640 x 480 screen, in the picture's proportion.
      const Rect outer = getWindowRect(ViewerWindow);
      EXPECT_LE(outer.right, 640);
      EXPECT_LE(outer.bottom, 480);
      EXPECT_GT(client().height(), 300);
      EXPECT_NEAR(1.5, double(client().width()) / client().height(), 0.01);
    }
    for (const Probe& p : c.probes) {
      EXPECT_EQ(p.colour, clientPixel(p.x, p.y)) << "at (" << p.x << ", " << p.y << ")";
    }
    snapshot("metafile");
    closeViewer();
    EXPECT_FALSE(isVisible(ViewerWindow));
    EXPECT_FALSE(viewerIsMetafile);
  }
}

TEST_F(Viewer, MetafileClosesWhenItsCopyGoesAwayOrGoesBad) {
  const std::string copy = installation_.driveCPath("vorn.wmf");
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"VORN.WMF deleted while shown", [&] { fs::remove(copy); }},
      {"VORN.WMF no metafile any more", [&] { writeUnixFile(copy, "not a metafile at all"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(picture("a.wmf", halfRed().placeableBytes(300, 200)));
    ASSERT_TRUE(isVisible(ViewerWindow));
    c.spoil();
    invalidateRect(ViewerWindow);
    pumpMessages();
    EXPECT_FALSE(isVisible(ViewerWindow));
    EXPECT_FALSE(viewerIsMetafile);
    EXPECT_EQ(tempMetafilePath, metafilePath);  // closeViewer leaves it.
  }
}

TEST_F(Viewer, NothingIsShownForUnreadablePictures) {
  struct Case {
    const char* name;
    std::string file;
    Bytes bytes;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"zero-byte metafile", "empty.wmf", {}, ""},
      {"21-byte metafile", "short.wmf", Bytes(21, 0xD7), ""},
      {"text named .wmf", "text.wmf", Bytes(200, 'x'), ""},
      {"unknown raster format", "text.gif", Bytes(200, 'x'), "Unknown format"},
      {"empty raster file", "empty.bmp", {}, "Unknown format"},
      // Sides up to 65535 are decoded when the picture is shown smaller.
      {"bmp claiming 70000 pixels wide", "wide.bmp",
       [] {
         Bytes b = solidBmp(2, 2, Red);
         b[18] = 0x70;
         b[19] = 0x11;
         b[20] = 0x01;
         return b;
       }(),
       "Unknown format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setWindowText(mainControl(IdStatusLine), "");
    show(picture(c.file, c.bytes));
    EXPECT_FALSE(isVisible(ViewerWindow));
    EXPECT_EQ(Hbitmap{}, viewerPicture);
    EXPECT_EQ(c.status, windowText(mainControl(IdStatusLine)));
    closeViewer();
  }
}

// A helper that a crafted file makes try a forbidden call is ended by its walls; the viewer
// takes that for a picture it cannot show, as for any failed one, and the program goes on.
TEST_F(Viewer, AHelperEndedByItsWallsShowsNothing) {
  const std::string probe = pictureHelperPath() + "-probe";
  if (access(probe.c_str(), X_OK) != 0) GTEST_SKIP() << "vorn-picture-decoder-probe is not built";
  setPictureHelperForTesting(probe);
  const std::string crafted =
      "VORN-PROBE open " + installation_.driveCPath("vorn.ini") + "\n" + std::string(64, ' ');
  const Bytes bytes(crafted.begin(), crafted.end());
  struct Case {
    const char* name;
    const char* status;
  };
  const Case cases[] = {{"crafted.gif", "Unknown format"}, {"crafted.wmf", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setWindowText(mainControl(IdStatusLine), "");
    show(picture(c.name, bytes));
    EXPECT_FALSE(isVisible(ViewerWindow));
    EXPECT_EQ(Hbitmap{}, viewerPicture);
    EXPECT_EQ(c.status, windowText(mainControl(IdStatusLine)));
    closeViewer();
  }
  setPictureHelperForTesting("");
  // The next picture shows as before.
  show(picture("a.bmp", solidBmp(10, 10, Red)));
  EXPECT_TRUE(isVisible(ViewerWindow));
  EXPECT_EQ(Red, clientPixel(125, 125));
}

TEST_F(Viewer, HiddenPictureIsShownFromTheTemporaryCopy) {
  const std::string path = picture(".secret.pcx", solidBmp(40, 30, Red));
  show(path);
  ASSERT_NE(Hbitmap{}, viewerPicture);
  EXPECT_EQ("(hidden) " + path, currentFileText);
  EXPECT_EQ("(hidden) " + path, hiddenDisplayText);
  EXPECT_EQ("VORN: 40 x 30 (PCX-Picture)", windowText(ViewerWindow));
  EXPECT_TRUE(fs::exists(installation_.driveCPath("vorn.tmp")));
  EXPECT_EQ(Red, clientPixel(125, 125));
}

TEST_F(Viewer, HiddenMetafile) {
  const std::string path = picture(".secret.wmf", halfRed().placeableBytes(300, 200));
  show(path);
  EXPECT_TRUE(isVisible(ViewerWindow));
  EXPECT_EQ("(hidden) " + path, currentFileText);
  EXPECT_EQ(Red, clientPixel(50, 100));
}

TEST_F(Viewer, MissingPictureGivesTheErrorBox) {
  DialogScript script;
  script.expectMessageBox().press(IDOK);
  show("c:\\pics\\gone.bmp");
  EXPECT_TRUE(script.finished()) << script.report();
  ASSERT_EQ(1u, script.recorded().size());
  EXPECT_EQ("VORN: Error", script.recorded()[0].title);
  EXPECT_EQ("The file \r'c:\\pics\\gone.bmp'\ris not or no longer available!",
            script.recorded()[0].text);
  EXPECT_FALSE(isVisible(ViewerWindow));
}

TEST_F(Viewer, RepaintWithoutPictureCloses) {
  showWindow(ViewerWindow, SW_SHOW);
  paintViewer();
  EXPECT_FALSE(isVisible(ViewerWindow));
}

}  // namespace
