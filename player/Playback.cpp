// Playback of an animation: Play, Pause and Stop, the animation timer's callback, currentPlayer, and
// the two messages that tell the host window of each new frame and of the end.
#include <atomic>
#include <thread>

#include "bitmaputil/ZBitmapUtil.h"
#include "player/Player.h"

namespace {

// The window timer that plays the animation; one per host window.
constexpr UINT_PTR kAnimationTimer = 1;
constexpr int kPictureSlot = 0;
constexpr LPARAM kProgressLParam = 1;

// The frame's delay as the timer takes it: unchanged, 0 included (the system raises it to its
// minimum). A frame has no negative delay; should one appear, it counts as 0.
UINT DelayOf(CZBitmapUtil& store, int frame) {
  const int delay = store.GetFrameDelay(kPictureSlot, frame);
  return delay > 0 ? static_cast<UINT>(delay) : 0u;
}

bool IsFrameOf(const CPlayer& player, int frame) { return frame >= 0 && frame < player.frameCount; }

// The players alive in the process, each with the thread that made it, linked through the players
// themselves. A player should go on its own thread, but a host may release it on another one, which
// cannot clear the currentPlayer of the thread that made it; a tick on that thread then finds the
// player gone here instead of following the pointer into freed memory. A walk of the live players a
// tick, which comes 10 ms apart at most, under a lock held for that walk only. Nothing here has a
// constructor or a destructor to run: the list works for a player released during the process's
// exit, and leaves nothing behind when the module is unloaded.
constinit std::atomic_flag livePlayersBusy;

class CLivePlayersLock {
 public:
  CLivePlayersLock() {
    while (livePlayersBusy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~CLivePlayersLock() { livePlayersBusy.clear(std::memory_order_release); }
  CLivePlayersLock(const CLivePlayersLock&) = delete;
  CLivePlayersLock& operator=(const CLivePlayersLock&) = delete;
};

constinit CPlayer* livePlayers = nullptr;

}  // namespace

// One a thread: see the declaration in Player.h.
constinit thread_local CPlayer* currentPlayer = nullptr;

void CALLBACK PlayerTimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time) {
  // A real tick carries WM_TIMER, so this form can only be a player announcing itself.
  if (window == nullptr && message == 0 && timerId != 0 && time == 0) {
    currentPlayer = reinterpret_cast<CPlayer*>(timerId);
    return;
  }
  if (timerId != kAnimationTimer) return;

  // The timer that ticked goes, whichever player it was armed for; only currentPlayer is re-armed.
  (void)KillTimer(window, kAnimationTimer);
  CPlayer* player = currentPlayer;
  // A current player destroyed on another thread is forgotten here.
  if (player != nullptr && !CPlayer::IsLiveOnThisThread(player)) {
    currentPlayer = nullptr;
    return;
  }
  // A destroyed current player is no longer named, and a closed one has no frames: the tick ends here.
  if (player == nullptr || player->imageStore == nullptr) return;
  // A player that has ended told its host so once; a later tick (of another player's timer) has no
  // frame to advance and nothing to tell.
  if (player->currentFrame == player->frameCount) return;
  IPlayer* self = player;
  CZBitmapUtil& store = *player->imageStore;

  // A frame index outside the table (frameCount changed under a running timer) has no delay to add
  // and would never meet the end test: the animation ends at once instead.
  if (!IsFrameOf(*player, player->currentFrame)) {
    (void)self->Pause();
    (void)PostMessageA(player->hWnd, WM_PLAYER_END, 0, 0);
    return;
  }

  player->elapsedTime += DelayOf(store, player->currentFrame);
  ++player->currentFrame;
  if (player->currentFrame == player->frameCount) {
    // The last frame stays on screen.
    (void)self->Pause();
    (void)PostMessageA(player->hWnd, WM_PLAYER_END, 0, 0);
    return;
  }
  (void)self->ReDraw();
  (void)PostMessageA(player->hWnd, WM_PLAYER_PROGRESS, static_cast<WPARAM>(player->elapsedTime), kProgressLParam);
  player->ArmAnimationTimer(DelayOf(store, player->currentFrame));
}

HRESULT STDMETHODCALLTYPE CPlayer::Play(LONG playAudio, ULONG* error) {
  if (error == nullptr) return E_FAIL;
  *error = 0;
  if (imageStore == nullptr) return E_FAIL;

  // After the end (or with a frame index the table no longer has) there is no frame to show again:
  // a viewer pressing play after the end expects the animation from its start, so this is Stop and
  // Play. Resuming at frameCount would draw and time a frame that does not exist and never end.
  if (!IsFrameOf(*this, currentFrame)) {
    currentFrame = 0;
    elapsedTime = 0;
  }

  (void)Self()->ReDraw();
  if (frameCount > 1) ArmAnimationTimer(DelayOf(*imageStore, currentFrame));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPlayer::Pause() {
  KillAnimationTimers();
  return S_OK;
}

// The frame on screen stays until the next ReDraw or Play, which draw frame 0.
HRESULT STDMETHODCALLTYPE CPlayer::Stop() {
  KillAnimationTimers();
  elapsedTime = 0;
  currentFrame = 0;
  return S_OK;
}

void CPlayer::ArmAnimationTimer(UINT delay) {
  // Timer 1 of a window is one timer, which arming again replaces; a timer on no window is a new one
  // each time, so the old one goes first.
  const bool replaces = hWnd != nullptr && timerWindow_ == hWnd && timerId_ == kAnimationTimer;
  if (!replaces) {
    if (timerId_ != 0) (void)KillTimer(timerWindow_, timerId_);
    timerWindow_ = nullptr;
    timerId_ = 0;
  }
  const UINT_PTR armed = SetTimer(hWnd, kAnimationTimer, delay, PlayerTimerProc);
  // A replacement that failed keeps the record: the old timer may still run.
  if (armed == 0) return;
  timerWindow_ = hWnd;
  // A window timer keeps the identifier it was armed with; SetTimer only says that it took.
  timerId_ = hWnd != nullptr ? kAnimationTimer : armed;
}

void CPlayer::KillAnimationTimers() {
  (void)KillTimer(hWnd, kAnimationTimer);
  if (timerId_ != 0 && !(timerWindow_ == hWnd && timerId_ == kAnimationTimer)) (void)KillTimer(timerWindow_, timerId_);
  timerWindow_ = nullptr;
  timerId_ = 0;
}

bool CPlayer::IsLiveOnThisThread(const CPlayer* player) {
  const CLivePlayersLock lock;
  for (const CPlayer* live = livePlayers; live != nullptr; live = live->nextLive_) {
    if (live == player) return live->owner_ == std::this_thread::get_id();
  }
  return false;
}

void CPlayer::EnterPlayback() {
  {
    const CLivePlayersLock lock;
    owner_ = std::this_thread::get_id();
    nextLive_ = livePlayers;
    livePlayers = this;
  }
  PlayerTimerProc(nullptr, 0, reinterpret_cast<UINT_PTR>(this), 0);
}

// No tick may reach a destroyed player, nor, once the last player is gone, the module: the player's
// timers go, and currentPlayer forgets it (the currentPlayer of another thread forgets it at its next
// tick).
void CPlayer::LeavePlayback() {
  {
    const CLivePlayersLock lock;
    for (CPlayer** link = &livePlayers; *link != nullptr; link = &(*link)->nextLive_) {
      if (*link == this) {
        *link = nextLive_;
        break;
      }
    }
  }
  KillAnimationTimers();
  if (currentPlayer == this) currentPlayer = nullptr;
}
