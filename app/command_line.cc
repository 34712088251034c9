#include "app/command_line.h"

#include "shell/globals.h"

LaunchAction launchAction(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return LaunchAction::Run;
  if (arguments.size() == 1) {
    if (arguments[0] == "--help" || arguments[0] == "-h") return LaunchAction::Help;
    if (arguments[0] == "--version") return LaunchAction::Version;
  }
  return LaunchAction::Refuse;
}

std::string usageText() {
  return "Usage: vorn [--help | --version]\n"
         "\n"
         "VORN builds and browses a database of the multimedia files on your disks: it scans\n"
         "drives, lists sound, music, video and picture files by kind, plays and shows them,\n"
         "removes duplicates and copies files to the desktop. It takes no other arguments.\n"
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
