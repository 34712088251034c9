#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/program_test_fixture.h"
#include "app/startup.h"
#include "database/database.h"
#include "platform/dos/drive_map.h"
#include "platform/testing/dialog_script.h"
#include "platform/testing/test_driver.h"
#include "shell/globals.h"

TEST(CommandLineTest, EachCommandLineGetsItsAction) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    LaunchAction action;
  };
  const Case cases[] = {
      {"none", {}, LaunchAction::Run},
      {"help", {"--help"}, LaunchAction::Help},
      {"short help", {"-h"}, LaunchAction::Help},
      {"version", {"--version"}, LaunchAction::Version},
      {"a file name", {"MUSIC.VDB"}, LaunchAction::OpenDatabase},
      {"a name after --", {"--", "-odd.vdb"}, LaunchAction::OpenDatabase},
      {"an unknown option", {"--scale=2"}, LaunchAction::Refuse},
      {"an option-like name without --", {"-odd.vdb"}, LaunchAction::Refuse},
      {"help with more", {"--help", "x"}, LaunchAction::Refuse},
      {"two files", {"a.vdb", "b.vdb"}, LaunchAction::Refuse},
      {"an empty argument", {""}, LaunchAction::Refuse},
      {"-- alone", {"--"}, LaunchAction::Run},
      {"-- twice", {"--", "--"}, LaunchAction::OpenDatabase},
      {"-- with two names", {"--", "a.vdb", "b.vdb"}, LaunchAction::Refuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launchAction(c.arguments).action, c.action);
  }
}

TEST(CommandLineTest, UsageNamesTheOptionsAndTheVariables) {
  const std::string usage = usageText();
  for (const char* word :
       {"FILE.VDB", "--help", "--version", "VORN_PREFIX", "VORN_SCALE", "drives.ini", "VORN.INI"}) {
    SCOPED_TRACE(word);
    EXPECT_NE(usage.find(word), std::string::npos);
  }
  EXPECT_EQ(versionText(), "vorn 1.19\n");
}

namespace {

namespace fs = std::filesystem;

constexpr const char* ReadError = "Error while reading database!\rDatabase corrupted?";

// A database file given on the command line is opened at start as the Open button opens a
// chosen file: named by its DOS path through the drive map, with the same checks and messages,
// and instead of the database the settings name. D: is the home folder; no other drive but C:
// is mapped, so a folder beside the installation lies outside every drive.
class CommandLineOpenTest : public ProgramTest {};

TEST_F(CommandLineOpenTest, OpensTheDatabaseItNames) {
  for (int drive = 4; drive < 26; ++drive) unmapDriveForTesting(drive);
  const std::string home = installation_.home();
  const std::string outside = fs::path(installation_.prefix()).parent_path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(home + "/Sub");
  const std::string music = "\r\nd:\\b.wav\r\nd:\\a.mid\r\n";
  ASSERT_TRUE(writeUnixFile(home + "/Music.vdb", music));
  ASSERT_TRUE(writeUnixFile(home + "/notes.txt", music));
  ASSERT_TRUE(writeUnixFile(outside + "/ELSE.VDB", music));
  // Case twins: the DOS path of either names the upper-case one first.
  fs::create_directories(home + "/Twins");
  ASSERT_TRUE(writeUnixFile(home + "/Twins/SONGS.VDB", "\r\nd:\\UPPER.wav\r\n"));
  ASSERT_TRUE(writeUnixFile(home + "/Twins/songs.vdb", "\r\nd:\\lower.wav\r\n"));
  // The settings name another database, which a file on the command line replaces.
  writeProgramFile("OLD.VDB", "\r\nc:\\old.wav\r\n");
  writeProgramFile("VORN.INI", "[Misc]\r\nDatabase=C:\\VORN\\OLD.VDB\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    LaunchAction action;
    const char* box;  // The text of the one message box, or null for none.
    std::string status;
    std::string databaseName;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"a good file",
       {home + "/Music.vdb"},
       LaunchAction::OpenDatabase,
       nullptr,
       "2 files loaded",
       "D:\\MUSIC.VDB",
       {"a.mid", "b.wav"}},
      {"a good file through a folder and back",
       {"--", home + "/Sub/../Music.vdb"},
       LaunchAction::OpenDatabase,
       nullptr,
       "2 files loaded",
       "D:\\MUSIC.VDB",
       {"a.mid", "b.wav"}},
      {"a missing file",
       {home + "/NONE.VDB"},
       LaunchAction::OpenDatabase,
       ReadError,
       "Problems with loading?",
       "D:\\NONE.VDB",
       {}},
      {"the lower-case one of case twins",
       {home + "/Twins/songs.vdb"},
       LaunchAction::OpenDatabase,
       ReadError,
       "Problems with loading?",
       "",
       {}},
      {"the upper-case one of case twins",
       {home + "/Twins/SONGS.VDB"},
       LaunchAction::OpenDatabase,
       nullptr,
       "1 files loaded",
       "D:\\TWINS\\SONGS.VDB",
       {"upper.wav"}},
      {"a missing name whose case twin exists",
       {home + "/MUSIC.VDB"},
       LaunchAction::OpenDatabase,
       ReadError,
       "Problems with loading?",
       "",
       {}},
      {"a missing folder",
       {home + "/gone/X.VDB"},
       LaunchAction::OpenDatabase,
       ReadError,
       "Problems with loading?",
       "",
       {}},
      {"a file outside the drives",
       {outside + "/ELSE.VDB"},
       LaunchAction::OpenDatabase,
       ReadError,
       "Problems with loading?",
       "",
       {}},
      {"a name without .VDB",
       {home + "/notes.txt"},
       LaunchAction::OpenDatabase,
       nullptr,
       "Problems with loading?",
       "",
       {}},
      {"two arguments",
       {home + "/Music.vdb", home + "/Music.vdb"},
       LaunchAction::Refuse,
       nullptr,
       "",
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Launch launch = launchAction(c.arguments);
    EXPECT_EQ(c.action, launch.action);
    if (launch.action != LaunchAction::OpenDatabase) continue;  // The program does not start.
    DialogScript script;
    if (c.box != nullptr) script.expectMessageBox().press(IDOK);
    ASSERT_TRUE(startProgram(launch.file));
    started_ = true;
    pumpMessages();
    EXPECT_TRUE(script.finished()) << script.report();
    if (c.box != nullptr && script.recorded().size() == 1) {
      EXPECT_EQ("VORN: Error", script.recorded()[0].title);
      EXPECT_EQ(c.box, script.recorded()[0].text);
    }
    EXPECT_EQ(c.status, status());
    EXPECT_EQ(c.databaseName, databaseName);
    EXPECT_EQ(c.rows, listRows(mainControl(IdFileList)));
    const bool loaded = !c.rows.empty();
    EXPECT_EQ(loaded ? "VORN: " + c.databaseName : "Vornalis 1.19", windowText(MainWindow));
    EXPECT_EQ(loaded, isVisible(mainControl(IdSave)));
    cleanUp();
    started_ = false;
  }
}

}  // namespace
