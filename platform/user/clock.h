// The tick clock of the message loop: milliseconds of the monotonic clock, or of the virtual clock
// while a host has it on (PvSetVirtualClock). GetTickCount is its low 32 bits; due times of timers are
// kept in its full 64 bits, so a timer never sees the 49.7-day wrap.
#pragma once

#include <cstdint>

namespace pv::user {

struct ClockReading {
  uint64_t now;
  bool isVirtual;
};

ClockReading ReadClock();
inline uint64_t Now() { return ReadClock().now; }

// Moves the virtual clock forward to `time`, never back; nothing while the clock is real.
void AdvanceVirtualClockTo(uint64_t time);

}  // namespace pv::user
