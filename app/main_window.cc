// The construction of the program's windows at start-up, in the order the start sequence needs.
#include "app/main_window.h"

#include "media/viewer.h"
#include "shell/dialog_windows.h"
#include "shell/event_poll.h"
#include "shell/program_windows.h"

bool buildWindows() {
  registerProgramClasses();
  // 1.
  measureLineHeight();
  // 2. and 3.
  viewerPicture = Hbitmap{};
  if (!createWaitWindow()) return false;
  // 4. Let the wait window be drawn before the long work that follows.
  for (int i = 0; i < 50; ++i) pollEvent();
  // 5. to 11.
  return createMainWindow();
}
