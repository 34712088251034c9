#include "shell/program_windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/command_testing.h"

namespace {

// The suite spans dialog_windows_test.cc and program_windows_test.cc of this binary, so both
// name the shared fixture itself.
using MainWindowTest = CommandTest;

TEST_F(MainWindowTest, MainCaption) {
  ASSERT_TRUE(start());
  setMainCaption("c:\\vorn\\a.vdb");
  EXPECT_EQ("VORN: c:\\vorn\\a.vdb", windowText(MainWindow));
  if (const char* dir = std::getenv("VORN_SNAPSHOT_DIR")) {
    ASSERT_TRUE(snapshotPng(MainWindow, std::string(dir) + "/main_window.png").isOk());
  }
}

}  // namespace
