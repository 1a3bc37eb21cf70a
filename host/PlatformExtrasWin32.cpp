#include "host/PlatformExtras.h"

namespace pictavo {

bool UseVirtualClock() { return false; }

// The system's timers are messages of the thread's queue, which the view's wait also ends on.
DWORD WaitBeforeNextTimer(bool) { return INFINITE; }

// The system's picture decoder does not say whether a picture's data ended early.
unsigned PicturesEndedEarly() { return 0; }

void SetBitmapCeiling(size_t, size_t) {}

}  // namespace pictavo
