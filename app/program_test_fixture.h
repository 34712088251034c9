#pragma once
// For app/'s tests and the end-to-end tests of the other folders (*_end_to_end_test.cc): a
// temporary installation, the headless window system, a SYSTEM.INI with chosen [mci] keys, and the
// real start sequence up to the main loop. The main loop is run until the input queued for it
// (and what the idle hook adds) is used up. The tests of single commands use the lighter fixture
// of shell/command_testing.h instead.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_loop.h"
#include "app/startup.h"
#include "database/database.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/test_driver.h"
#include "platform/user/termination_request.h"
#include "shell/program_windows.h"

class ProgramTest : public ::testing::Test {
 protected:
  static constexpr const char* AllKinds =
      "[mci]\r\nwaveaudio=mciwave.drv\r\nsequencer=mciseq.drv\r\navivideo=mciavi.drv\r\n";

  void SetUp() override {
    ASSERT_TRUE(installation_.status().isOk()) << installation_.status().message();
    ASSERT_TRUE(startHeadlessForTesting().isOk());
    writeSystemIni(AllKinds);
  }
  void TearDown() override {
    setIdleHookForTesting(nullptr);
    resetTerminationRequestForTesting();
    if (started_) cleanUp();
    started_ = false;
    stopHeadlessForTesting();
  }

  void writeSystemIni(std::string_view text) {
    ASSERT_TRUE(writeUnixFile(installation_.driveCPath("WINDOWS/SYSTEM.INI"), text));
  }
  // A file in the program directory C:\VORN\.
  std::string programFile(std::string_view name) {
    return installation_.driveCPath("VORN/" + std::string(name));
  }
  void writeProgramFile(std::string_view name, std::string_view text) {
    ASSERT_TRUE(writeUnixFile(programFile(name), text));
  }

  // initialise, buildWindows, readSettings, MainWindow shown; then the queue is pumped.
  bool start() {
    started_ = startProgram();
    pumpMessages();
    return started_;
  }
  // Runs the main loop until nothing is left to do: the idle hook ends it the first time the
  // queue is found empty (after `onIdle`, when given, returns false).
  void runUntilIdle(std::function<bool()> onIdle = nullptr) {
    quitRequested = false;
    setIdleHookForTesting([onIdle] {
      if (!onIdle || !onIdle()) quitRequested = true;
    });
    runMainLoop();
    setIdleHookForTesting(nullptr);
    quitRequested = false;
  }
  // Runs the main loop once and, each time the queue is found empty, the next step (which may
  // queue input and check what the previous input did); ends after the last step's input.
  void runSteps(std::vector<std::function<void()>> steps) {
    size_t next = 0;
    runUntilIdle([&] {
      if (next == steps.size()) return false;
      steps[next++]();
      return true;
    });
  }
  // Clicks a control of MainWindow and runs the loop until idle.
  void click(int id) {
    clickControl(mainControl(id));
    runUntilIdle();
  }
  std::string status() { return windowText(mainControl(IdStatusLine)); }
  // Fills the database with these entries (slot 1 on) without any file.
  void setEntries(std::initializer_list<const char*> entries) {
    entryCount = 0;
    for (const char* e : entries) Database[++entryCount] = e;
  }

  TemporaryInstallation installation_;
  bool started_ = false;
};
