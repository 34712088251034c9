// The drive selection dialog, driven like a user through the headless backend while
// scanCommand's loop spins.
#include "scanner/drive_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "database/database.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/test_driver.h"
#include "shell/command_testing.h"
#include "shell/globals.h"
#include "shell/program_windows.h"

namespace {

namespace fs = std::filesystem;

// The program's windows on the headless backend with D: mapped to a folder holding one WAV file,
// and only C: and D: available. Each step of a script runs at one idle poll of the dialog's loop,
// so every step sees the input of the step before handled.
class DriveDialogTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    const fs::path d = installation_.mapTemporaryDrive(3);
    std::ofstream(d / "ONE.WAV") << "x";
    ASSERT_TRUE(start());
    driveAvailable.fill(false);
    driveAvailable[2] = driveAvailable[3] = true;
    driveSelected.fill(false);
    includeHidden = false;
  }
  // Runs scanCommand with `steps` played one per idle poll; fails when the dialog is still
  // open after the last step.
  void runDialog(std::vector<std::function<void()>> steps) {
    size_t next = 0;
    int idle = 0;
    setIdleHookForTesting([&] {
      if (dialog() == NoWindow) return;
      if (next < steps.size()) {
        steps[next++]();
      } else if (++idle > 1000) {
        ADD_FAILURE() << "the dialog did not close";
        idle = 0;
        clickControl(box(2));
      }
    });
    scanCommand();
    setIdleHookForTesting(nullptr);
  }
  static Hwnd dialog() {
    for (const Hwnd w : topLevelWindows()) {
      if (windowText(w) == "Select drives to scan") return w;
    }
    return NoWindow;
  }
  static Hwnd box(int id) { return getDlgItem(dialog(), id); }
  static std::vector<bool> driveBoxes() {
    std::vector<bool> ticked;
    for (int id = 200; id <= 223; ++id) ticked.push_back(isChecked(box(id)));
    return ticked;
  }
  static std::vector<bool> drives(std::initializer_list<int> ticked) {
    std::vector<bool> out(24, false);
    for (const int d : ticked) out[d - 2] = true;
    return out;
  }
};

TEST_F(DriveDialogTest, LayoutAtThePointer) {
  {
    SCOPED_TRACE("away from the edges: at the pointer");
    moveMouse({100, 60});
    pumpMessages();
    Rect frame;
    runDialog({[&] { frame = windowRect(dialog()); }, [&] { clickControl(box(2)); }});
    EXPECT_EQ((Rect{100, 60, 410, 370}), frame);
  }
  moveMouse({600, 450});
  pumpMessages();
  std::vector<std::string> captions;
  Rect frame;
  bool mainDisabled = false;
  bool missingDisabled = false;
  Hwnd focus = NoWindow;
  Hwnd firstBox = NoWindow;
  runDialog({[&] {
               frame = windowRect(dialog());
               for (int id = 200; id <= 223; ++id) captions.push_back(windowText(box(id)));
               mainDisabled = !isEnabled(MainWindow);
               missingDisabled = !isEnabled(box(204)) && isEnabled(box(200)) && isEnabled(box(201));
               focus = focusedWindow();
               firstBox = box(200);
             },
             [&] { clickControl(box(2)); }});
  // Near the corner of the 640 x 480 screen it moves the least needed to lie on the screen.
  EXPECT_EQ((Rect{330, 170, 640, 480}), frame);
  EXPECT_EQ("&C:\\", captions.front());
  EXPECT_EQ("&Z:\\", captions.back());
  EXPECT_TRUE(mainDisabled);
  EXPECT_TRUE(missingDisabled);
  EXPECT_EQ(firstBox, focus);
  EXPECT_TRUE(isEnabled(MainWindow));
  EXPECT_EQ(NoWindow, dialog());
}

TEST_F(DriveDialogTest, MarkAllAndRemoveSelection) {
  std::vector<bool> afterMarkAll;
  std::vector<bool> afterRemove;
  bool hiddenKept = false;
  runDialog({[&] { clickControl(box(240)); }, [&] { clickControl(box(230)); },
             [&] { afterMarkAll = driveBoxes(); }, [&] { clickControl(box(231)); },
             [&] {
               afterRemove = driveBoxes();
               hiddenKept = isChecked(box(240));
             },
             [&] { clickControl(box(2)); }});
  EXPECT_EQ(drives({2, 3}), afterMarkAll);
  EXPECT_EQ(drives({}), afterRemove);
  EXPECT_TRUE(hiddenKept);
  EXPECT_FALSE(includeHidden) << "Cancel keeps the last choice";
}

TEST_F(DriveDialogTest, CancelKeepsTheLastChoiceAndReopensUnticked) {
  runDialog({[&] { clickControl(box(201)); }, [&] { clickControl(box(1)); }});
  EXPECT_TRUE(driveSelected[3]);
  EXPECT_EQ("VORN: (scan of D)", windowText(MainWindow));
  EXPECT_EQ(1, entryCount);

  std::vector<bool> reopened;
  runDialog({[&] { reopened = driveBoxes(); }, [&] { clickControl(box(200)); },
             [&] { clickControl(box(240)); }, [&] { pressKey(VK_ESCAPE); }});  // Escape is Cancel.
  EXPECT_EQ(drives({}), reopened);
  EXPECT_FALSE(driveSelected[2]);
  EXPECT_TRUE(driveSelected[3]);
  EXPECT_FALSE(includeHidden);
}

TEST_F(DriveDialogTest, ScanWithNothingTickedChangesNothing) {
  clearEntries();
  append("c:\\kept.wav");
  setMainCaption("C:\\VORN\\OLD.VDB");
  runDialog({[&] { clickControl(box(1)); }});
  EXPECT_EQ(1, entryCount);
  EXPECT_EQ("VORN: C:\\VORN\\OLD.VDB", windowText(MainWindow));
}

TEST_F(DriveDialogTest, CloseRequestCountsAsScan) {
  runDialog({[&] { clickControl(box(201)); }, [&] { postMessage(dialog(), WM_CLOSE); }});
  EXPECT_EQ("VORN: (scan of D)", windowText(MainWindow));
  EXPECT_EQ(1, entryCount);

  setMainCaption("unchanged");
  runDialog({[&] { postMessage(dialog(), WM_CLOSE); }});
  EXPECT_EQ("VORN: unchanged", windowText(MainWindow));
}

}  // namespace
