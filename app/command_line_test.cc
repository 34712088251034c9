#include "app/command_line.h"

#include <gtest/gtest.h>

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
      {"a file name", {"song.wav"}, LaunchAction::Refuse},
      {"an unknown option", {"--scale=2"}, LaunchAction::Refuse},
      {"help with more", {"--help", "x"}, LaunchAction::Refuse},
      {"an empty argument", {""}, LaunchAction::Refuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launchAction(c.arguments), c.action);
  }
}

TEST(CommandLineTest, UsageNamesTheOptionsAndTheVariables) {
  const std::string usage = usageText();
  for (const char* word :
       {"--help", "--version", "VORN_PREFIX", "VORN_SCALE", "drives.ini", "VORN.INI"}) {
    SCOPED_TRACE(word);
    EXPECT_NE(usage.find(word), std::string::npos);
  }
  EXPECT_EQ(versionText(), "vorn 1.19\n");
}
