// Playback on the virtual clock: Play, Pause, Stop and the animation timer's ticks, observed as a host
// observes them: through the messages its window receives (with their wParam, lParam and time), the
// frames that the window shows when each arrives, the BitBlt calls that put a frame on screen, and the
// WM_TIMER ticks that the message loop dispatches. Also currentPlayer, and the ticks that arrive when
// the player they serve is closed, destroyed or beyond its frames.
//
// Windows has neither the virtual clock nor call counts: there the same cases run on the real clock,
// each time checked within the clock's tolerance, and the frames on screen are what shows a draw.
//
// The animations are made in the store of a player that opened a still picture: frames of distinct
// solid colours are set into slot 0 with SetFrameFromData, with their delays, frameCount and totalTime
// written as OpenFile would have counted them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/platform_probes.h"
#include "player/IPlayer.h"
#include "player/Player.h"
#include "tests/support/bmp_file.h"
#include "tests/support/gif_builder.h"
#include "text/TextConvert.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 6;
// Wider than the frames: stretched without averaging, so a solid frame stays exactly its colour.
constexpr int kDrawWidth = 16;
constexpr int kDrawHeight = 12;
constexpr int kWindowWidth = 64;
constexpr int kWindowHeight = 48;
constexpr char kWindowClass[] = "PictavoPlaybackTest";
// Virtual time after which a message loop gives up waiting; far beyond every animation here.
constexpr DWORD kWatchdogMs = 5000;
constexpr int kMaxMessages = 10000;
constexpr ULONG kErrorUntouched = 77;

constexpr COLORREF kFrameColours[] = {RGB(200, 30, 40), RGB(20, 190, 60), RGB(10, 50, 210), RGB(220, 200, 30),
                                      RGB(40, 210, 200)};
constexpr int kMaxTestFrames = int(sizeof kFrameColours / sizeof kFrameColours[0]);
constexpr int kNoFrame = -1;
// What the window shows where no frame was drawn; no frame has this colour.
constexpr COLORREF kBackground = RGB(250, 0, 250);

#if defined(_WIN32)
// Nothing counts the calls of the system's own GDI.
constexpr bool kCallsCounted = false;
// The real clock: a tick comes no earlier than due, give or take one step of the system's 16 ms clock,
// and late by what the load of the machine adds (16 ms at most in busy runs under Wine; the bound
// leaves room for a slower machine).
constexpr DWORD kEarlyMs = 16;
constexpr DWORD kLateMs = 100;
#else
constexpr bool kCallsCounted = true;
#endif

// `elapsed` ms after the start is the time `want` on the clock the test runs on.
void ExpectTime(DWORD elapsed, DWORD want, const char* what) {
#if defined(_WIN32)
  EXPECT_GE(elapsed + kEarlyMs, want) << what;
  EXPECT_LE(elapsed, want + kLateMs) << what;
#else
  EXPECT_EQ(elapsed, want) << what;
#endif
}

// Lets `ms` pass without a message being dispatched.
void LetTimePass(DWORD ms) {
#if defined(_WIN32)
  Sleep(ms);
#else
  PvAdvanceVirtualClock(ms);
#endif
}

// `count` BitBlt calls were made since `before` was read, where calls are counted.
void ExpectBitBlts(unsigned before, unsigned count, const char* what) {
  if (kCallsCounted) {
    EXPECT_EQ(PvCallCount("BitBlt") - before, count) << what;
  }
}

// Which frame colour fills the window's destination rectangle, or kNoFrame with the first differing
// pixels in `detail`.
int FrameShown(HWND window, std::string* detail) {
  HDC dc = GetDC(window);
  if (dc == nullptr) {
    *detail = "no window DC";
    return kNoFrame;
  }
  const COLORREF first = GetPixel(dc, 0, 0);
  int frame = kNoFrame;
  for (int i = 0; i < kMaxTestFrames; ++i) {
    if (kFrameColours[i] == first) frame = i;
  }
  std::ostringstream out;
  int differing = 0;
  for (int y = 0; y < kDrawHeight; ++y) {
    for (int x = 0; x < kDrawWidth; ++x) {
      const COLORREF got = GetPixel(dc, x, y);
      if (frame != kNoFrame && got == kFrameColours[frame]) continue;
      if (++differing <= 4) out << " (" << x << "," << y << ")=0x" << std::hex << got << std::dec;
    }
  }
  ReleaseDC(window, dc);
  if (differing == 0) return frame;
  *detail = std::to_string(differing) + " pixels are no frame's colour:" + out.str();
  return kNoFrame;
}

// What the host window received: one record for each of the player's messages.
struct Notice {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD tick;          // GetTickCount when the window procedure ran
  int shownFrame;      // the frame on screen then
  std::string detail;  // why no frame was recognised
  unsigned bitBlts;    // BitBlt calls so far
};
std::vector<Notice> notices;

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PLAYER_PROGRESS || msg == WM_PLAYER_END) {
    Notice notice{hwnd, msg, wParam, lParam, GetTickCount(), kNoFrame, {}, 0};
    notice.shownFrame = FrameShown(hwnd, &notice.detail);
    notice.bitBlts = PvCallCount("BitBlt");  // after FrameShown, which draws nothing
    notices.push_back(notice);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The ticks that a run of the message loop dispatched.
struct LoopRun {
  std::vector<MSG> ticks;  // every WM_TIMER but the watchdog's
  bool done = false;       // stopped because the awaited message came, not by the watchdog
  int TicksOn(HWND window) const {
    int count = 0;
    for (const MSG& m : ticks) count += m.hwnd == window ? 1 : 0;
    return count;
  }
};

// Runs the thread's message loop until `done` holds after a dispatch, or until a watchdog timer on no
// window fires `watchdogMs` of virtual time from now, so that the loop never waits for a tick that
// does not come.
LoopRun RunUntil(const std::function<bool()>& done, DWORD watchdogMs = kWatchdogMs) {
  LoopRun run;
  const UINT_PTR watchdog = SetTimer(nullptr, 0, watchdogMs, nullptr);
  EXPECT_NE(watchdog, 0u) << "watchdog timer";
  for (int i = 0; i < kMaxMessages; ++i) {
    MSG msg{};
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
    if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == watchdog) break;
    if (msg.message == WM_TIMER) run.ticks.push_back(msg);
    DispatchMessageA(&msg);
    if (done()) {
      run.done = true;
      break;
    }
  }
  KillTimer(nullptr, watchdog);
  return run;
}

// Until the next WM_PLAYER_END.
LoopRun RunToEnd() {
  const size_t before = notices.size();
  return RunUntil([before] { return notices.size() > before && notices.back().message == WM_PLAYER_END; });
}

// Until `count` messages of the player have arrived in all.
LoopRun RunUntilNotices(size_t count) {
  return RunUntil([count] { return notices.size() >= count; });
}

// Only the watchdog ends the run: whatever ticks in `ms` of virtual time.
LoopRun RunFor(DWORD ms) {
  return RunUntil([] { return false; }, ms);
}

// One expected message, with its time in milliseconds after the start and the frame then on screen.
struct Expected {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD atMs;
  int shownFrame;
};

std::string MessageName(UINT message) {
  if (message == WM_PLAYER_PROGRESS) return "WM_PLAYER_PROGRESS";
  if (message == WM_PLAYER_END) return "WM_PLAYER_END";
  return std::to_string(message);
}

// Compares the notices from index `first` on with `expected`: each message to `window`, each
// progress message after one BitBlt more than the one before it (the new frame was drawn), the end
// message after none (no frame is drawn at the end).
void ExpectNotices(size_t first, HWND window, DWORD start, unsigned bitBltsAtStart,
                   const std::vector<Expected>& expected) {
  ASSERT_EQ(notices.size() - first, expected.size()) << "number of messages";
  unsigned previousBitBlts = bitBltsAtStart;
  for (size_t i = 0; i < expected.size(); ++i) {
    const Notice& got = notices[first + i];
    const Expected& want = expected[i];
    SCOPED_TRACE("message " + std::to_string(i) + ", " + MessageName(want.message) + " at " +
                 std::to_string(want.atMs) + " ms");
    EXPECT_EQ(got.window, window);
    EXPECT_EQ(MessageName(got.message), MessageName(want.message));
    EXPECT_EQ(got.wParam, want.wParam);
    EXPECT_EQ(got.lParam, want.lParam);
    ExpectTime(got.tick - start, want.atMs, "time after the start");
    EXPECT_EQ(got.shownFrame, want.shownFrame) << got.detail;
    if (kCallsCounted) {
      const unsigned drawn = got.bitBlts - previousBitBlts;
      EXPECT_EQ(drawn, want.message == WM_PLAYER_PROGRESS ? 1u : 0u) << "BitBlt calls since the previous message";
    }
    previousBitBlts = got.bitBlts;
  }
}

// The 100, 200 and 300 ms animation from its start: frame 1 at 100, frame 2 at 300, the end at 600.
const std::vector<int> kExampleDelays = {100, 200, 300};
const std::vector<Expected> kExampleRun = {
    {WM_PLAYER_PROGRESS, 100, 1, 100, 1},
    {WM_PLAYER_PROGRESS, 300, 1, 300, 2},
    {WM_PLAYER_END, 0, 0, 600, 2},
};

class Bstr {
 public:
  explicit Bstr(const std::string& text) {
    WCHAR* wide = MultiToWideAlloc(text.c_str(), CP_ACP);
    value_ = SysAllocString(wide);
    delete[] wide;
  }
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return value_; }

 private:
  BSTR value_ = nullptr;
};

// Every test runs on the virtual clock with a host window, a player (constructed first, so that any
// player a test makes after it is currentPlayer) and a temporary folder; it ends with its players
// released, its windows destroyed and no bitmap or device context left over.
class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PvClearFaults();
    PvSetVirtualClock(TRUE);
    notices.clear();
    bitmapsAtStart_ = PvLiveObjects(OBJ_BITMAP);
    memoryDcsAtStart_ = PvLiveObjects(OBJ_MEMDC);
    dcsAtStart_ = PvLiveObjects(OBJ_DC);
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("pictavo-playback-test-" + std::to_string(random()));
    fs::create_directories(dir_);
    static const bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = HostWindowProc;
      wc.lpszClassName = kWindowClass;
      return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    window_ = NewWindow();
    player_ = NewPlayer();
  }

  void TearDown() override {
    for (CPlayer*& player : players_) {
      if (player != nullptr) {
        EXPECT_EQ(player->Release(), 0u);
      }
      player = nullptr;
    }
    for (HWND window : windows_) DestroyWindow(window);
    // Whatever a test left queued (a tick on no window, a message to no window) goes.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    PvSetVirtualClock(FALSE);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmapsAtStart_) << "bitmaps left after the players went";
    EXPECT_EQ(PvLiveObjects(OBJ_MEMDC), memoryDcsAtStart_) << "memory DCs left";
    EXPECT_EQ(PvLiveObjects(OBJ_DC), dcsAtStart_) << "window DCs left";
  }

  // A pop-up window has no frame, so its client area is the size asked for on every platform. It is
  // shown: on Windows a hidden window has no visible region, and whatever is drawn into it is clipped
  // away.
  HWND NewWindow() {
    HWND window = CreateWindowExA(0, kWindowClass, "host", WS_POPUP, 0, 0, kWindowWidth, kWindowHeight, nullptr,
                                  nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    windows_.push_back(window);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
  }

  // Paints the window's client area in kBackground, so that what the player draws next shows.
  static void FillWindow(HWND window) {
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr) << "GetDC of the window";
    HBRUSH brush = CreateSolidBrush(kBackground);
    const RECT all{0, 0, kWindowWidth, kWindowHeight};
    EXPECT_NE(FillRect(dc, &all, brush), 0);
    DeleteObject(brush);
    ReleaseDC(window, dc);
  }

  CPlayer* NewPlayer() {
    CPlayer* player = new CPlayer();
    player->AddRef();
    players_.push_back(player);
    return player;
  }

  // Releases a player before the end of the test.
  void ReleasePlayer(CPlayer* player) {
    for (CPlayer*& held : players_) {
      if (held != player) continue;
      EXPECT_EQ(player->Release(), 0u);
      held = nullptr;
    }
  }

  std::string WriteStill(const std::string& name) {
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(pv::test::WriteFileBytes(
        path, pv::test::Bmp24(kFrameWidth, kFrameHeight, [](int, int) { return uint32_t(kFrameColours[0]); })));
    return path;
  }

  HRESULT Open(CPlayer* player, const std::string& path) {
    Bstr name(path);
    BYTE fileType = 0;
    ULONG error = kErrorUntouched;
    return player->OpenFile(name.get(), &fileType, &error);
  }

  // Opens a still picture (solid frame 0 colour) in `player`, shown on `window`.
  void OpenStill(CPlayer* player, HWND window) {
    player->SetPlayerWindowHandle(window);
    ASSERT_EQ(Open(player, WriteStill("still.bmp")), S_OK);
    ASSERT_EQ(player->SetVideoWindowDimensions(0, 0, kDrawWidth, kDrawHeight), S_OK);
  }

  // Makes `player` hold an animation of solid frames with these delays, as OpenFile would have left
  // it, shown on `window`; frame 0 is on screen.
  void OpenAnimation(CPlayer* player, HWND window, const std::vector<int>& delays) {
    ASSERT_LE(delays.size(), size_t(kMaxTestFrames));
    player->SetPlayerWindowHandle(window);
    ASSERT_EQ(Open(player, WriteStill("animation.bmp")), S_OK);
    CZBitmapUtil* store = player->imageStore;
    uint32_t total = 0;
    for (size_t i = 0; i < delays.size(); ++i) {
      const COLORREF colour = kFrameColours[i];
      std::vector<BYTE> pixels;
      for (int p = 0; p < kFrameWidth * kFrameHeight; ++p) {
        pixels.push_back(GetBValue(colour));
        pixels.push_back(GetGValue(colour));
        pixels.push_back(GetRValue(colour));
      }
      ASSERT_EQ(store->SetFrameFromData(kFrameWidth, kFrameHeight, pixels.data(), 0, int(i)), 1);
      store->GetFrameTable(0)->delays[i] = delays[i];
      total += uint32_t(delays[i]);
    }
    ASSERT_EQ(store->GetFrameCount(0), int(delays.size()));
    player->frameCount = int(delays.size());
    player->totalTime = delays.size() > 1 ? total : 0;
    ASSERT_EQ(player->SetVideoWindowDimensions(0, 0, kDrawWidth, kDrawHeight), S_OK);
  }

  // Play as a host calls it; expects S_OK with the error value 0.
  void PlayNow(CPlayer* player) {
    ULONG error = kErrorUntouched;
    EXPECT_EQ(player->Play(0, &error), S_OK);
    EXPECT_EQ(error, 0u);
  }

  static unsigned BitBlts() { return PvCallCount("BitBlt"); }

  void ExpectShown(HWND window, int frame) {
    std::string detail;
    EXPECT_EQ(FrameShown(window, &detail), frame) << detail;
  }

  fs::path dir_;
  HWND window_ = nullptr;
  CPlayer* player_ = nullptr;
  std::vector<HWND> windows_;
  std::vector<CPlayer*> players_;
  unsigned bitmapsAtStart_ = 0;
  unsigned memoryDcsAtStart_ = 0;
  unsigned dcsAtStart_ = 0;
};

// ---- Playing an animation through ----

struct AnimationCase {
  const char* label;
  std::vector<int> delays;
  std::vector<Expected> run;  // the messages from Play on, times in ms after Play
};

class PlaysThrough : public PlaybackTest, public ::testing::WithParamInterface<AnimationCase> {};

TEST_P(PlaysThrough, PostsEachFrameAndTheEndOnTime) {
  const AnimationCase& c = GetParam();
  OpenAnimation(player_, window_, c.delays);
  FillWindow(window_);
  const unsigned bitBltsBefore = BitBlts();
  const DWORD start = GetTickCount();
  PlayNow(player_);
  ExpectBitBlts(bitBltsBefore, 1, "Play draws the current frame at once");
  ExpectShown(window_, 0);

  const LoopRun run = RunToEnd();
  ASSERT_TRUE(run.done);
  ExpectNotices(0, window_, start, bitBltsBefore + 1, c.run);
  EXPECT_EQ(run.TicksOn(window_), int(c.delays.size())) << "one tick a frame";
  EXPECT_EQ(player_->currentFrame, player_->frameCount);
  EXPECT_EQ(player_->elapsedTime, player_->totalTime);

  // The progress values never fall, and the last is the start of the last frame.
  WPARAM previous = 0;
  for (const Notice& n : notices) {
    if (n.message != WM_PLAYER_PROGRESS) continue;
    EXPECT_GE(n.wParam, previous);
    previous = n.wParam;
  }
  EXPECT_EQ(previous, WPARAM(player_->totalTime - uint32_t(c.delays.back())));

  // The timer is gone: nothing more happens.
  const size_t noticesAtEnd = notices.size();
  const LoopRun after = RunFor(2000);
  EXPECT_EQ(after.TicksOn(window_), 0);
  EXPECT_EQ(notices.size(), noticesAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, PlaysThrough,
    ::testing::Values(
        AnimationCase{"Example100_200_300", kExampleDelays, kExampleRun},
        // A delay of 0 goes to the timer as it is and lasts the timer's minimum of 10 ms.
        AnimationCase{"ZeroDelayFirst", {0, 50}, {{WM_PLAYER_PROGRESS, 0, 1, 10, 1}, {WM_PLAYER_END, 0, 0, 60, 1}}},
        // A frame of delay 0 gives two equal progress values in a row.
        AnimationCase{"ZeroDelayInTheMiddle",
                      {100, 0, 300},
                      {{WM_PLAYER_PROGRESS, 100, 1, 100, 1},
                       {WM_PLAYER_PROGRESS, 100, 1, 110, 2},
                       {WM_PLAYER_END, 0, 0, 410, 2}}},
        AnimationCase{
            "AllZero",
            {0, 0, 0},
            {{WM_PLAYER_PROGRESS, 0, 1, 10, 1}, {WM_PLAYER_PROGRESS, 0, 1, 20, 2}, {WM_PLAYER_END, 0, 0, 30, 2}}},
        AnimationCase{"FiveFrames",
                      {20, 40, 60, 80, 100},
                      {{WM_PLAYER_PROGRESS, 20, 1, 20, 1},
                       {WM_PLAYER_PROGRESS, 60, 1, 60, 2},
                       {WM_PLAYER_PROGRESS, 120, 1, 120, 3},
                       {WM_PLAYER_PROGRESS, 200, 1, 200, 4},
                       {WM_PLAYER_END, 0, 0, 300, 4}}}),
    [](const auto& info) { return std::string(info.param.label); });

// The same animation as a GIF file through OpenFile: delays of 10, 20 and 30 hundredths of a second.
TEST_F(PlaybackTest, AnimatedGifFilePlaysThrough) {
  std::vector<uint32_t> palette;  // 0xRRGGBB
  for (COLORREF c : kFrameColours) palette.push_back(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
  pv::test::CGifBuilder gif(kFrameWidth, kFrameHeight, palette);
  for (int i = 0; i < 3; ++i) {
    gif.Control(pv::test::kDisposalKeep, 10 * (i + 1))
        .Image(pv::test::Filled(0, 0, kFrameWidth, kFrameHeight, uint8_t(i)));
  }
  const std::string path = (dir_ / "three.gif").string();
  ASSERT_TRUE(pv::test::WriteFileBytes(path, gif.Trailer().Bytes()));
  player_->SetPlayerWindowHandle(window_);
  ASSERT_EQ(Open(player_, path), S_OK);
  ASSERT_EQ(player_->frameCount, 3);
  ASSERT_EQ(player_->totalTime, 600u);
  ASSERT_EQ(player_->SetVideoWindowDimensions(0, 0, kDrawWidth, kDrawHeight), S_OK);

  FillWindow(window_);
  const unsigned bitBltsBefore = BitBlts();
  const DWORD start = GetTickCount();
  PlayNow(player_);
  ExpectShown(window_, 0);
  ASSERT_TRUE(RunToEnd().done);
  ExpectNotices(0, window_, start, bitBltsBefore + 1, kExampleRun);
}

// ---- Interrupting it ----

struct Resumption {
  const char* label;
  bool pauseFirst;  // Pause, let time pass, then Play; otherwise Play again while playing
};

class Resumes : public PlaybackTest, public ::testing::WithParamInterface<Resumption> {};

TEST_P(Resumes, SameFrameAgainWithItsFullDelay) {
  OpenAnimation(player_, window_, kExampleDelays);
  PlayNow(player_);
  ASSERT_TRUE(RunUntilNotices(1).done) << "up to frame 1, at 100 ms";
  ASSERT_EQ(player_->currentFrame, 1);
  LetTimePass(50);  // half-way into frame 1's 200 ms

  if (GetParam().pauseFirst) {
    EXPECT_EQ(player_->Pause(), S_OK);
    const LoopRun paused = RunFor(1000);
    EXPECT_EQ(paused.TicksOn(window_), 0) << "no tick while paused";
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(player_->currentFrame, 1);
    EXPECT_EQ(player_->elapsedTime, 100u);
    ExpectShown(window_, 1);
  }

  FillWindow(window_);
  const unsigned bitBltsBefore = BitBlts();
  const DWORD resumed = GetTickCount();
  PlayNow(player_);
  ExpectBitBlts(bitBltsBefore, 1, "frame 1 is drawn again");
  ExpectShown(window_, 1);
  ASSERT_TRUE(RunToEnd().done);
  ExpectNotices(1, window_, resumed, bitBltsBefore + 1,
                {{WM_PLAYER_PROGRESS, 300, 1, 200, 2}, {WM_PLAYER_END, 0, 0, 500, 2}});
  EXPECT_EQ(player_->elapsedTime, 600u);
}

INSTANTIATE_TEST_SUITE_P(Ways, Resumes,
                         ::testing::Values(Resumption{"PauseThenPlay", true}, Resumption{"PlayWhilePlaying", false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PlaybackTest, StopThenPlayStartsAgainAtFrameZero) {
  OpenAnimation(player_, window_, kExampleDelays);
  PlayNow(player_);
  ASSERT_TRUE(RunUntilNotices(1).done);
  ASSERT_EQ(player_->currentFrame, 1);

  const unsigned bitBltsAtStop = BitBlts();
  EXPECT_EQ(player_->Stop(), S_OK);
  EXPECT_EQ(player_->currentFrame, 0);
  EXPECT_EQ(player_->elapsedTime, 0u);
  ExpectBitBlts(bitBltsAtStop, 0, "Stop does not draw");
  ExpectShown(window_, 1);
  EXPECT_EQ(RunFor(1000).TicksOn(window_), 0) << "no tick after Stop";

  const DWORD start = GetTickCount();
  PlayNow(player_);
  ExpectBitBlts(bitBltsAtStop, 1, "Play draws frame 0");
  ExpectShown(window_, 0);
  ASSERT_TRUE(RunToEnd().done);
  ExpectNotices(1, window_, start, bitBltsAtStop + 1, kExampleRun);
}

// Play after the end is Stop and Play: the whole animation again, from frame 0 and elapsed time 0,
// never a frame or delay past the last frame.
TEST_F(PlaybackTest, PlayAfterTheEndRestartsFromFrameZero) {
  OpenAnimation(player_, window_, kExampleDelays);
  PlayNow(player_);
  ASSERT_TRUE(RunToEnd().done);
  ASSERT_EQ(player_->currentFrame, 3);

  const unsigned bitBltsBefore = BitBlts();
  const DWORD start = GetTickCount();
  PlayNow(player_);
  EXPECT_EQ(player_->currentFrame, 0);
  EXPECT_EQ(player_->elapsedTime, 0u);
  ExpectBitBlts(bitBltsBefore, 1, "Play draws frame 0");
  ExpectShown(window_, 0);
  const LoopRun run = RunToEnd();
  ASSERT_TRUE(run.done);
  ExpectNotices(3, window_, start, bitBltsBefore + 1, kExampleRun);
  EXPECT_EQ(run.TicksOn(window_), 3);
}

// The animation stays with its window: the same window set again changes nothing, another one stops
// it (its timer on the old window goes) until Play starts it there from the frame on screen.
TEST_F(PlaybackTest, AnotherWindowStopsTheAnimationUntilPlay) {
  HWND other = NewWindow();
  OpenAnimation(player_, window_, kExampleDelays);
  PlayNow(player_);
  ASSERT_TRUE(RunUntilNotices(1).done);
  EXPECT_EQ(player_->SetPlayerWindowHandle(window_), S_OK);
  ASSERT_TRUE(RunUntilNotices(2).done) << "the same window: the animation goes on";
  ASSERT_EQ(player_->currentFrame, 2);

  EXPECT_EQ(player_->SetPlayerWindowHandle(other), S_OK);
  const LoopRun stopped = RunFor(500);
  EXPECT_TRUE(stopped.ticks.empty()) << "no timer left on either window";
  EXPECT_EQ(notices.size(), 2u);
  EXPECT_EQ(player_->currentFrame, 2);

  PlayNow(player_);
  const LoopRun run = RunToEnd();
  ASSERT_TRUE(run.done);
  EXPECT_EQ(run.TicksOn(other), 1);
  EXPECT_EQ(run.TicksOn(window_), 0);
  EXPECT_EQ(notices.back().window, other);
}

// ---- Ticks that are not the animation's ----

TEST_F(PlaybackTest, TicksOfAnotherIdentifierChangeNothing) {
  OpenAnimation(player_, window_, kExampleDelays);
  PlayNow(player_);
  // Called by hand, and as a real timer of the same window and callback that ticks every 30 ms.
  PlayerTimerProc(window_, WM_TIMER, 2, GetTickCount());
  EXPECT_EQ(player_->currentFrame, 0);
  EXPECT_EQ(player_->elapsedTime, 0u);
  const DWORD start = GetTickCount();
  ASSERT_NE(SetTimer(window_, 2, 30, PlayerTimerProc), 0u);

  const unsigned bitBltsBefore = BitBlts();
  const LoopRun run = RunToEnd();
  KillTimer(window_, 2);
  ASSERT_TRUE(run.done);
  EXPECT_GT(run.TicksOn(window_), 3) << "timer 2 ticked too";
  ExpectNotices(0, window_, start, bitBltsBefore, kExampleRun);
}

// A timer on no window has an identifier of the system's choosing, never 1: its ticks are ignored.
TEST_F(PlaybackTest, WithoutAWindowNothingAdvances) {
  OpenAnimation(player_, nullptr, kExampleDelays);
  PlayNow(player_);
  const LoopRun run = RunFor(1000);
  for (const MSG& tick : run.ticks) {
    EXPECT_EQ(tick.hwnd, nullptr);
    EXPECT_NE(tick.wParam, 1u);
    KillTimer(nullptr, tick.wParam);
  }
  EXPECT_FALSE(run.ticks.empty()) << "the timer on no window ticked";
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(player_->currentFrame, 0);
  EXPECT_EQ(player_->elapsedTime, 0u);
}

// ---- currentPlayer ----

TEST_F(PlaybackTest, TheFirstPlayersTickAdvancesTheCurrentPlayer) {
  HWND secondWindow = NewWindow();
  OpenAnimation(player_, window_, {50, 60, 70});
  CPlayer* second = NewPlayer();
  ASSERT_EQ(currentPlayer, second) << "the player constructed last";
  OpenAnimation(second, secondWindow, kExampleDelays);

  FillWindow(window_);
  const unsigned bitBltsBefore = BitBlts();
  const DWORD start = GetTickCount();
  PlayNow(player_);
  ExpectBitBlts(bitBltsBefore, 1, "Play draws the first player's frame");
  ExpectShown(window_, 0);
  const LoopRun run = RunToEnd();
  ASSERT_TRUE(run.done);

  // The first player's timer ticked once, at its own frame's 50 ms; from then on the second player's
  // frames and delays play in the second window.
  EXPECT_EQ(run.TicksOn(window_), 1);
  EXPECT_EQ(run.TicksOn(secondWindow), 2);
  ExpectNotices(
      0, secondWindow, start, bitBltsBefore + 1,
      {{WM_PLAYER_PROGRESS, 100, 1, 50, 1}, {WM_PLAYER_PROGRESS, 300, 1, 250, 2}, {WM_PLAYER_END, 0, 0, 550, 2}});
  EXPECT_EQ(player_->currentFrame, 0);
  EXPECT_EQ(player_->elapsedTime, 0u);
  ExpectShown(window_, 0);
  EXPECT_EQ(second->elapsedTime, 600u);
}

// Each animation played to its end tells its own window so once. The first player, played again
// after the second one ended, arms its timer; that tick serves the second player, which has ended
// already: it kills the timer and tells nobody anything.
TEST_F(PlaybackTest, EachWindowIsToldOfTheEndOnce) {
  const std::vector<int> delays = {30, 40};
  OpenAnimation(player_, window_, delays);
  PlayNow(player_);
  ASSERT_TRUE(RunToEnd().done) << "the first player, current while it is the only one";
  HWND secondWindow = NewWindow();
  CPlayer* second = NewPlayer();
  OpenAnimation(second, secondWindow, delays);
  PlayNow(second);
  ASSERT_TRUE(RunToEnd().done) << "the second player";
  ASSERT_EQ(second->currentFrame, second->frameCount);

  PlayNow(player_);
  const LoopRun run = RunFor(500);
  EXPECT_EQ(run.TicksOn(window_), 1) << "the first player's tick kills its timer";
  EXPECT_EQ(run.TicksOn(secondWindow), 0);
  for (HWND window : {window_, secondWindow}) {
    int ends = 0;
    for (const Notice& n : notices) ends += n.window == window && n.message == WM_PLAYER_END ? 1 : 0;
    EXPECT_EQ(ends, 1) << (window == window_ ? "the first window" : "the second window");
  }
  EXPECT_EQ(notices.size(), 4u) << "a progress message and the end for each";
  EXPECT_EQ(second->currentFrame, second->frameCount);
  EXPECT_EQ(second->elapsedTime, 70u);
}

struct CallForm {
  const char* label;
  bool window;
  UINT message;
  bool playerAddress;  // the identifier is the first player's address; 0 otherwise
  DWORD time;
  bool registers;
};

class RegistrationForm : public PlaybackTest, public ::testing::WithParamInterface<CallForm> {};

TEST_P(RegistrationForm, OnlyTheExactFormNamesTheCurrentPlayer) {
  const CallForm& c = GetParam();
  EXPECT_EQ(currentPlayer, player_);
  CPlayer* second = NewPlayer();
  ASSERT_EQ(currentPlayer, second);
  PlayerTimerProc(c.window ? window_ : nullptr, c.message, c.playerAddress ? reinterpret_cast<UINT_PTR>(player_) : 0,
                  c.time);
  EXPECT_EQ(currentPlayer, c.registers ? player_ : second);
}

INSTANTIATE_TEST_SUITE_P(Forms, RegistrationForm,
                         ::testing::Values(CallForm{"Registration", false, 0, true, 0, true},
                                           CallForm{"WithAWindow", true, 0, true, 0, false},
                                           CallForm{"WithTheTimerMessage", false, WM_TIMER, true, 0, false},
                                           CallForm{"WithATime", false, 0, true, 5, false},
                                           CallForm{"WithIdentifierZero", false, 0, false, 0, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PlaybackTest, DestroyingTheCurrentPlayerClearsCurrentPlayerOnly) {
  CPlayer* second = NewPlayer();
  CPlayer* third = NewPlayer();
  ASSERT_EQ(currentPlayer, third);
  ReleasePlayer(second);
  EXPECT_EQ(currentPlayer, third) << "an older player goes without touching currentPlayer";
  ReleasePlayer(third);
  EXPECT_EQ(currentPlayer, nullptr) << "a destroyed player is no longer reachable";
}

// ---- Ticks with nothing to play ----

struct Closing {
  const char* label;
  int action;  // kCloseFile, kFailedOpen or kNeverOpened
};
constexpr int kCloseFile = 0;
constexpr int kFailedOpen = 1;
constexpr int kNeverOpened = 2;

class TickWithoutStore : public PlaybackTest, public ::testing::WithParamInterface<Closing> {};

TEST_P(TickWithoutStore, KillsTheTimerAndDoesNothingElse) {
  const int action = GetParam().action;
  CPlayer* player = player_;
  if (action == kNeverOpened) {
    player = NewPlayer();
    player->SetPlayerWindowHandle(window_);
    ASSERT_NE(SetTimer(window_, 1, 10, PlayerTimerProc), 0u) << "a timer left over from an earlier file";
  } else {
    OpenAnimation(player, window_, kExampleDelays);
    PlayNow(player);
    ASSERT_TRUE(RunUntilNotices(1).done);
    ASSERT_EQ(player->currentFrame, 1);
    if (action == kCloseFile) {
      EXPECT_EQ(player->CloseFile(), S_OK);
    } else {
      const std::string junk = (dir_ / "junk.bin").string();
      ASSERT_TRUE(pv::test::WriteFileBytes(junk, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}));
      EXPECT_EQ(Open(player, junk), E_FAIL);
    }
    ASSERT_EQ(player->imageStore, nullptr);
  }
  const size_t noticesBefore = notices.size();
  FillWindow(window_);
  const unsigned bitBltsBefore = BitBlts();
  const int currentFrameBefore = player->currentFrame;
  const uint32_t elapsedBefore = player->elapsedTime;

  const LoopRun run = RunFor(2000);
  EXPECT_EQ(run.TicksOn(window_), 1) << "one tick, which kills the timer";
  EXPECT_EQ(notices.size(), noticesBefore);
  ExpectBitBlts(bitBltsBefore, 0, "nothing drawn");
  ExpectShown(window_, kNoFrame);
  EXPECT_EQ(player->currentFrame, currentFrameBefore);
  EXPECT_EQ(player->elapsedTime, elapsedBefore);
}

INSTANTIATE_TEST_SUITE_P(Sessions, TickWithoutStore,
                         ::testing::Values(Closing{"AfterCloseFile", kCloseFile},
                                           Closing{"AfterFailedOpen", kFailedOpen},
                                           Closing{"NeverOpened", kNeverOpened}),
                         [](const auto& info) { return std::string(info.param.label); });

// The older player's tick finds no current player once that one was destroyed; the destroyed one's
// own timer went with it.
TEST_F(PlaybackTest, TickAfterTheCurrentPlayerWasDestroyedDoesNothing) {
  HWND secondWindow = NewWindow();
  OpenAnimation(player_, window_, kExampleDelays);
  CPlayer* second = NewPlayer();
  OpenAnimation(second, secondWindow, kExampleDelays);
  PlayNow(player_);
  PlayNow(second);
  ReleasePlayer(second);
  ASSERT_EQ(currentPlayer, nullptr);

  FillWindow(window_);
  const unsigned bitBltsBefore = BitBlts();
  const LoopRun run = RunFor(2000);
  EXPECT_EQ(run.TicksOn(window_), 1) << "the older player's tick kills its timer";
  EXPECT_EQ(run.TicksOn(secondWindow), 0) << "the destroyed player's timer is gone";
  EXPECT_TRUE(notices.empty());
  ExpectBitBlts(bitBltsBefore, 0, "nothing drawn");
  ExpectShown(window_, kNoFrame);
  EXPECT_EQ(player_->currentFrame, 0);
  EXPECT_EQ(player_->elapsedTime, 0u);
}

// A frame index past the frames (the count changed under a running timer) has no delay to add and
// would never meet the end: the tick ends the animation, and the next Play starts again at frame 0.
TEST_F(PlaybackTest, TickBeyondTheFramesEndsTheAnimation) {
  OpenAnimation(player_, window_, kExampleDelays);
  PlayNow(player_);
  ASSERT_TRUE(RunUntilNotices(2).done);
  ASSERT_EQ(player_->currentFrame, 2);
  player_->frameCount = 1;  // as if the table now held one frame: frame 2 lies past it

  FillWindow(window_);
  const unsigned bitBltsBefore = BitBlts();
  const LoopRun run = RunToEnd();
  ASSERT_TRUE(run.done);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(MessageName(notices[2].message), MessageName(WM_PLAYER_END));
  EXPECT_EQ(notices[2].wParam, 0u);
  EXPECT_EQ(notices[2].lParam, 0);
  ExpectBitBlts(bitBltsBefore, 0, "no frame drawn");
  EXPECT_EQ(notices[2].shownFrame, kNoFrame) << "no frame drawn";
  EXPECT_EQ(player_->elapsedTime, 300u) << "no delay read for a frame that is not there";
  EXPECT_EQ(RunFor(2000).TicksOn(window_), 0) << "the timer is gone";

  PlayNow(player_);
  EXPECT_EQ(player_->currentFrame, 0);
  EXPECT_EQ(player_->elapsedTime, 0u);
  ExpectShown(window_, 0);
}

// ---- Play, Pause and Stop outside an animation ----

TEST_F(PlaybackTest, PlayOnAStillPictureOnlyDraws) {
  OpenStill(player_, window_);
  ASSERT_EQ(player_->frameCount, 1);
  FillWindow(window_);
  const unsigned bitBltsBefore = BitBlts();
  PlayNow(player_);
  ExpectBitBlts(bitBltsBefore, 1, "Play draws the picture");
  ExpectShown(window_, 0);
  const LoopRun run = RunFor(1000);
  EXPECT_TRUE(run.ticks.empty()) << "no timer";
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(player_->currentFrame, 0);
}

TEST_F(PlaybackTest, PlayFailsWithoutAnErrorPlaceOrAFile) {
  // No file: E_FAIL, with the error value 0.
  ULONG error = kErrorUntouched;
  EXPECT_EQ(player_->Play(0, &error), E_FAIL);
  EXPECT_EQ(error, 0u);

  // No error place: E_FAIL, nothing drawn, no timer.
  OpenAnimation(player_, window_, kExampleDelays);
  FillWindow(window_);
  const unsigned bitBltsBefore = BitBlts();
  EXPECT_EQ(player_->Play(0, nullptr), E_FAIL);
  ExpectBitBlts(bitBltsBefore, 0, "nothing drawn");
  ExpectShown(window_, kNoFrame);
  EXPECT_TRUE(RunFor(1000).ticks.empty());
  EXPECT_TRUE(notices.empty());
}

TEST_F(PlaybackTest, PauseAndStopAlwaysSucceed) {
  // No file, no window, no timer.
  EXPECT_EQ(player_->Pause(), S_OK);
  EXPECT_EQ(player_->Stop(), S_OK);
  player_->SetPlayerWindowHandle(window_);
  EXPECT_EQ(player_->Pause(), S_OK);
  EXPECT_EQ(player_->Stop(), S_OK);
  EXPECT_EQ(player_->currentFrame, 0);
  EXPECT_EQ(player_->elapsedTime, 0u);
}

}  // namespace
