// Players on two threads at once, as a host that runs two apartments has them: each thread makes its
// own window and player, runs its own message loop and plays the animated sample to its end on the
// real clock. Each must see exactly what one player alone on one thread sees: every frame drawn into
// its own window, the same progress messages, and one end message, all on its own window.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/IPlayer.h"
#include "player/Player.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/platform_probes.h"
#include "text/TextConvert.h"

namespace {

constexpr char kWindowClass[] = "PictavoThreadsTest";
constexpr char kAnimation[] = PICTAVO_SOURCE_DIR "/samples/anim.gif";
// The sample is 64 x 64; drawn larger, so that each frame goes through the stretch.
constexpr int kDrawWidth = 96;
constexpr int kDrawHeight = 80;
constexpr int kWindowWidth = 128;
constexpr int kWindowHeight = 96;
// Real time after which a loop gives up; the sample plays in 1350 ms.
constexpr UINT kWatchdogMs = 15000;
constexpr int kHosts = 2;

// What one host saw of its player, message by message.
struct HostRun {
  HWND window = nullptr;
  std::vector<WPARAM> progress;     // wParam of each WM_PLAYER_PROGRESS
  std::vector<pv::test::BgrPicture> shown;  // the drawn part of the window when each message came
  int ends = 0;                     // WM_PLAYER_END messages
  int strays = 0;                   // player messages to a window that is not this host's
  bool timedOut = false;
  int32_t currentFrame = -1;        // the player's, once the loop ended
  int32_t frameCount = -1;
  HRESULT opened = E_FAIL;
  HRESULT played = E_FAIL;
};

// The run of the host on this thread, for its window procedure.
thread_local HostRun* thisHost = nullptr;

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_PLAYER_PROGRESS && msg != WM_PLAYER_END) return DefWindowProcA(hwnd, msg, wParam, lParam);
  HostRun& run = *thisHost;
  if (hwnd != run.window) {
    ++run.strays;
    return 0;
  }
  run.shown.push_back(pv::test::ReadWindow(hwnd, 0, 0, kDrawWidth, kDrawHeight));
  if (msg == WM_PLAYER_PROGRESS) {
    run.progress.push_back(wParam);
  } else {
    ++run.ends;
    PostQuitMessage(0);
  }
  return 0;
}

bool RegisterHostClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostWindowProc;
    wc.lpszClassName = kWindowClass;
    return RegisterClassA(&wc) != 0;
  }();
  return registered;
}

// The moment all hosts have made their players. A mutex and a condition variable: the std::barrier of
// the MinGW build's C++ library, which has no futex to wait on, now and then lost a wake-up, and the
// Windows lane hung in a host that waited for ever after the others had played.
class StartLine {
 public:
  explicit StartLine(int hosts) : waiting_(hosts) {}
  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ == 0) {
      all_.notify_all();
      return;
    }
    all_.wait(lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int waiting_;
};

// One host on the calling thread: window, player, the sample played to its end. `ready` is awaited
// once the player exists, so that every host has made its player before any of them plays.
void RunHost(HostRun* run, StartLine* ready) {
  thisHost = run;
  run->window = CreateWindowExA(0, kWindowClass, "host", WS_POPUP, 0, 0, kWindowWidth, kWindowHeight, nullptr,
                                nullptr, nullptr, nullptr);
  ShowWindow(run->window, SW_SHOWNOACTIVATE);
  IPlayer* player = new CPlayer();
  player->AddRef();
  if (ready != nullptr) ready->ArriveAndWait();

  player->SetPlayerWindowHandle(run->window);
  WCHAR* wide = MultiToWideAlloc(kAnimation, CP_ACP);
  BSTR name = SysAllocString(wide);
  delete[] wide;
  BYTE fileType = 0;
  ULONG error = 0;
  run->opened = player->OpenFile(name, &fileType, &error);
  SysFreeString(name);
  player->SetVideoWindowDimensions(0, 0, kDrawWidth, kDrawHeight);
  run->played = player->Play(0, &error);

  const UINT_PTR watchdog = SetTimer(nullptr, 0, kWatchdogMs, nullptr);
  MSG msg{};
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == watchdog) {
      run->timedOut = true;
      break;
    }
    DispatchMessageA(&msg);
  }
  KillTimer(nullptr, watchdog);

  const CPlayer* state = static_cast<CPlayer*>(player);
  run->currentFrame = state->currentFrame;
  run->frameCount = state->frameCount;
  player->Release();
  DestroyWindow(run->window);
  thisHost = nullptr;
}

void ExpectSameRun(const HostRun& got, const HostRun& alone) {
  EXPECT_EQ(got.opened, S_OK);
  EXPECT_EQ(got.played, S_OK);
  EXPECT_FALSE(got.timedOut) << "the animation never ended";
  EXPECT_EQ(got.strays, 0) << "messages of another thread's player reached this window";
  EXPECT_EQ(got.ends, 1) << "end messages";
  EXPECT_EQ(got.progress, alone.progress) << "the progress messages' times";
  ASSERT_EQ(got.shown.size(), alone.shown.size()) << "messages";
  for (size_t i = 0; i < got.shown.size(); ++i) {
    EXPECT_TRUE(pv::test::SamePixels(alone.shown[i], got.shown[i])) << "the window at message " << i;
  }
  EXPECT_EQ(got.currentFrame, got.frameCount) << "the player ended on its last frame";
}

TEST(PlaybackThreads, EachThreadsPlayerPlaysItsOwnAnimationInItsOwnWindow) {
  ASSERT_TRUE(RegisterHostClass());
  const unsigned bitmapsBefore = PvLiveObjects(OBJ_BITMAP);
  const unsigned dcsBefore = PvLiveObjects(OBJ_MEMDC) + PvLiveObjects(OBJ_DC);

  // One player alone: what every host should see.
  HostRun alone;
  std::thread([&] { RunHost(&alone, nullptr); }).join();
  ASSERT_EQ(alone.opened, S_OK);
  ASSERT_EQ(alone.ends, 1);
  ASSERT_GT(alone.frameCount, 1);
  ASSERT_EQ(alone.progress.size(), size_t(alone.frameCount - 1)) << "a message for each frame after the first";
  ASSERT_EQ(alone.shown.size(), size_t(alone.frameCount));
  for (const pv::test::BgrPicture& shown : alone.shown) ASSERT_EQ(shown.width, kDrawWidth) << "the window was not read";
  ASSERT_FALSE(pv::test::SamePixels(alone.shown[0], alone.shown[1])) << "the first two frames look alike";

  HostRun runs[kHosts];
  StartLine ready(kHosts);
  std::vector<std::thread> hosts;
  for (HostRun& run : runs) hosts.emplace_back(RunHost, &run, &ready);
  for (std::thread& host : hosts) host.join();
  for (int i = 0; i < kHosts; ++i) {
    SCOPED_TRACE("host " + std::to_string(i));
    ExpectSameRun(runs[i], alone);
  }
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmapsBefore) << "bitmaps left after the players went";
  EXPECT_EQ(PvLiveObjects(OBJ_MEMDC) + PvLiveObjects(OBJ_DC), dcsBefore) << "device contexts left";
}

// A player made on one thread is not the current player of another: each thread's ticks serve the
// player constructed last on that thread.
TEST(PlaybackThreads, EachThreadHasItsOwnCurrentPlayer) {
  CPlayer* mine = new CPlayer();
  mine->AddRef();
  ASSERT_EQ(currentPlayer, mine);
  CPlayer* seenThere = mine;
  std::thread([&] {
    seenThere = currentPlayer;
    CPlayer* theirs = new CPlayer();
    theirs->AddRef();
    EXPECT_EQ(currentPlayer, theirs);
    theirs->Release();
    EXPECT_EQ(currentPlayer, nullptr);
  }).join();
  EXPECT_EQ(seenThere, nullptr) << "a new thread starts without a current player";
  EXPECT_EQ(currentPlayer, mine) << "another thread's player does not replace this thread's";
  mine->Release();
  EXPECT_EQ(currentPlayer, nullptr);
}

// A host that releases a player on another thread than the one that made it: the making thread's
// next tick finds its current player gone, touches nothing of it and forgets it.
TEST(PlaybackThreads, APlayerReleasedOnAnotherThreadIsNoLongerServed) {
  ASSERT_TRUE(RegisterHostClass());
  HostRun run;
  thisHost = &run;
  run.window = CreateWindowExA(0, kWindowClass, "host", WS_POPUP, 0, 0, kWindowWidth, kWindowHeight, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(run.window, nullptr);
  CPlayer* player = new CPlayer();
  player->AddRef();
  player->SetPlayerWindowHandle(run.window);
  ASSERT_EQ(currentPlayer, player);
  std::thread([player] { player->Release(); }).join();

  PlayerTimerProc(run.window, WM_TIMER, 1, GetTickCount());
  EXPECT_EQ(currentPlayer, nullptr);
  MSG msg{};
  EXPECT_FALSE(PeekMessageA(&msg, run.window, 0, 0, PM_REMOVE)) << "the tick posted message " << msg.message;
  DestroyWindow(run.window);
  thisHost = nullptr;
}

// A player released on another thread, and a new player that the other thread makes at the same
// address: the making thread's current player names that address still, and its next tick must see
// that the player there is not one of its own, and forget it, not serve the other thread's player.
TEST(PlaybackThreads, ANewPlayerOfAnotherThreadAtTheAddressOfTheCurrentOneIsNotServed) {
  CPlayer* mine = new CPlayer();
  mine->AddRef();
  ASSERT_EQ(currentPlayer, mine);
  const CPlayer* const address = mine;
  CPlayer* theirs = nullptr;
  std::thread([&] {
    mine->Release();
    // The allocator of most builds gives the memory just freed on this thread back at once.
    theirs = new CPlayer();
    theirs->AddRef();
  }).join();
  const bool sameAddress = theirs == address;
  if (sameAddress) {
    EXPECT_EQ(currentPlayer, theirs) << "this thread still names the address";
    PlayerTimerProc(nullptr, WM_TIMER, 1, GetTickCount());
    EXPECT_EQ(currentPlayer, nullptr) << "the other thread's player was taken for this thread's";
  }
  theirs->Release();
  currentPlayer = nullptr;
  if (!sameAddress) GTEST_SKIP() << "the allocator gave the new player another address";
}

}  // namespace
