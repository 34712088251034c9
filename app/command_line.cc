#include "app/command_line.h"

#include "shell/globals.h"

Launch launchAction(const std::vector<std::string>& arguments) {
  // "--" ends the options; alone it leaves no argument, as if none had been given.
  if (arguments.empty() || (arguments.size() == 1 && arguments[0] == "--")) {
    return {LaunchAction::Run, {}};
  }
  if (arguments.size() == 1) {
    const std::string& a = arguments[0];
    if (a == "--help" || a == "-h") return {LaunchAction::Help, {}};
    if (a == "--version") return {LaunchAction::Version, {}};
    if (!a.empty() && a[0] != '-') return {LaunchAction::OpenDatabase, a};
  }
  if (arguments.size() == 2 && arguments[0] == "--" && !arguments[1].empty()) {
    return {LaunchAction::OpenDatabase, arguments[1]};
  }
  return {LaunchAction::Refuse, {}};
}

std::string usageText() {
  return "Usage: vorn [FILE.VDB]\n"
         "       vorn --help | --version\n"
         "\n"
         "VORN builds and browses a database of the multimedia files on your disks: it scans\n"
         "drives, lists sound, music, video and picture files by kind, plays and shows them,\n"
         "removes duplicates and copies files to the desktop.\n"
         "\n"
         "  FILE.VDB    open this database at start, as the Open button does; the file must\n"
         "              lie on one of the drives of drives.ini (\"--\" before a name that\n"
         "              begins with \"-\")\n"
         "  --help      print this text\n"
         "  --version   print the version\n"
         "\n"
         "Environment:\n"
         "  VORN_PREFIX     the folder holding VORN's Windows machine\n"
         "                  (default $XDG_DATA_HOME/vorn, else ~/.local/share/vorn)\n"
         "  VORN_SCALE      enlarge every window by a whole factor, 1 to 4 (default: from\n"
         "                  Xft.dpi or GDK_SCALE, else 1)\n"
         "  DISPLAY, WAYLAND_DISPLAY  the desktop to show the windows on\n"
         "\n"
         "Files, in the prefix folder:\n"
         "  drives.ini                  the drive map: which folder each drive letter stands for\n"
         "  drive_c/VORN/VORN.INI       settings: display mode, last database, window positions\n"
         "  drive_c/VORN/*.VDB          databases, one path a line\n"
         "  drive_c/VORN/KILLDBL.BAT, killdbl.sh  duplicate removal scripts\n"
         "  drive_c/WINDOWS/SYSTEM.INI  the media kinds this machine plays ([mci])\n"
         "\n"
         "See vorn(1) for more.\n";
}

std::string versionText() { return "vorn " + programVersion + "\n"; }
