// The message queue of a thread and the routing of windows to the queue of the thread that made them.
//
// Every thread gets its queue on first use. A window's queue is found through the routing table, not
// through the window object, so that PostMessageA and SetTimer from another thread never touch a
// window that its own thread is destroying. Lock order: the routing lock before a queue's lock or the
// windows' lock (WindowsMutex); under a queue's lock only the clock and the pool of timer identifiers
// are locked.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/win32.h"

namespace pv::user {

// Posted messages a queue holds at most; PostMessageA fails beyond, as the system's quota does.
constexpr size_t kMaxPostedMessages = 10000;
// Timers a thread may have armed at once.
constexpr size_t kMaxTimers = 10000;

struct Timer {
  HWND window;  // null for a timer on no window
  UINT_PTR id;
  UINT period;
  TIMERPROC procedure;
  uint64_t due;       // tick-clock time of the next WM_TIMER
  uint64_t sequence;  // order of arming: of timers due at once the earliest armed fires first
};

struct MessageQueue {
  MessageQueue();
  ~MessageQueue();  // gives the identifiers of its windowless timers back
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  const std::thread::id thread;
  std::mutex mutex;
  std::condition_variable wake;  // a post, a quit or a change of timers
  std::deque<MSG> posted;
  std::vector<Timer> timers;
  uint64_t nextSequence = 0;
  bool quit = false;
  int quitCode = 0;
};

// What GetMessageA and PeekMessageA take: messages of one window (or of every window and the thread
// when null, of the thread alone when kThreadMessagesOnly) within a message range (all when both 0).
struct MessageFilter {
  HWND window;
  UINT first;
  UINT last;
  bool Matches(HWND hwnd, UINT message) const;
};
inline const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(intptr_t(-1));

// The calling thread's queue, made on first use.
std::shared_ptr<MessageQueue> CurrentQueue();

// Takes the next message that matches: posted messages in their order, then WM_QUIT (whatever the
// filter), then the timer due first (of timers due at once, the one armed first). A timer's WM_TIMER
// is made here and, when `remove`, the timer is re-armed for its period from `now`. Caller holds the
// queue's lock.
bool TakeMessage(MessageQueue& queue, const MessageFilter& filter, bool remove, uint64_t now, MSG* out);

// Due time of the first timer that matches; none without such a timer. Caller holds the queue's lock.
std::optional<uint64_t> NextDue(const MessageQueue& queue, const MessageFilter& filter);

// Posts under the queue's lock and wakes its thread. False with ERROR_NOT_ENOUGH_QUOTA when full.
bool Post(MessageQueue& queue, const MSG& message);

// The routing table. A window is attached when it is made and detached when it is destroyed; detaching
// kills its timers and drops the messages queued for it.
void AttachWindow(HWND window, std::shared_ptr<MessageQueue> queue);
void DetachWindow(HWND window);

// The queue of a window, with the routing lock held for as long as this lives: a window found here
// is not detached before the caller is done with its queue.
class RoutedQueue {
 public:
  explicit RoutedQueue(HWND window);
  MessageQueue* Get() const { return queue; }

 private:
  std::unique_lock<std::mutex> routeLock;
  MessageQueue* queue = nullptr;
};

// The error for a window that has no queue: ERROR_ACCESS_DENIED for the desktop (a live window of no
// thread of ours), ERROR_INVALID_WINDOW_HANDLE for anything else.
DWORD NoQueueError(HWND window);

// True when a live timer of the queue calls `procedure`: only such a TIMERPROC is called by
// DispatchMessageA, so a WM_TIMER posted with a made-up lParam cannot jump to an arbitrary address.
bool IsLiveTimerProcedure(MessageQueue& queue, TIMERPROC procedure);

// The pool of identifiers of timers on no window: never 0 or 1 (the animation timer's identifier),
// unique among live ones across the process.
UINT_PTR AllocateSystemTimerId();
void ReleaseSystemTimerId(UINT_PTR id);

}  // namespace pv::user
