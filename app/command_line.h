#pragma once
// The launcher's command line. The program itself reads no arguments; the launcher answers
// --help and --version and refuses everything else, so that a desktop or a user who passes a
// file name learns at once that VORN does not open files from the command line.
#include <string>
#include <vector>

enum class LaunchAction {
  Run,      // No arguments: start the program.
  Help,     // --help (or -h): print usageText() to standard output, exit 0.
  Version,  // --version: print versionText() to standard output, exit 0.
  Refuse    // Anything else: print usageText() to standard error, exit 2.
};

// What the launcher does for `arguments` (argv[1..]).
LaunchAction launchAction(const std::vector<std::string>& arguments);
// The short usage: what VORN is, its options, the environment variables and files it reads.
std::string usageText();
// "vorn " followed by the program version and a newline.
std::string versionText();
