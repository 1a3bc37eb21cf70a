// Window timers. A timer is a record in the queue of the thread that owns its window (of the calling
// thread for a timer on no window); its WM_TIMER is made by that thread's GetMessageA / PeekMessageA
// once it is due, never on another thread.
#include <mutex>
#include <unordered_set>

#include "platform/core/calls.h"
#include "platform/extensions.h"
#include "platform/user/clock.h"
#include "platform/user/queue.h"
#include "platform/win32.h"

namespace pv::user {
namespace {

// Identifiers of timers on no window. They start above the identifiers that programs pick for their
// window timers by habit, and 1 (the animation timer) is never among them.
constexpr UINT_PTR kFirstSystemTimerId = 0x8000;
constexpr UINT_PTR kLastSystemTimerId = 0xFFFFFFFF;

constexpr DWORD kErrorNoSystemResources = 1450;  // ERROR_NO_SYSTEM_RESOURCES: too many timers

struct IdPool {
  std::mutex mutex;
  std::unordered_set<UINT_PTR> live;
  UINT_PTR next = kFirstSystemTimerId;
};

IdPool& ThePool() {
  static IdPool* pool = new IdPool;  // never destroyed: queues give their identifiers back at thread exit
  return *pool;
}

UINT Period(UINT elapse) {
  if (elapse < USER_TIMER_MINIMUM) return USER_TIMER_MINIMUM;
  if (elapse > USER_TIMER_MAXIMUM) return USER_TIMER_MAXIMUM;
  return elapse;
}

Timer* Find(MessageQueue& queue, HWND window, UINT_PTR id) {
  for (Timer& t : queue.timers) {
    if (t.window == window && t.id == id) return &t;
  }
  return nullptr;
}

// Arms a new timer or re-arms an existing one: either way it is due a period from now and counts as
// armed last. Caller holds the queue's lock.
bool Arm(MessageQueue& queue, HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  Timer* t = Find(queue, window, id);
  if (!t) {
    if (queue.timers.size() >= kMaxTimers) {
      SetLastError(kErrorNoSystemResources);
      return false;
    }
    t = &queue.timers.emplace_back(Timer{window, id, 0, nullptr, 0, 0});
  }
  t->period = Period(elapse);
  t->procedure = procedure;
  t->due = Now() + t->period;
  t->sequence = queue.nextSequence++;
  return true;
}

}  // namespace

UINT_PTR AllocateSystemTimerId() {
  IdPool& p = ThePool();
  std::lock_guard lock(p.mutex);
  // Bounded: fewer identifiers are live than the range holds (kMaxTimers a thread).
  for (;;) {
    const UINT_PTR id = p.next;
    p.next = id == kLastSystemTimerId ? kFirstSystemTimerId : id + 1;
    if (p.live.insert(id).second) return id;
  }
}

void ReleaseSystemTimerId(UINT_PTR id) {
  IdPool& p = ThePool();
  std::lock_guard lock(p.mutex);
  p.live.erase(id);
}

}  // namespace pv::user

using pv::user::MessageQueue;

PVAPI UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  if (pv::EnterCall("SetTimer")) return 0;
  if (!hWnd) {
    // On no window the caller's identifier only names a live timer of this thread to re-arm; any
    // other identifier is ignored and the system picks a fresh one.
    const auto queue = pv::user::CurrentQueue();
    UINT_PTR id = nIDEvent;
    {
      std::lock_guard lock(queue->mutex);
      if (!id || !pv::user::Find(*queue, nullptr, id)) {
        if (queue->timers.size() >= pv::user::kMaxTimers) {
          SetLastError(pv::user::kErrorNoSystemResources);
          return 0;
        }
        id = pv::user::AllocateSystemTimerId();
      }
      if (!pv::user::Arm(*queue, nullptr, id, uElapse, lpTimerFunc)) return 0;  // not reached: room was checked
    }
    queue->wake.notify_all();
    return id;
  }
  pv::user::RoutedQueue route(hWnd);
  MessageQueue* queue = route.Get();
  if (!queue) {
    SetLastError(pv::user::NoQueueError(hWnd));
    return 0;
  }
  {
    std::lock_guard lock(queue->mutex);
    if (!pv::user::Arm(*queue, hWnd, nIDEvent, uElapse, lpTimerFunc)) return 0;
  }
  queue->wake.notify_all();
  return nIDEvent ? nIDEvent : 1;  // success is never 0, also for a window timer of identifier 0
}

PVAPI BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  if (pv::EnterCall("KillTimer")) return FALSE;
  std::shared_ptr<MessageQueue> own;
  std::optional<pv::user::RoutedQueue> route;
  MessageQueue* queue;
  if (!hWnd) {
    own = pv::user::CurrentQueue();
    queue = own.get();
  } else {
    route.emplace(hWnd);
    queue = route->Get();
    if (!queue) {
      SetLastError(pv::user::NoQueueError(hWnd));
      return FALSE;
    }
  }
  {
    std::lock_guard lock(queue->mutex);
    auto& timers = queue->timers;
    for (auto it = timers.begin(); it != timers.end(); ++it) {
      if (it->window != hWnd || it->id != uIDEvent) continue;
      timers.erase(it);
      if (!hWnd) pv::user::ReleaseSystemTimerId(uIDEvent);
      queue->wake.notify_all();
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

PVAPI DWORD PvMillisecondsToNextTimer(void) {
  const auto queue = pv::user::CurrentQueue();
  std::lock_guard lock(queue->mutex);
  const std::optional<uint64_t> due = pv::user::NextDue(*queue, pv::user::MessageFilter{nullptr, 0, 0});
  if (!due) return INFINITE;
  const uint64_t now = pv::user::Now();
  if (*due <= now) return 0;
  // Periods are at most USER_TIMER_MAXIMUM, so the wait fits and never reads as INFINITE.
  return DWORD(*due - now);
}
