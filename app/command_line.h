#pragma once
// The launcher's command line: --help, --version, or one database file to open at start, as a
// desktop passes a file that was opened with VORN. Everything else is refused, so that a user
// who passes something VORN does not take learns it at once.
#include <string>
#include <vector>

enum class LaunchAction {
  Run,           // No arguments (or "--" alone): start the program.
  OpenDatabase,  // One file name: start the program and open that database (Launch::file).
  Help,          // --help (or -h): print usageText() to standard output, exit 0.
  Version,       // --version: print versionText() to standard output, exit 0.
  Refuse         // Anything else: print usageText() to standard error, exit 2.
};

struct Launch {
  LaunchAction action = LaunchAction::Refuse;
  std::string file;  // The Unix path of the database, for OpenDatabase.
};

// What the launcher does for `arguments` (argv[1..]). A single argument that does not begin with
// "-" is a database file; "--" before it lets a name begin with "-", and "--" alone is the same
// as no argument.
Launch launchAction(const std::vector<std::string>& arguments);
// The short usage: what VORN is, its options, the environment variables and files it reads.
std::string usageText();
// "vorn " followed by the program version and a newline.
std::string versionText();
