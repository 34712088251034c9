#pragma once
// The clock of the window system's timers and deadlines: the repeat timer of held scroll
// arrows, the idle waits of empty polls and of waitMessage, and how long a modal dialog on the
// headless backend waits for input before it gives up. It is the steady clock unless a test
// makes it manual: then it moves only when the test advances it, and an idle wait moves it on
// by the time it would have waited instead of sleeping, so that no test waits real time for a
// timer or a deadline. Message times (tickCount) and the spin detection of peekMessage stay on
// the steady clock. Program thread only.
#include <chrono>

namespace winsys {

using WindowClock = std::chrono::steady_clock;

WindowClock::time_point windowClockNow();
// Manual from now on (starting at the present steady time), or back to the steady clock.
void useManualWindowClock(bool manual);
bool windowClockIsManual();
// Moves a manual clock on; does nothing to the steady clock.
void advanceWindowClock(std::chrono::milliseconds by);

}  // namespace winsys
