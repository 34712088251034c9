#include "shell/hover_help.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "database/database.h"
#include "shell/command_testing.h"
#include "shell/event_poll.h"
#include "shell/program_windows.h"
#include "shell/status_line.h"

namespace {

class StatusLineTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    hoverWindow = NoWindow;
  }
  // Polls until the queue is empty, giving each pointer move to the hover help as the main loop
  // does.
  void runHover() {
    for (int i = 0; i < 10000; ++i) {
      const Event e = pollEvent();
      if (e.message == 0) return;
      if (e.message == WM_MOUSEMOVE) hoverHelp();
    }
  }
  void hover(Point screen) {
    moveMouse(screen);
    runHover();
  }
  Point centreOf(Hwnd w) {
    const Rect r = windowRect(w);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

TEST_F(StatusLineTest, HelpTextOfEachControl) {
  ASSERT_TRUE(start());
  for (int id : {IdSave, IdPlay, IdPause, IdEnd, IdSwap, IdAbort})
    showWindow(mainControl(id), SW_SHOW);
  struct Case {
    int id;
    const char* text;
  };
  const Case cases[] = {
      {IdLoad, "Load an existing database from harddisc."},
      {IdSave, "Save a scan or the current database to harddisc."},
      {IdScan, "Search (=scan) drives and directories for playable or viewable files."},
      {IdInfo, "Give a short information about VORN."},
      {IdWav, "Display only WAV-files. WAV-files contain digital sounds (Multimedia)."},
      {IdMid, "Display only MID-files. MID-files contain musics. (Multimedia)"},
      {IdAvi, "Display only AVI-files. AVI-files contain video-clips. (Multimedia)"},
      {IdPics, "Display only pictures. VORN supports the 9 most used picture-formats."},
      {IdAll, "Display all kind of files which are known by VORN."},
      {IdPlay, "Play or show the selected file."},
      {IdPause, "Pause playing a multimedia-file."},
      {IdEnd, "Stop playing a multimedia-file."},
      {IdEndlessLoop, "Play multimedia-files in continous loop if checked."},
      {IdFileList,
       "Select a filename here to play or show its content. Click right after selection for "
       "menu."},
      {IdSwap, "Toggle display between filename and complete path of file."},
      {IdExit, "Quit VORN immediately."},
      {IdAbort, "Stop a running file-scan."},
      {IdDatabaseGroup, "0 files available"},
      {IdDatabaseLabel, "0 files available"},
      {IdStatusLine, "0 files available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Rect r = windowRect(mainControl(c.id));
    // Group boxes are pointed at inside their frame, beside the controls they hold.
    hover(c.id == IdDatabaseGroup ? Point{r.left + 3, r.bottom - 8} : centreOf(mainControl(c.id)));
    EXPECT_EQ(c.text, status());
  }
}

TEST_F(StatusLineTest, ChangesOnlyWhenThePointerEntersAnotherWindow) {
  ASSERT_TRUE(start());
  visibleCount = 3;  // The rows the list shows.
  const Rect load = windowRect(mainControl(IdLoad));
  const Rect save = windowRect(mainControl(IdSave));
  showWindow(mainControl(IdSave), SW_SHOW);
  const std::vector<std::function<void()>> steps = {
      [&] {
        moveMouse({load.left + 3, load.top + 3});
      },
      [&] {
        EXPECT_EQ("Load an existing database from harddisc.", status());
        moveMouse({save.left + 3, save.top + 3});
      },
      [&] {
        EXPECT_EQ("Save a scan or the current database to harddisc.", status());
        moveMouse({load.left + 3, load.top + 3});
      },
      [&] {
        EXPECT_EQ("Load an existing database from harddisc.", status());
        showStatus("Play: c:\\a.wav");
        moveMouse({load.left + 6, load.top + 6});  // Still on the Load button.
      },
      [&] {
        EXPECT_EQ("Play: c:\\a.wav", status());
        moveMouse(clientToScreen(MainWindow, {180, 200}));  // The grey of MainWindow.
      },
      [&] {
        EXPECT_EQ("3 files available", status());
        // A disabled radio button is not reported; MainWindow under it shows the count.
        enableWindow(mainControl(IdWav), false);
        visibleCount = 1;
        moveMouse(centreOf(mainControl(IdMid)));
      },
      [&] { moveMouse(centreOf(mainControl(IdWav))); },
      [&] { EXPECT_EQ("1 files available", status()); },
  };
  for (const auto& step : steps) {
    step();
    runHover();
  }
}

}  // namespace
