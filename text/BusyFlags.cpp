/*
 * Sleeping spin locks held for a guard's lifetime; a thread that takes the same flag twice waits
 * forever.
 */
#include "text/BusyFlags.h"

#include "platform/win32.h"

namespace {

constexpr DWORD kBusyPollMilliseconds = 1;

}  // namespace

ConverterBusyFlags& BusyFlags() {
  static ConverterBusyFlags flags;  // every flag starts clear
  return flags;
}

CBusyGuard::CBusyGuard(std::atomic_flag& busy) : flag(busy) {
  while (flag.test_and_set(std::memory_order_acquire)) Sleep(kBusyPollMilliseconds);
}

// Release pairs with the constructor's acquire.
CBusyGuard::~CBusyGuard() { flag.clear(std::memory_order_release); }
