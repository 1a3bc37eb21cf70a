// Sleep. Waits in real time: the virtual clock moves only through the message loop.
#include <chrono>
#include <thread>

#include "platform/core/calls.h"
#include "platform/win32.h"

namespace {

constexpr DWORD kInfinite = 0xFFFFFFFF;

}  // namespace

PVAPI void WINAPI Sleep(DWORD dwMilliseconds) {
  if (pv::EnterCall("Sleep")) return;  // an injected fault cuts the wait short
  if (dwMilliseconds == 0) {
    std::this_thread::yield();  // gives the rest of the time slice away, as Sleep(0) does
    return;
  }
  if (dwMilliseconds == kInfinite) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
