// The tick clock and its virtual form.
//
// The clock never runs backwards: switched on, the virtual clock starts where the real one stood;
// switched off, the real clock goes on from where the virtual one stood (an offset is kept for that).
#include "platform/user/clock.h"

#include <chrono>
#include <mutex>

#include "platform/extensions.h"
#include "platform/win32.h"

namespace pv::user {
namespace {

struct Clock {
  std::mutex mutex;
  bool isVirtual = false;
  uint64_t virtualNow = 0;
  int64_t offset = 0;  // added to the monotonic clock while the clock is real
};

Clock& TheClock() {
  static Clock* clock = new Clock;  // never destroyed: threads may read it during exit
  return *clock;
}

uint64_t MonotonicMs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

ClockReading ReadClock() {
  Clock& c = TheClock();
  std::lock_guard lock(c.mutex);
  if (c.isVirtual) return {c.virtualNow, true};
  return {uint64_t(int64_t(MonotonicMs()) + c.offset), false};
}

void AdvanceVirtualClockTo(uint64_t time) {
  Clock& c = TheClock();
  std::lock_guard lock(c.mutex);
  if (c.isVirtual && time > c.virtualNow) c.virtualNow = time;
}

}  // namespace pv::user

// Not counted as a call: it has no failure to inject, and message loops call it all the time.
PVAPI DWORD WINAPI GetTickCount(void) { return DWORD(pv::user::Now()); }

PVAPI void PvSetVirtualClock(BOOL on) {
  pv::user::Clock& c = pv::user::TheClock();
  std::lock_guard lock(c.mutex);
  const bool wanted = on != FALSE;
  if (wanted == c.isVirtual) return;
  const int64_t monotonic = int64_t(pv::user::MonotonicMs());
  if (wanted) {
    c.virtualNow = uint64_t(monotonic + c.offset);
  } else {
    c.offset = int64_t(c.virtualNow) - monotonic;
  }
  c.isVirtual = wanted;
}

PVAPI void PvAdvanceVirtualClock(DWORD milliseconds) {
  pv::user::Clock& c = pv::user::TheClock();
  std::lock_guard lock(c.mutex);
  if (c.isVirtual) c.virtualNow += milliseconds;
}
