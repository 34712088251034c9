// The program's entry: starts the platform (installation, window system) and runs the program.
#include <cstdio>

#include "app/startup.h"
#include "platform/installation.h"
#include "platform/user.h"

int main() {
  Status installed = initInstallation();
  if (!installed) {
    std::fprintf(stderr, "vorn: cannot prepare its installation folder: %s\n",
                 installed.message().c_str());
    return 1;
  }
  Status started = initWindowSystem(Backend::Sdl);
  if (!started) {
    std::fprintf(stderr, "vorn: %s\n", started.message().c_str());
    return 1;
  }
  int code = runProgram();
  shutdownWindowSystem();
  return code;
}
