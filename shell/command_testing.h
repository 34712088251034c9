#pragma once
// For the tests of the commands (shell, database_commands, scanner, media, fileops): the
// program-wide state and the windows a command needs, set up without the start sequence and
// the main loop of app/. Each test gets a temporary installation with the program in C:\VORN\,
// the headless window system and a SYSTEM.INI that lists every media kind; start() then sets
// the globals initialise sets (for that installation, every kind playable and scanned), loads
// the button images, creates the empty Database and makes the windows as buildWindows does:
// the ViewerWindow (hidden) and MainWindow in its start state, shown, with the focus on Exit.
// A test calls the commands themselves and drives their inner loops with the test driver and
// scripted dialog answers; the dispatch from the buttons and the whole start sequence are
// tested end to end in app/ (app/program_test_fixture.h). Folders above shell/ add what is
// theirs (the context menu, the viewer's picture) in their own fixtures.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/testing/installation_testing.h"
#include "platform/testing/test_driver.h"
#include "shell/program_windows.h"

class CommandTest : public ::testing::Test {
 protected:
  static constexpr const char* AllKinds =
      "[mci]\r\nwaveaudio=mciwave.drv\r\nsequencer=mciseq.drv\r\navivideo=mciavi.drv\r\n";

  void SetUp() override;
  void TearDown() override;

  // The program-wide state and the windows, then the queue pumped. False when a window cannot
  // be made.
  bool start();

  void writeSystemIni(std::string_view text);
  // A file in the program directory C:\VORN\.
  std::string programFile(std::string_view name);
  void writeProgramFile(std::string_view name, std::string_view text);
  // The status line's text.
  std::string status();
  // Fills the Database with these entries (slot 1 on) without any file.
  void setEntries(std::initializer_list<const char*> entries);

  TemporaryInstallation installation_;
  bool started_ = false;
};
