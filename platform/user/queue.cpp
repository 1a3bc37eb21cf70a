// The queues of the threads and the routing of windows to them.
#include "platform/user/queue.h"

#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace pv::user {
namespace {

struct Routes {
  std::mutex mutex;
  std::unordered_map<const void*, std::shared_ptr<MessageQueue>> queues;
};

Routes& TheRoutes() {
  static Routes* routes = new Routes;  // never destroyed: threads may exit after static destruction
  return *routes;
}

constexpr DWORD kErrorNotEnoughQuota = 1816;  // ERROR_NOT_ENOUGH_QUOTA: the queue is full

// The calling thread's queue goes with its other thread-local objects. For the thread that ends the
// process they go before the exit handlers run, which still call in (DllMain of the modules still
// loaded): so the main thread keeps its queue to the end, and a thread that calls in after its queue
// went gets a new one, which it keeps.
struct ThreadQueue {
  std::shared_ptr<MessageQueue> queue;
  ~ThreadQueue();
};
thread_local ThreadQueue threadQueue;
// Without destructors, so that both can still be read once threadQueue went.
thread_local bool threadQueueGone = false;
thread_local std::shared_ptr<MessageQueue>* lateQueue = nullptr;  // never freed

ThreadQueue::~ThreadQueue() {
  threadQueueGone = true;
  if (::gettid() == ::getpid()) lateQueue = new std::shared_ptr<MessageQueue>(std::move(queue));
}

}  // namespace

MessageQueue::MessageQueue() : thread(std::this_thread::get_id()) {}

MessageQueue::~MessageQueue() {
  for (const Timer& t : timers) {
    if (!t.window) ReleaseSystemTimerId(t.id);
  }
}

bool MessageFilter::Matches(HWND hwnd, UINT message) const {
  if (window == kThreadMessagesOnly) {
    if (hwnd) return false;
  } else if (window && hwnd != window) {
    return false;
  }
  if (first == 0 && last == 0) return true;
  return message >= first && message <= last;
}

std::shared_ptr<MessageQueue> CurrentQueue() {
  if (threadQueueGone) {
    if (!lateQueue) lateQueue = new std::shared_ptr<MessageQueue>();
    if (!*lateQueue) *lateQueue = std::make_shared<MessageQueue>();
    return *lateQueue;
  }
  if (!threadQueue.queue) threadQueue.queue = std::make_shared<MessageQueue>();
  return threadQueue.queue;
}

bool TakeMessage(MessageQueue& queue, const MessageFilter& filter, bool remove, uint64_t now, MSG* out) {
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (!filter.Matches(it->hwnd, it->message)) continue;
    *out = *it;
    if (remove) queue.posted.erase(it);
    return true;
  }
  if (queue.quit) {
    *out = MSG{nullptr, WM_QUIT, WPARAM(queue.quitCode), 0, DWORD(now), POINT{0, 0}};
    if (remove) queue.quit = false;
    return true;
  }
  Timer* first = nullptr;
  for (Timer& t : queue.timers) {
    if (t.due > now || !filter.Matches(t.window, WM_TIMER)) continue;
    if (!first || t.due < first->due || (t.due == first->due && t.sequence < first->sequence)) first = &t;
  }
  if (!first) return false;
  *out = MSG{first->window, WM_TIMER, first->id, reinterpret_cast<LPARAM>(first->procedure), DWORD(now),
             POINT{0, 0}};
  if (remove) {
    // A window timer is periodic: it comes again a period after this tick, not after its old due time,
    // so a loop that fell behind gets one tick, not a burst.
    first->due = now + first->period;
    first->sequence = queue.nextSequence++;
  }
  return true;
}

std::optional<uint64_t> NextDue(const MessageQueue& queue, const MessageFilter& filter) {
  std::optional<uint64_t> due;
  for (const Timer& t : queue.timers) {
    if (filter.Matches(t.window, WM_TIMER) && (!due || t.due < *due)) due = t.due;
  }
  return due;
}

bool Post(MessageQueue& queue, const MSG& message) {
  {
    std::lock_guard lock(queue.mutex);
    if (queue.posted.size() >= kMaxPostedMessages) {
      SetLastError(kErrorNotEnoughQuota);
      return false;
    }
    queue.posted.push_back(message);
  }
  queue.wake.notify_all();
  return true;
}

void AttachWindow(HWND window, std::shared_ptr<MessageQueue> queue) {
  Routes& r = TheRoutes();
  std::lock_guard lock(r.mutex);
  r.queues[window] = std::move(queue);
}

void DetachWindow(HWND window) {
  std::shared_ptr<MessageQueue> queue;
  {
    Routes& r = TheRoutes();
    std::lock_guard lock(r.mutex);
    auto it = r.queues.find(window);
    if (it == r.queues.end()) return;
    queue = std::move(it->second);
    r.queues.erase(it);
  }
  std::lock_guard lock(queue->mutex);
  std::erase_if(queue->timers, [window](const Timer& t) { return t.window == window; });
  std::erase_if(queue->posted, [window](const MSG& m) { return m.hwnd == window; });
}

RoutedQueue::RoutedQueue(HWND window) : routeLock(TheRoutes().mutex) {
  auto& queues = TheRoutes().queues;
  auto it = queues.find(window);
  if (it != queues.end()) queue = it->second.get();
}

DWORD NoQueueError(HWND window) {
  return IsWindow(window) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE;
}

bool IsLiveTimerProcedure(MessageQueue& queue, TIMERPROC procedure) {
  std::lock_guard lock(queue.mutex);
  return std::any_of(queue.timers.begin(), queue.timers.end(),
                     [procedure](const Timer& t) { return t.procedure == procedure; });
}

}  // namespace pv::user
