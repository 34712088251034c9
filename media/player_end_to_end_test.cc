// The player on the real SDL backend under a private Xvfb display: the program starts, a short
// WAV is clicked in the list and played with the Play button, End stops it, and the window is
// unlocked again with the path on the status line; then an AVI plays in its own window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/main_loop.h"
#include "app/startup.h"
#include "database/database.h"
#include "database_commands/list_display.h"
#include "media/player.h"
#include "platform/mci/mci.h"
#include "platform/mci/mci_devices.h"
#include "platform/mci/media_engine.h"
#include "platform/mci/message_beep.h"
#include "platform/testing/dialog_script.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/media_files_testing.h"
#include "platform/testing/private_sound_server_testing.h"
#include "platform/testing/private_x_server_testing.h"
#include "platform/testing/test_driver.h"
#include "platform/testing/x_desktop_testing.h"
#include "platform/user/beep_sound.h"
#include "platform/user/control_painter.h"
#include "platform/user/user.h"
#include "shell/event_poll.h"
#include "shell/globals.h"
#include "shell/program_windows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool installed(const char* program) {
  const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Real X input, through the server and SDL, as a user's.
bool xdotool(const std::string& display, const std::string& args) {
  const std::string cmd = "DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}
std::string xClickAt(Point p) {
  return "mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1";
}

bool intersects(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(PlayerEndToEnd, PlayAShortWavFromTheListAndPressEndThenAVideo) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status());
  PrivateXServer x;
  if (!x.start(1024, 768)) GTEST_SKIP() << "Xvfb is not available";
  const char* oldDisplay = std::getenv("DISPLAY");
  const std::string keepDisplay = oldDisplay ? oldDisplay : "";
  setenv("DISPLAY", x.display().c_str(), 1);

  fs::create_directories(installation.driveCPath("media"));
  ASSERT_TRUE(writeUnixFile(installation.driveCPath("media/tune.wav"), makeWavFile(3000)));
  ASSERT_TRUE(
      writeUnixFile(installation.driveCPath("media/clip.avi"), makeAviFile(80, 60, 10, 20, true)));
  ASSERT_TRUE(writeUnixFile(installation.driveCPath("WINDOWS/SYSTEM.INI"),
                            "[mci]\r\nwaveaudio=mciwave.drv\r\nsequencer=mciseq.drv\r\n"
                            "avivideo=mciavi.drv\r\n"));
  setAudioOutputForTesting(AudioOutput::NullSink);
  ASSERT_TRUE(initWindowSystem(Backend::Sdl));
  ASSERT_TRUE(startProgram());
  entryCount = 1;
  Database[1] = "c:\\media\\tune.wav";
  refreshList();

  // The user's steps, each taken when the one before has shown its effect. The bound only keeps
  // a fault from hanging the test; it is generous enough for a machine under four times its load.
  enum class Step { SelectRow, PressPlay, PressEnd, WaitForUnlock, Done };
  const char* const stepNames[] = {"the row was not selected", "Play was not pressed",
                                   "the sound never played", "End did not unlock the window",
                                   "done"};
  Step step = Step::SelectRow;
  bool sawLocked = false;
  bool playingAtEnd = false;
  std::string statusAtEnd;
  const auto started = Clock::now();
  auto statusText = [] { return getWindowText(mainControl(IdStatusLine)); };
  // The MCI of the program, asked what the device does.
  const auto mci = reinterpret_cast<MciSendStringFunction>(
      getProcAddress(getModuleHandle("MMSYSTEM"), MciSendStringOrdinal));
  ASSERT_NE(nullptr, mci);
  auto deviceMode = [&] {
    char mode[64] = {};
    if (mci("status musik mode", mode, sizeof mode, NoWindow) != 0) return std::string();
    return std::string(mode);
  };
  setIdleHookForTesting([&] {
    if (Clock::now() - started > std::chrono::seconds(120)) quitRequested = true;  // No hang.
    switch (step) {
      case Step::SelectRow: {
        const Rect list = getWindowRect(mainControl(IdFileList));
        clickAt({list.left + 10, list.top + 6});
        step = Step::PressPlay;
        break;
      }
      case Step::PressPlay:
        if (statusText() == "Play: c:\\media\\tune.wav") {
          clickControl(mainControl(IdPlay));
          step = Step::PressEnd;
        }
        break;
      case Step::PressEnd:
        // End is pressed while the sound plays, long before its 3 s are over.
        if (isWindowVisible(mainControl(IdEnd)) && deviceMode() == "playing") {
          playingAtEnd = true;
          sawLocked =
              !isWindowVisible(mainControl(IdExit)) && !isWindowEnabled(mainControl(IdFileList));
          clickControl(mainControl(IdEnd));
          step = Step::WaitForUnlock;
        }
        break;
      case Step::WaitForUnlock:
        if (!isWindowVisible(mainControl(IdEnd)) && statusText() != "Close...") {
          statusAtEnd = statusText();
          step = Step::Done;
          quitRequested = true;
        }
        break;
      case Step::Done:
        quitRequested = true;
        break;
    }
  });
  quitRequested = false;
  runMainLoop();
  setIdleHookForTesting(nullptr);

  EXPECT_EQ(Step::Done, step) << stepNames[static_cast<int>(step)];
  EXPECT_TRUE(sawLocked);
  // Ended by the End button while the sound still played.
  EXPECT_TRUE(playingAtEnd);
  EXPECT_EQ("c:\\media\\tune.wav", statusAtEnd);
  EXPECT_TRUE(isWindowVisible(mainControl(IdExit)));
  EXPECT_TRUE(isWindowEnabled(mainControl(IdPlay)));
  EXPECT_EQ(0, openMciDeviceCount());

  // Then a video: it shows in a window of its own, sized to the video, while it plays (two
  // seconds, so that a poll of its presence finds it on a busy machine too).
  Hwnd video = NoWindow;
  Rect client;
  setIdleHookForTesting([&] {
    if (video != NoWindow) return;
    for (Hwnd w : topLevelWindows()) {
      if (getWindowText(w) == "clip.avi" && isWindowVisible(w)) {
        video = w;
        client = getClientRect(w);
      }
    }
  });
  currentFileText = "c:\\media\\clip.avi";
  playMediaFile();
  setIdleHookForTesting(nullptr);

  ASSERT_NE(NoWindow, video) << "no video window was seen while the video played";
  EXPECT_EQ(80, client.width());
  EXPECT_EQ(60, client.height());
  pumpMessages();
  EXPECT_FALSE(isWindow(video));  // Closed with the device, once the queue turned over.
  EXPECT_EQ(0, openMciDeviceCount());

  cleanUp();
  shutdownWindowSystem();
  if (oldDisplay) {
    setenv("DISPLAY", keepDisplay.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

// A 640 x 480 video on a 1024 x 768 screen: its window leaves the player group in sight, stays
// on the screen and leaves the keyboard with the main window (the "-" key pauses); closing it
// from its system-menu box ends the play as End does. Then End ends the next play at the first
// click. All input is real X input.
TEST(PlayerEndToEnd, ALargeVideoLeavesThePlayerInSightAndEndTakesTheFirstClickAfterIt) {
  if (!installed("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status());
  PrivateXServer x;
  if (!x.start(1024, 768)) GTEST_SKIP() << "Xvfb is not available";
  const char* oldDisplay = std::getenv("DISPLAY");
  const std::string keepDisplay = oldDisplay ? oldDisplay : "";
  setenv("DISPLAY", x.display().c_str(), 1);

  fs::create_directories(installation.driveCPath("media"));
  ASSERT_TRUE(
      writeUnixFile(installation.driveCPath("media/big.avi"), makeAviFile(640, 480, 2, 10)));
  ASSERT_TRUE(writeUnixFile(installation.driveCPath("media/tune.wav"), makeWavFile(6000)));
  ASSERT_TRUE(writeUnixFile(installation.driveCPath("WINDOWS/SYSTEM.INI"),
                            "[mci]\r\nwaveaudio=mciwave.drv\r\nsequencer=mciseq.drv\r\n"
                            "avivideo=mciavi.drv\r\n"));
  setAudioOutputForTesting(AudioOutput::NullSink);
  ASSERT_TRUE(initWindowSystem(Backend::Sdl));
  ASSERT_TRUE(startProgram());
  auto statusText = [] { return getWindowText(mainControl(IdStatusLine)); };

  enum class Step { FindVideo, WaitForPause, WaitForEnd };
  Step step = Step::FindVideo;
  Hwnd video = NoWindow;
  Rect videoRect, videoClient, group;
  Hwnd activeWhilePlaying = NoWindow, focusWhilePlaying = NoWindow;
  bool paused = false;
  auto stepStarted = Clock::now();
  // Without an effect in time the test ends the play itself, so that a fault cannot hang it.
  auto giveUp = [&] {
    if (Clock::now() - stepStarted > std::chrono::seconds(15) &&
        isWindowVisible(mainControl(IdEnd)))
      clickControl(mainControl(IdEnd));
  };
  setIdleHookForTesting([&] {
    giveUp();
    switch (step) {
      case Step::FindVideo:
        for (Hwnd w : topLevelWindows()) {
          if (getWindowText(w) != "big.avi" || !isWindowVisible(w)) continue;
          video = w;
          videoRect = getWindowRect(w);
          videoClient = getClientRect(w);
          group = getWindowRect(mainControl(IdPlayerGroup));
          activeWhilePlaying = getActiveWindow();
          focusWhilePlaying = getFocus();
          // The Pause button's mnemonic, typed on the real keyboard.
          EXPECT_TRUE(xdotool(x.display(), "key minus"));
          step = Step::WaitForPause;
          stepStarted = Clock::now();
        }
        break;
      case Step::WaitForPause:
        if (statusText() == "Pause...") {
          paused = true;
          // A double click on the system-menu box closes the window.
          const Rect box = systemMenuBoxRect(getWindowRect(video));
          EXPECT_TRUE(xdotool(
              x.display(),
              xClickAt({(box.left + box.right) / 2, (box.top + box.bottom) / 2}) + " click 1"));
          step = Step::WaitForEnd;
          stepStarted = Clock::now();
        }
        break;
      case Step::WaitForEnd:
        break;
    }
  });
  currentFileText = "c:\\media\\big.avi";
  playMediaFile();
  setIdleHookForTesting(nullptr);

  ASSERT_NE(NoWindow, video);
  EXPECT_EQ(640, videoClient.width());
  EXPECT_EQ(480, videoClient.height());
  EXPECT_FALSE(intersects(videoRect, group)) << "the video covers the player group";
  EXPECT_GE(videoRect.left, 0);
  EXPECT_GE(videoRect.top, 0);
  EXPECT_LE(videoRect.right, 1024);
  EXPECT_LE(videoRect.bottom, 768);
  EXPECT_EQ(MainWindow, activeWhilePlaying);
  EXPECT_TRUE(focusWhilePlaying == MainWindow || getParent(focusWhilePlaying) == MainWindow);
  EXPECT_TRUE(paused) << "the - key did not reach the player";
  // Ended as by End: a play that ends by itself leaves "Playing again..." instead.
  EXPECT_EQ("Done.", statusText()) << "closing the video window did not end the play";
  EXPECT_EQ(Step::WaitForEnd, step);
  EXPECT_FALSE(isWindowVisible(mainControl(IdEnd)));
  EXPECT_EQ(0, openMciDeviceCount());
  pumpMessages();

  // The next play ends at the first click on End.
  int clicks = 0;
  auto started = Clock::now();
  setIdleHookForTesting([&] {
    if (clicks == 0 && isWindowVisible(mainControl(IdEnd)) &&
        Clock::now() - started > std::chrono::milliseconds(300)) {
      const Rect end = getWindowRect(mainControl(IdEnd));
      EXPECT_TRUE(
          xdotool(x.display(), xClickAt({(end.left + end.right) / 2, (end.top + end.bottom) / 2})));
      ++clicks;
    }
  });
  currentFileText = "c:\\media\\tune.wav";
  playMediaFile();
  setIdleHookForTesting(nullptr);
  EXPECT_EQ(1, clicks);
  // "Playing again..." when the sound played to its end because the click was not taken.
  EXPECT_EQ("Done.", statusText()) << "the first click on End was not taken";

  cleanUp();
  shutdownWindowSystem();
  if (oldDisplay) {
    setenv("DISPLAY", keepDisplay.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

// However the video window goes (its system-menu box, End, the end of the file, Endless-Loop
// unchecked while it plays), the first click on the main window after it is taken: a click on
// the list's next row selects it. All input is real X input. (The status line is not watched:
// the hover help writes there as the pointer moves.)
void expectNoClickLostAfterTheVideoWindowCloses(const std::string& display) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status());

  fs::create_directories(installation.driveCPath("media"));
  // Ten seconds: a way that closes the window is seen to end the play long before its end.
  ASSERT_TRUE(
      writeUnixFile(installation.driveCPath("media/long.avi"), makeAviFile(160, 120, 5, 50)));
  ASSERT_TRUE(
      writeUnixFile(installation.driveCPath("media/clip.avi"), makeAviFile(160, 120, 10, 15)));
  ASSERT_TRUE(writeUnixFile(installation.driveCPath("media/tune.wav"), makeWavFile(200)));
  ASSERT_TRUE(writeUnixFile(installation.driveCPath("WINDOWS/SYSTEM.INI"),
                            "[mci]\r\nwaveaudio=mciwave.drv\r\nsequencer=mciseq.drv\r\n"
                            "avivideo=mciavi.drv\r\n"));
  setAudioOutputForTesting(AudioOutput::NullSink);
  ASSERT_TRUE(initWindowSystem(Backend::Sdl));
  ASSERT_TRUE(startProgram());

  auto centre = [](Hwnd w) {
    const Rect r = getWindowRect(w);
    return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  const Rect list = getWindowRect(mainControl(IdFileList));
  const Point firstRow{list.left + 20, list.top + 2 + lineHeight / 2};
  const Point secondRow{list.left + 20, list.top + 2 + lineHeight + lineHeight / 2};
  std::string videoTitle;
  auto videoWindow = [&] {
    for (Hwnd w : topLevelWindows())
      if (getWindowText(w) == videoTitle && isWindowVisible(w)) return w;
    return NoWindow;
  };

  enum class Way { SystemBox, SystemMenu, End, EndOfFile, LoopUnchecked };
  struct Case {
    const char* name;
    Way way;
    const char* file;
    bool endsEarly;  // Long before the file's end.
  };
  const Case cases[] = {
      {"closed from its system-menu box", Way::SystemBox, "long.avi", true},
      {"Close chosen in its system menu", Way::SystemMenu, "long.avi", true},
      {"ended with End", Way::End, "long.avi", true},
      {"played to its end", Way::EndOfFile, "clip.avi", false},
      {"Endless-Loop unchecked while it plays", Way::LoopUnchecked, "clip.avi", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    videoTitle = c.file;
    entryCount = 2;
    Database[1] = std::string("c:\\media\\") + c.file;
    Database[2] = "c:\\media\\tune.wav";
    refreshList();
    pumpMessages();
    Clock::time_point playStarted;
    double playedSeconds = 0;
    enum class Step { SelectVideo, Loop, Play, Close, WaitForUnlock, ClickRow, Done };
    Step step = Step::SelectVideo;
    bool rowClicked = false;
    Hwnd closeFrom = NoWindow;
    const char* const stepNames[] = {"the video's row was not selected",
                                     "Endless-Loop was not checked",
                                     "the video window did not show",
                                     "the system menu did not open",
                                     "the player did not return",
                                     "the click on the next row was lost",
                                     "done"};
    auto stepStarted = Clock::now();
    auto next = [&](Step s) {
      step = s;
      stepStarted = Clock::now();
    };
    setIdleHookForTesting([&] {
      // Each step waits for the effect of the one before; a fault ends the run, not the test.
      if (Clock::now() - stepStarted > std::chrono::seconds(20)) {
        if (isWindowVisible(mainControl(IdEnd))) clickControl(mainControl(IdEnd));
        quitRequested = true;
        return;
      }
      switch (step) {
        case Step::SelectVideo:
          if (!rowClicked) {
            EXPECT_TRUE(xdotool(display, xClickAt(firstRow)));
            rowClicked = true;
          } else if (listSelection(mainControl(IdFileList)) == 0) {
            next(c.way == Way::LoopUnchecked ? Step::Loop : Step::Play);
            if (c.way == Way::LoopUnchecked)
              EXPECT_TRUE(xdotool(display, xClickAt(centre(mainControl(IdEndlessLoop)))));
            else
              EXPECT_TRUE(xdotool(display, xClickAt(centre(mainControl(IdPlay)))));
          }
          break;
        case Step::Loop:
          if (sendMessage(mainControl(IdEndlessLoop), BM_GETCHECK) != 0) {
            EXPECT_TRUE(xdotool(display, xClickAt(centre(mainControl(IdPlay)))));
            next(Step::Play);
          }
          break;
        case Step::Play:
          if (Hwnd video = videoWindow(); video != NoWindow) {
            playStarted = Clock::now();
            if (c.way == Way::SystemBox || c.way == Way::SystemMenu) {
              const Rect box = systemMenuBoxRect(getWindowRect(video));
              EXPECT_TRUE(xdotool(
                  display, xClickAt({(box.left + box.right) / 2, (box.top + box.bottom) / 2}) +
                               (c.way == Way::SystemBox ? " click 1" : "")));
              if (c.way == Way::SystemMenu) {
                closeFrom = video;
                next(Step::Close);
                break;
              }
            } else if (c.way == Way::End) {
              EXPECT_TRUE(xdotool(display, xClickAt(centre(mainControl(IdEnd)))));
            } else if (c.way == Way::LoopUnchecked) {
              EXPECT_TRUE(xdotool(display, xClickAt(centre(mainControl(IdEndlessLoop)))));
            }
            next(Step::WaitForUnlock);
          }
          break;
        case Step::Close:
          // The system menu: the shown window that is none of the program's own, its last row
          // Close.
          for (Hwnd w : topLevelWindows()) {
            if (w == closeFrom || w == MainWindow || w == ViewerWindow || !isWindowVisible(w))
              continue;
            const Rect menu = getWindowRect(w);
            EXPECT_TRUE(xdotool(display, xClickAt({menu.left + 20, menu.bottom - 6})));
            next(Step::WaitForUnlock);
            break;
          }
          break;
        case Step::WaitForUnlock:
          if (!isWindowVisible(mainControl(IdEnd)) && videoWindow() == NoWindow) {
            playedSeconds = std::chrono::duration<double>(Clock::now() - playStarted).count();
            EXPECT_TRUE(xdotool(display, xClickAt(secondRow)));
            next(Step::ClickRow);
          }
          break;
        case Step::ClickRow:
          if (listSelection(mainControl(IdFileList)) == 1) {
            next(Step::Done);
            quitRequested = true;
          } else if (Clock::now() - stepStarted > std::chrono::seconds(3)) {
            quitRequested = true;  // One click, and it was not taken.
          }
          break;
        case Step::Done:
          quitRequested = true;
          break;
      }
    });
    quitRequested = false;
    runMainLoop();
    setIdleHookForTesting(nullptr);
    EXPECT_EQ(Step::Done, step) << stepNames[static_cast<int>(step)];
    if (c.endsEarly) {
      EXPECT_LT(playedSeconds, 6.0) << "the way did not end the play";
    }
    EXPECT_EQ(0, openMciDeviceCount());
    sendMessage(mainControl(IdEndlessLoop), BM_SETCHECK, 0);
    pumpMessages();
  }

  cleanUp();
  shutdownWindowSystem();
}

// On a bare X server and under a real window manager.
TEST(PlayerEndToEnd, NoClickIsLostAfterTheVideoWindowCloses) {
  if (!installed("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  const char* oldDisplay = std::getenv("DISPLAY");
  const std::string keepDisplay = oldDisplay ? oldDisplay : "";
  {
    SCOPED_TRACE("a bare X server");
    PrivateXServer x;
    if (!x.start(1024, 768)) GTEST_SKIP() << "Xvfb is not available";
    setenv("DISPLAY", x.display().c_str(), 1);
    expectNoClickLostAfterTheVideoWindowCloses(x.display());
  }
  if (installed("openbox")) {
    SCOPED_TRACE("openbox");
    OpenboxDesktop desktop;
    ASSERT_TRUE(desktop.start(1024, 768));
    expectNoClickLostAfterTheVideoWindowCloses(desktop.display());
  }
  if (oldDisplay) {
    setenv("DISPLAY", keepDisplay.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

// The beep before an error box on the real SDL backend, with the program's beep: a sound server
// that accepts and never answers, or that has no output device, neither holds the program nor
// ends it; the box shows at once.
TEST(PlayerEndToEnd, TheBeepBeforeAnErrorBoxNeitherWaitsForNorFallsOverTheSoundServer) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status());
  PrivateXServer x;
  if (!x.start(1024, 768)) GTEST_SKIP() << "Xvfb is not available";
  const char* oldDisplay = std::getenv("DISPLAY");
  const std::string keepDisplay = oldDisplay ? oldDisplay : "";
  setenv("DISPLAY", x.display().c_str(), 1);
  ASSERT_TRUE(writeUnixFile(installation.driveCPath("WINDOWS/SYSTEM.INI"),
                            "[mci]\r\nwaveaudio=mciwave.drv\r\nsequencer=mciseq.drv\r\n"
                            "avivideo=mciavi.drv\r\n"));
  ASSERT_TRUE(initWindowSystem(Backend::Sdl));
  ASSERT_TRUE(startProgram());
  registerMessageBeep();
  ASSERT_TRUE(resetAudioOutputForTesting(std::chrono::seconds(5)));
  setAudioOutputForTesting(AudioOutput::Auto);

  struct Case {
    const char* name;
    PrivateSoundServer::Kind kind;
  };
  const Case cases[] = {
      {"a socket that accepts and never answers", PrivateSoundServer::Kind::Silent},
      {"a server without an output device", PrivateSoundServer::Kind::WithoutOutput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSoundServer server;
    if (!server.start(c.kind)) continue;  // No pulseaudio: the silent socket still runs.
    // Twice: the first beep starts the sound output's probe, the second finds it hanging.
    const int beepsBefore = messageBeepsDoneForTesting();
    for (int i = 0; i < 2; ++i) {
      DialogScript script;
      script.expectMessageBox().press(IDOK);
      const auto started = Clock::now();
      currentFileText = "c:\\media\\gone.wav";
      playMediaFile();  // Beeps, then says the file is not available.
      EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
      EXPECT_TRUE(script.finished()) << script.report();
    }
    // The beep's thread met the server (and stayed silent) while the program went on.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (messageBeepsDoneForTesting() == beepsBefore && Clock::now() < until) {
      pumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(messageBeepsDoneForTesting(), beepsBefore);
    server.kill();
    ASSERT_TRUE(resetAudioOutputForTesting(std::chrono::seconds(10)));
  }
  setBeepSound(nullptr);
  setAudioOutputForTesting(AudioOutput::NullSink);
  cleanUp();
  shutdownWindowSystem();
  if (oldDisplay) {
    setenv("DISPLAY", keepDisplay.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace
