#include "host/PlatformExtras.h"
#include "platform/extensions.h"

namespace pictavo {

bool UseVirtualClock() {
  PvSetVirtualClock(TRUE);
  return true;
}

DWORD WaitBeforeNextTimer(bool virtualClock) {
  const DWORD waitMs = PvMillisecondsToNextTimer();
  if (!virtualClock || waitMs == INFINITE) return waitMs;
  // No sleeping on the virtual clock: time jumps to the tick, and the view is only looked at.
  PvAdvanceVirtualClock(waitMs);
  return 0;
}

unsigned PicturesEndedEarly() { return PvPicturesEndedEarly(); }

void SetBitmapCeiling(size_t perBitmapBytes, size_t totalBytes) { PvSetBitmapCeiling(perBitmapBytes, totalBytes); }

}  // namespace pictavo
