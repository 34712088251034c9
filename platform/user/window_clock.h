#pragma once
// The clock of the window system's timers, deadlines and throttles: the repeat timer of held
// scroll arrows, the idle waits of empty polls and of waitMessage, the frame limit of presents
// (at most one unforced present every 16 ms), and how long a modal dialog on the headless
// backend waits for input before it gives up. Everything in the window system and above that
// waits for a time or holds something back for a time reads this clock. It is the steady clock
// unless a test makes it manual: then it moves only when the test advances it, and an idle wait
// moves it on by the time it would have waited instead of sleeping, so that no test waits real
// time for a timer or a deadline and no test sees a present that the machine's speed decided.
//
// Left on the steady clock, because they measure the machine rather than time the program:
// message times (tickCount, read on any thread), the spin detection of peekMessage and its
// one-millisecond limit on asking the display for input (the real cost of the caller's polls),
// the SDL backend's waits for the X server, and the bounds the layers below put on work of
// other threads and processes (read-ahead, metafile playback, the picture helper, the media
// engine). Program thread only.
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
