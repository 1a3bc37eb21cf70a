// What the host asks of the platform beyond Win32: our own platform has a virtual clock that jumps
// to the next timer, counts the pictures whose data ended early and holds bitmaps to a ceiling; the
// system's own has none of them. host/PlatformExtrasLinux.cpp and host/PlatformExtrasWin32.cpp.
#pragma once

#include <cstddef>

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

// Bitmaps over these sizes fail as an out-of-memory bitmap does (where the platform holds them to
// a ceiling; the system's own has its memory as its limit).
void SetBitmapCeiling(size_t perBitmapBytes, size_t totalBytes);

}  // namespace pictavo
