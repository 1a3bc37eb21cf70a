// What the play loop asks of the system's clock and picture decoder beyond Win32: our own platform
// has a virtual clock that jumps to the next timer, and counts the pictures whose data ended early;
// the system's own has neither. host/PlatformClockLinux.cpp and host/PlatformClockWin32.cpp.
#pragma once

#include "platform/win32.h"

namespace pictavo {

// Puts the thread's timers on a clock that jumps to the next due timer: true when the system has
// one, else the play goes in real time.
bool UseVirtualClock();

// How long the loop may wait for a view's events before a timer of the thread is due (INFINITE: the
// timers themselves end the wait). On the virtual clock the clock moves to that timer and 0 is given.
DWORD WaitBeforeNextTimer(bool virtualClock);

// The number of pictures the decoder has found cut short so far (0 where it does not tell).
unsigned PicturesEndedEarly();

}  // namespace pictavo
