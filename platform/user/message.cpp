// The message loop: GetMessageA, PeekMessageA, DispatchMessageA and the ways to queue or send a
// message. Messages and timers of a window go through the queue of the thread that made it.
//
// SendMessageA calls the procedure directly and only on the window's own thread: from another
// thread it fails (ERROR_ACCESS_DENIED) instead of waiting for that thread's loop; PostMessageA is
// the way to reach a window of another thread.
#include <chrono>

#include "platform/core/calls.h"
#include "platform/user/clock.h"
#include "platform/user/queue.h"
#include "platform/user/window.h"
#include "platform/win32.h"

namespace pv::user {
namespace {

thread_local LONG lastMessageTime = 0;

// Checks the filter window of GetMessageA / PeekMessageA: none, the thread's own messages, or a
// window of the calling thread. Anything else is refused with ERROR_INVALID_WINDOW_HANDLE.
bool FilterWindowIsOurs(HWND window, const MessageQueue& own) {
  if (!window || window == kThreadMessagesOnly) return true;
  RoutedQueue route(window);
  if (route.Get() == &own) return true;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

}  // namespace
}  // namespace pv::user

using pv::user::MessageFilter;
using pv::user::MessageQueue;

PVAPI BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (pv::EnterCall("GetMessageA")) return -1;
  const auto queue = pv::user::CurrentQueue();
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!pv::user::FilterWindowIsOurs(hWnd, *queue)) return -1;
  const MessageFilter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
  std::unique_lock lock(queue->mutex);
  for (;;) {
    const pv::user::ClockReading clock = pv::user::ReadClock();
    if (pv::user::TakeMessage(*queue, filter, true, clock.now, lpMsg)) break;
    const std::optional<uint64_t> due = pv::user::NextDue(*queue, filter);
    if (due && clock.isVirtual) {
      pv::user::AdvanceVirtualClockTo(*due);  // no sleeping on the virtual clock: time jumps to the tick
    } else if (due) {
      queue->wake.wait_for(lock, std::chrono::milliseconds(*due - clock.now));
    } else {
      queue->wake.wait(lock);  // only a post, a quit or a new timer can give us a message
    }
  }
  lock.unlock();
  pv::user::lastMessageTime = LONG(lpMsg->time);
  return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

PVAPI BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (pv::EnterCall("PeekMessageA")) return FALSE;
  const auto queue = pv::user::CurrentQueue();
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!pv::user::FilterWindowIsOurs(hWnd, *queue)) return FALSE;
  const MessageFilter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
  const bool remove = (wRemoveMsg & PM_REMOVE) != 0;
  {
    std::lock_guard lock(queue->mutex);
    // Peeking never moves the virtual clock: a timer is there only once the clock has reached it.
    if (!pv::user::TakeMessage(*queue, filter, remove, pv::user::Now(), lpMsg)) return FALSE;
  }
  if (remove) pv::user::lastMessageTime = LONG(lpMsg->time);
  return TRUE;
}

PVAPI BOOL WINAPI TranslateMessage(const MSG*) {
  static_cast<void>(pv::EnterCall("TranslateMessage"));
  return FALSE;  // there is no keyboard, so no key message to turn into characters
}

PVAPI LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (pv::EnterCall("DispatchMessageA")) return 0;
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    const auto procedure = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
    // The lParam of a WM_TIMER is called only when it is the procedure of a live timer of this
    // thread; a posted WM_TIMER with any other value is dropped.
    if (!pv::user::IsLiveTimerProcedure(*pv::user::CurrentQueue(), procedure)) return 0;
    procedure(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
    return 0;
  }
  if (!lpMsg->hwnd) return 0;  // a message of the thread: its loop handles it, no window does
  const WNDPROC procedure = pv::user::ProcedureForThisThread(lpMsg->hwnd);
  if (!procedure) return 0;
  return procedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

PVAPI BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (pv::EnterCall("PostMessageA")) return FALSE;
  const MSG message{hWnd, Msg, wParam, lParam, DWORD(pv::user::Now()), POINT{0, 0}};
  if (!hWnd) return pv::user::Post(*pv::user::CurrentQueue(), message) ? TRUE : FALSE;
  pv::user::RoutedQueue route(hWnd);
  if (!route.Get()) {
    SetLastError(pv::user::NoQueueError(hWnd));
    return FALSE;
  }
  return pv::user::Post(*route.Get(), message) ? TRUE : FALSE;
}

PVAPI LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (pv::EnterCall("SendMessageA")) return 0;
  const WNDPROC procedure = pv::user::ProcedureForThisThread(hWnd);
  if (!procedure) return 0;
  return procedure(hWnd, Msg, wParam, lParam);
}

PVAPI void WINAPI PostQuitMessage(int nExitCode) {
  static_cast<void>(pv::EnterCall("PostQuitMessage"));  // nothing to fail: the quit flag always takes
  const auto queue = pv::user::CurrentQueue();
  {
    std::lock_guard lock(queue->mutex);
    queue->quit = true;
    queue->quitCode = nExitCode;
  }
  queue->wake.notify_all();
}

PVAPI LONG WINAPI GetMessageTime(void) { return pv::user::lastMessageTime; }
