// Windows, their device contexts, the message queue and the window timers, mostly on the virtual
// clock so that every due time can be checked exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"

namespace {

constexpr char kClassName[] = "PictavoUserTest";
constexpr UINT kEcho = WM_USER + 7;  // the recording procedure answers it with wParam + lParam

// Both recorders use this record. For a timer procedure, wParam holds the timer's id and lParam
// the time it was passed.
struct Event {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD tickCount;  // GetTickCount when the procedure ran
};

// The recorders are plain callbacks with no pointer to the test, so they report through these
// globals. There is no lock: a test with a second thread has to keep the two from recording at the
// same time.
std::vector<Event> windowEvents;  // what RecordingProc saw, in order
bool failCreate = false;          // RecordingProc refuses WM_CREATE
LPVOID createParams = nullptr;    // lpCreateParams of the last WM_CREATE

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Recording comes before the switch, so a creation that is about to be refused shows up as well.
  windowEvents.push_back({hwnd, message, wParam, lParam, GetTickCount()});
  switch (message) {
    case WM_NCCREATE:
      // Zero here would stop the creation before WM_CREATE is sent.
      return TRUE;
    case WM_CREATE:
      // For WM_CREATE, lParam points to a CREATESTRUCTA that is good for the length of the
      // message, so the pointer inside it is copied out.
      createParams = reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams;
      return failCreate ? -1 : 0;
    case kEcho:
      // The sum proves that the procedure really ran and that its result came back: 1 and 2 give
      // 3, while a failed send gives 0.
      return LRESULT(wParam) + lParam;
    default:
      return 0;
  }
}

std::vector<Event> ticks;  // what RecordingTimerProc saw, in order

void CALLBACK RecordingTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time) {
  // The passed time and the clock are stored separately so that a test can compare the two.
  ticks.push_back({hwnd, message, id, LPARAM(time), GetTickCount()});
}

std::vector<UINT> MessagesOf(const std::vector<Event>& events) {
  std::vector<UINT> out;
  for (const Event& e : events) out.push_back(e.message);
  return out;
}

// Drains the calling thread's queue, so that no test sees what an earlier one left behind.
void DrainQueue() {
  // The loop takes a pending quit as well, which would otherwise end the message loop of the next
  // test at once.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

class User : public ::testing::Test {
 protected:
  // Runs once for each suite that uses the fixture, User and Timers. The name can be registered
  // just once at a time, so the teardown has to free it for the other suite.
  static void SetUpTestSuite() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = kClassName;
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  static void TearDownTestSuite() { UnregisterClassA(kClassName, nullptr); }

  void SetUp() override {
    windowEvents.clear();
    ticks.clear();
    failCreate = false;
  }
  void TearDown() override {
    // Windows go first, since destroying one also drops its messages and kills its timers. Timers
    // without a window are not covered here; a test that arms one has to kill it.
    for (HWND w : windows) DestroyWindow(w);  // stale ones fail harmlessly
    DrainQueue();
    PvSetVirtualClock(FALSE);
  }

  HWND MakeWindow(int width = 32, int height = 16, LPVOID param = nullptr) {
    // The size given is that of the client area. A refused window is returned as null and not kept
    // for the teardown.
    HWND w = CreateWindowExA(0, kClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr, nullptr,
                             param);
    if (w) windows.push_back(w);
    return w;
  }

  // Windows a test has destroyed itself stay in the list; the teardown's second DestroyWindow on
  // them just fails.
  std::vector<HWND> windows;
};

// ---------------------------------------------------------------------------------------------------
// Windows

TEST_F(User, ClassRegistrationAndItsErrors) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = kClassName;
  SetLastError(0);
  EXPECT_EQ(RegisterClassA(&wc), 0) << "registered twice";
  EXPECT_EQ(GetLastError(), 1410u);  // ERROR_CLASS_ALREADY_EXISTS

  WNDCLASSA noProcedure = wc;
  noProcedure.lpfnWndProc = nullptr;
  // A new name makes sure that the refusal comes from the missing procedure and not from a
  // duplicate class.
  noProcedure.lpszClassName = "PictavoUserTestNoProc";
  EXPECT_EQ(RegisterClassA(&noProcedure), 0);
  EXPECT_EQ(RegisterClassA(nullptr), 0);

  SetLastError(0);
  EXPECT_EQ(CreateWindowExA(0, "PictavoNoSuchClass", "", 0, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), 1407u);  // ERROR_CANNOT_FIND_WND_CLASS
}

TEST_F(User, CreateAndDestroySendTheirMessagesInOrder) {
  // The value does not matter; its address is what has to arrive unchanged in lpCreateParams.
  int param = 0;
  HWND w = MakeWindow(32, 16, &param);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsWindow(w));
  ASSERT_EQ(MessagesOf(windowEvents), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  EXPECT_EQ(createParams, &param);
  EXPECT_EQ(windowEvents[1].hwnd, w);
  // ShowWindow answers whether the window was visible before: FALSE on the first show and TRUE on
  // the second. && evaluates from left to right, so the calls run in this order.
  EXPECT_TRUE(!IsWindowVisible(w) && !ShowWindow(w, SW_SHOWNOACTIVATE) && IsWindowVisible(w) && ShowWindow(w, SW_SHOW));
  // Hiding answers TRUE once and then FALSE. The unknown command 99 also answers FALSE for the
  // hidden window.
  EXPECT_TRUE(ShowWindow(w, SW_HIDE) && !IsWindowVisible(w) && !ShowWindow(w, SW_HIDE) && !ShowWindow(w, 99));

  windowEvents.clear();
  ASSERT_TRUE(DestroyWindow(w));
  EXPECT_EQ(MessagesOf(windowEvents), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(w));

  // A procedure that refuses WM_CREATE gets no window, and the half-made one is taken apart again.
  windowEvents.clear();
  // The refusal stays on until the next test's SetUp clears it, so no window can be made in the
  // rest of this test.
  failCreate = true;
  EXPECT_EQ(MakeWindow(), nullptr);
  EXPECT_EQ(MessagesOf(windowEvents), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(User, ClientRectIsTheRequestedSize) {
  const struct {
    const char* label;
    int width, height;
    LONG right, bottom;
  } cases[] = {
      {"as asked", 64, 32, 64, 32},
      {"default size", CW_USEDEFAULT, CW_USEDEFAULT, 640, 480},
      {"empty raised to one pixel", 0, -5, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HWND w = MakeWindow(c.width, c.height);
    ASSERT_NE(w, nullptr);
    // Starting from -1 shows that left and top are written as 0 and not just left alone.
    RECT r{-1, -1, -1, -1};
    ASSERT_TRUE(GetClientRect(w, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, c.right);
    EXPECT_EQ(r.bottom, c.bottom);
  }
}

std::string Hex(COLORREF c) {
  char text[16];
  // A COLORREF holds blue in the high byte, so the text reads blue, green, red: RGB(200, 10, 20)
  // prints as 140AC8.
  std::snprintf(text, sizeof text, "%06X", unsigned(c));
  return text;
}

// Every pixel of the DC against the colour expected inside `filled` and outside it.
void ExpectPixels(HDC dc, int width, int height, const RECT& filled, COLORREF inside, COLORREF outside) {
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Right and bottom are exclusive, as in FillRect: the box {2, 1, 5, 3} covers x from 2 to 4
      // and y from 1 to 2, six pixels.
      const bool in = x >= filled.left && x < filled.right && y >= filled.top && y < filled.bottom;
      const COLORREF want = in ? inside : outside;
      const COLORREF got = GetPixel(dc, x, y);
      // The count goes up for each wrong pixel, but just the first eight are listed, so that a
      // wholly wrong surface does not flood the log.
      if (got != want && ++wrong <= 8) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << Hex(got) << ", expected " << Hex(want);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels differ";
}

TEST_F(User, WindowDcDrawsIntoTheClientSurface) {
  HWND w = MakeWindow(8, 4);
  HWND other = MakeWindow(8, 4);
  ASSERT_TRUE(w && other);
  HDC dc = GetDC(w);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), DWORD(OBJ_DC));
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32) << "a client surface keeps its fourth byte, unlike the screen";
  HBRUSH red = CreateSolidBrush(RGB(200, 10, 20));
  const RECT box{2, 1, 5, 3};
  ASSERT_NE(FillRect(dc, &box, red), 0);
  DeleteObject(red);
  ExpectPixels(dc, 8, 4, box, RGB(200, 10, 20), RGB(0, 0, 0));

  // A second DC of the window sees the same client area; the other window's stays black.
  HDC again = GetDC(w);
  HDC otherDc = GetDC(other);
  ASSERT_TRUE(again && otherDc);
  // The handles differ although both draw on one surface, so each has to be released on its own.
  EXPECT_NE(again, dc);
  ExpectPixels(again, 8, 4, box, RGB(200, 10, 20), RGB(0, 0, 0));
  // An empty rectangle contains no pixel, so the inside colour is unused and the whole surface
  // must be black.
  ExpectPixels(otherDc, 8, 4, RECT{}, 0, RGB(0, 0, 0));

  // A DC goes back only to the window it came from, and only once.
  EXPECT_EQ(ReleaseDC(other, dc), 0);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
  EXPECT_EQ(ReleaseDC(w, dc), 1);
  EXPECT_EQ(ReleaseDC(w, dc), 0);
  EXPECT_EQ(ReleaseDC(w, again), 1);
  EXPECT_EQ(ReleaseDC(other, otherDc), 1);
  EXPECT_EQ(PvLiveObjects(OBJ_DC), 0u);
}

TEST_F(User, MoveWindowResizesTheClientInPlaceAndSendsWmSize) {
  HWND w = MakeWindow(8, 4);
  ASSERT_NE(w, nullptr);
  HDC dc = GetDC(w);  // taken before the move: it must draw on the resized surface
  ASSERT_NE(dc, nullptr);
  // Drops the creation messages, so that the single event expected below is the one sent by the
  // move.
  windowEvents.clear();
  ASSERT_TRUE(MoveWindow(w, 5, 5, 20, 10, TRUE));
  RECT r{};
  ASSERT_TRUE(GetClientRect(w, &r));
  EXPECT_EQ(r.right, 20);
  EXPECT_EQ(r.bottom, 10);
  ASSERT_EQ(windowEvents.size(), 1u);
  EXPECT_EQ(windowEvents[0].message, UINT(WM_SIZE));
  // Width is in the low word and height in the high word: 20 and 10 make 0x000A0014.
  EXPECT_EQ(windowEvents[0].lParam, MAKELPARAM(20, 10));

  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  // The block lies wholly outside the former 8 by 4 area, so it can show up only if the old DC now
  // reaches the resized surface.
  const RECT block{12, 6, 20, 10};
  ASSERT_TRUE(FillRect(dc, &block, brush));
  ExpectPixels(dc, 20, 10, block, RGB(0x12, 0x34, 0x56), RGB(0, 0, 0));
  DeleteObject(brush);

  // Zero and negative sizes are raised as they are at creation, so 0 by -3 becomes 1 by 1.
  ASSERT_TRUE(MoveWindow(w, 0, 0, 0, -3, FALSE));
  ASSERT_TRUE(GetClientRect(w, &r));
  EXPECT_EQ(r.right * r.bottom, 1) << "raised to one pixel";
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  ReleaseDC(w, dc);

  // A size over the bitmap ceiling leaves the window as it was.
  PvSetBitmapCeiling(1024, 0);
  // 100 by 100 is 10000 pixels, far over the ceiling of 1024. The ceiling is set back right after
  // the call so that it affects no other bitmap or window.
  EXPECT_FALSE(MoveWindow(w, 0, 0, 100, 100, TRUE));
  PvSetBitmapCeiling(0, 0);
  ASSERT_TRUE(GetClientRect(w, &r));
  EXPECT_EQ(r.right * r.bottom, 1);

  EXPECT_FALSE(MoveWindow(GetDesktopWindow(), 0, 0, 10, 10, TRUE)) << "the desktop keeps the screen's size";
  DestroyWindow(w);
  EXPECT_FALSE(MoveWindow(w, 0, 0, 10, 10, TRUE)) << "a stale handle";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(User, DestroyWindowInvalidatesItsOutstandingDcs) {
  HWND w = MakeWindow(4, 4);
  ASSERT_NE(w, nullptr);
  HDC a = GetDC(w);
  HDC b = GetDC(w);
  ASSERT_TRUE(a && b);
  // One DC is given back and one kept, so the destruction meets exactly one that is still out and
  // has to end it itself.
  ASSERT_EQ(ReleaseDC(w, b), 1);
  ASSERT_TRUE(DestroyWindow(w));
  EXPECT_EQ(PvLiveObjects(OBJ_DC), 0u);
  // Type 0 means that the handle no longer names any object, so the drawing and release calls
  // below have to fail as well.
  EXPECT_EQ(GetObjectType(a), 0u);
  const RECT all{0, 0, 4, 4};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  EXPECT_EQ(FillRect(a, &all, white), 0) << "its surface is gone";
  DeleteObject(white);
  EXPECT_EQ(GetPixel(a, 0, 0), COLORREF(CLR_INVALID));
  EXPECT_EQ(ReleaseDC(w, a), 0);
}

TEST_F(User, StaleAndWrongHandlesFail) {
  HWND stale = MakeWindow();
  ASSERT_NE(stale, nullptr);
  ASSERT_TRUE(DestroyWindow(stale));
  HBITMAP bitmap = CreateBitmap(1, 1, 1, 32, nullptr);
  ASSERT_NE(bitmap, nullptr);
  const struct {
    // The bitmap is a live handle of the wrong kind, which has to be told apart from a window just
    // as a dead handle is.
    const char* label;
    HWND hwnd;
  } handles[] = {{"destroyed window", stale}, {"bitmap", reinterpret_cast<HWND>(bitmap)}};
  const struct {
    const char* label;
    std::function<bool(HWND)> fails;  // true when the call failed with ERROR_INVALID_WINDOW_HANDLE
  } calls[] = {
      {"DestroyWindow", [](HWND h) { return !DestroyWindow(h); }},
      {"GetClientRect", [](HWND h) { RECT r; return !GetClientRect(h, &r); }},
      {"GetDC", [](HWND h) { return GetDC(h) == nullptr; }},
      {"PostMessageA", [](HWND h) { return !PostMessageA(h, WM_USER, 0, 0); }},
      {"SendMessageA", [](HWND h) { return SendMessageA(h, kEcho, 1, 2) == 0; }},
      {"SetTimer", [](HWND h) { return SetTimer(h, 1, 10, nullptr) == 0; }},
      {"KillTimer", [](HWND h) { return !KillTimer(h, 1); }},
      {"GetMessageA filter", [](HWND h) { MSG m; return GetMessageA(&m, h, 0, 0) == -1; }},
      {"PeekMessageA filter", [](HWND h) { MSG m; return !PeekMessageA(&m, h, 0, 0, PM_REMOVE); }},
      {"IsWindowUnicode", [](HWND h) { return !IsWindowUnicode(h); }},
  };
  // Two handles times ten calls make twenty pairs. The last error is cleared before each one, so
  // that the code found afterwards belongs to that call.
  for (const auto& h : handles) {
    for (const auto& c : calls) {
      SCOPED_TRACE(std::string(c.label) + " on a " + h.label);
      SetLastError(0);
      EXPECT_TRUE(c.fails(h.hwnd));
      EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    }
  }
  EXPECT_FALSE(IsWindow(stale));
  EXPECT_EQ(GetObjectType(bitmap), DWORD(OBJ_BITMAP)) << "the bitmap is unharmed";
  DeleteObject(bitmap);
  // The four are the two creation and two destruction messages. Sending kEcho to the stale handle
  // would have added a fifth.
  EXPECT_EQ(windowEvents.size(), 4u) << "the stale window's procedure is never called again";
}

TEST_F(User, DesktopIsAUnicodeWindowOnTheScreen) {
  HWND desktop = GetDesktopWindow();
  HWND w = MakeWindow();
  ASSERT_TRUE(desktop && w);
  EXPECT_EQ(IsWindowUnicode(desktop), TRUE);
  EXPECT_EQ(IsWindowUnicode(w), FALSE);
  HDC dc = GetDC(desktop);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1920);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 1080);
  // The desktop's DC follows the same rule as any window's: a null window does not stand for the
  // desktop.
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0) << "a desktop DC goes back to the desktop";
  EXPECT_EQ(ReleaseDC(desktop, dc), 1);
  EXPECT_EQ(SendMessageA(desktop, WM_NULL, 0, 0), 0);
}

TEST_F(User, AnotherThreadMayPostButNotSendOrDestroy) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  // The starting values are the opposite of what is expected, so a call that did not run cannot
  // pass for one that did.
  BOOL posted = FALSE, destroyed = TRUE;
  LRESULT sent = -1;
  DWORD sendError = 0, destroyError = 0;
  std::thread([&] {
    posted = PostMessageA(w, WM_USER + 1, 5, 6);
    sent = SendMessageA(w, kEcho, 1, 2);
    // The last error is kept per thread, so it has to be read inside this one, right after the
    // call it belongs to.
    sendError = GetLastError();
    destroyed = DestroyWindow(w);
    destroyError = GetLastError();
  }).join();
  EXPECT_TRUE(posted);
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(sendError, DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(destroyError, DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(w));
  // The same message and arguments failed from the other thread, so the sum 3 shows that the
  // thread made the difference.
  EXPECT_EQ(SendMessageA(w, kEcho, 1, 2), 3) << "its own thread sends directly";

  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "the post reached the owner's queue";
  EXPECT_EQ(msg.hwnd, w);
  EXPECT_EQ(msg.message, UINT(WM_USER + 1));
}

// ---------------------------------------------------------------------------------------------------
// Messages

TEST_F(User, PostedMessagesComeInOrderAndDispatchToTheirWindow) {
  HWND a = MakeWindow();
  HWND b = MakeWindow();
  ASSERT_TRUE(a && b);
  // The creation messages of both windows go, leaving just the dispatched ones to be counted at
  // the end.
  windowEvents.clear();
  ASSERT_TRUE(PostMessageA(a, WM_USER + 1, 11, 12));
  ASSERT_TRUE(PostMessageA(nullptr, WM_APP, 21, 22));  // a message of the thread, not of a window
  ASSERT_TRUE(PostMessageA(b, kEcho, 31, 32));
  ASSERT_TRUE(PostMessageA(a, WM_USER + 3, 41, 42));
  const struct {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT dispatched;
  } expected[] = {
      {a, WM_USER + 1, 11, 12, 0}, {nullptr, WM_APP, 21, 22, 0}, {b, kEcho, 31, 32, 63}, {a, WM_USER + 3, 41, 42, 0}};
  // Only the kEcho entry has a result other than 0, 31 + 32 = 63, which shows that
  // DispatchMessageA hands back what the procedure returned.
  for (const auto& e : expected) {
    SCOPED_TRACE("message " + std::to_string(e.message));
    MSG msg{};
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.hwnd, e.hwnd);
    EXPECT_EQ(msg.message, e.message);
    EXPECT_EQ(msg.wParam, e.wParam);
    EXPECT_EQ(msg.lParam, e.lParam);
    // None of these is a keyboard message, so there is nothing to translate.
    EXPECT_EQ(TranslateMessage(&msg), FALSE);
    EXPECT_EQ(DispatchMessageA(&msg), e.dispatched);
  }
  // The thread's own message reached no procedure.
  ASSERT_EQ(windowEvents.size(), 3u);
  EXPECT_EQ(windowEvents[0].hwnd, a);
  EXPECT_EQ(windowEvents[1].hwnd, b);
  EXPECT_EQ(windowEvents[1].message, kEcho);
  EXPECT_EQ(windowEvents[2].message, UINT(WM_USER + 3));
}

TEST_F(User, PeekMessageRemovesOrLeavesAndFilters) {
  HWND a = MakeWindow();
  HWND b = MakeWindow();
  ASSERT_TRUE(a && b);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "empty";
  ASSERT_TRUE(PostMessageA(a, WM_USER + 1, 1, 0));
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 2, 0));
  ASSERT_TRUE(PostMessageA(b, WM_APP + 3, 3, 0));

  // The steps build on each other: each finds what the earlier ones left in the queue, so their
  // order matters. The wParam values 1, 2 and 3 tell the messages apart, a range of 0 to 0 takes
  // any message, and a window of -1 selects those posted to the thread itself.
  const struct {
    const char* label;
    HWND filter;
    UINT first, last;
    UINT remove;
    WPARAM expected;  // wParam of the message found, 0 for none
  } steps[] = {
      {"peek leaves it", nullptr, 0, 0, PM_NOREMOVE, 1},
      {"so it is there again", nullptr, 0, 0, PM_NOREMOVE, 1},
      {"window b only", b, 0, 0, PM_NOREMOVE, 3},
      {"the thread's own only", HWND(intptr_t(-1)), 0, 0, PM_NOREMOVE, 2},
      {"range of WM_APP", nullptr, WM_APP, WM_APP + 10, PM_REMOVE, 3},
      {"nothing left in that range", nullptr, WM_APP, WM_APP + 10, PM_REMOVE, 0},
      {"remove takes the first", nullptr, 0, 0, PM_REMOVE, 1},
      {"then the next", nullptr, 0, 0, PM_REMOVE, 2},
      {"empty again", nullptr, 0, 0, PM_REMOVE, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.label);
    // Cleared so that a message from the step before cannot pass for the one expected now.
    msg = MSG{};
    const BOOL found = PeekMessageA(&msg, s.filter, s.first, s.last, s.remove);
    EXPECT_EQ(found, s.expected ? TRUE : FALSE);
    if (found) {
      EXPECT_EQ(msg.wParam, s.expected);
    }
  }
}

TEST_F(User, QuitComesAfterPostedMessagesAndEndsGetMessage) {
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 1, 0));
  // Posted between two messages on purpose: a quit that simply queued in turn would come out
  // second.
  PostQuitMessage(7);
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 2, 0));
  MSG msg;
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.wParam, 2u) << "every posted message comes before the quit";
  // Peeking without removal leaves the quit in place for the GetMessageA below, which takes it.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE)) << "the quit ignores the range";
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  // FALSE is the answer that ends a message loop, and the exit code 7 arrives in wParam.
  EXPECT_EQ(GetMessageA(&msg, nullptr, WM_USER, WM_USER), FALSE);
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "a quit is taken once";
}

TEST_F(User, GetMessageRefusesAFilterWindowOfAnotherThread) {
  // The first promise hands the window over; the second tells its thread that the checks are done.
  std::promise<HWND> made;
  std::promise<void> checked;
  std::future<HWND> madeFuture = made.get_future();
  std::future<void> checkedFuture = checked.get_future();
  std::thread owner([&] {
    // Made directly and not through MakeWindow, since the teardown runs on the main thread, which
    // may not destroy this window.
    const HWND w = CreateWindowExA(0, kClassName, "", 0, 0, 0, 4, 4, nullptr, nullptr, nullptr, nullptr);
    made.set_value(w);
    // The window must stay alive during the checks. If it were destroyed, the same error would
    // come from a stale handle instead of from the wrong thread.
    checkedFuture.wait();
    DestroyWindow(w);
  });
  const HWND foreign = madeFuture.get();
  MSG msg;
  SetLastError(0);
  // -1 is an error, different from both a message and the 0 of a quit. A loop that tests just for
  // non-zero would take it for a message.
  EXPECT_EQ(GetMessageA(&msg, foreign, 0, 0), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PeekMessageA(&msg, foreign, 0, 0, PM_REMOVE));
  EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
  checked.set_value();
  owner.join();
  // Checked only after the join, because leaving the test early with a joinable thread would end
  // the whole program.
  EXPECT_NE(foreign, nullptr);
  EXPECT_FALSE(IsWindow(foreign)) << "its own thread destroyed it";
}

TEST_F(User, PostFromAnotherThreadWakesABlockedGetMessage) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  // On the virtual clock a wait normally jumps to the next timer. With none armed there is nothing
  // to jump to, so the call has to block until the post comes.
  for (const bool virtualClock : {false, true}) {
    SCOPED_TRACE(virtualClock ? "virtual clock, no timer" : "real clock");
    PvSetVirtualClock(virtualClock);
    std::thread poster([w] {
      // The pause makes it likely that the main thread is already waiting, but the result is the
      // same if the post comes first.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the main thread block first
      PostMessageA(w, WM_USER + 9, 99, 0);
    });
    MSG msg{};
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    poster.join();
    EXPECT_EQ(msg.hwnd, w);
    EXPECT_EQ(msg.message, UINT(WM_USER + 9));
    EXPECT_EQ(msg.wParam, 99u);
  }
}

TEST_F(User, DestroyWindowDropsItsMessagesAndKillsItsTimers) {
  HWND doomed = MakeWindow();
  HWND kept = MakeWindow();
  ASSERT_TRUE(doomed && kept);
  PvSetVirtualClock(TRUE);
  ASSERT_TRUE(PostMessageA(doomed, WM_USER + 1, 0, 0));
  // The message to keep sits between two of the doomed window, so the removal has to pick by
  // window and not just cut off one end.
  ASSERT_TRUE(PostMessageA(kept, WM_USER + 2, 0, 0));
  ASSERT_TRUE(PostMessageA(doomed, WM_USER + 3, 0, 0));
  ASSERT_NE(SetTimer(doomed, 1, 10, nullptr), 0u);
  ASSERT_TRUE(DestroyWindow(doomed));
  // This takes the clock far past the 10 ms period, so a timer that survived its window would show
  // up in the second peek.
  PvAdvanceVirtualClock(1000);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, kept);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "nothing of the destroyed window is left";
}

TEST_F(User, AFullQueueRefusesFurtherPosts) {
  constexpr int kQuota = 10000;
  // The queue has to be empty at the start, which the previous teardown sees to; leftovers would
  // make one of these posts fail.
  for (int i = 0; i < kQuota; ++i) ASSERT_TRUE(PostMessageA(nullptr, WM_USER, WPARAM(i), 0)) << i;
  SetLastError(0);
  EXPECT_FALSE(PostMessageA(nullptr, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), 1816u);  // ERROR_NOT_ENOUGH_QUOTA
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u) << "the queue kept its oldest messages";
  EXPECT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0)) << "room again";
}

// ---------------------------------------------------------------------------------------------------
// Timers on the virtual clock

class Timers : public User {
 protected:
  void SetUp() override {
    // The base part clears the records first; the start is then read after the switch, so that all
    // differences are virtual time.
    User::SetUp();
    PvSetVirtualClock(TRUE);
    start = GetTickCount();
  }

  // Runs the message loop over every tick due up to `start + until` (the loop ends 1 ms later):
  // dispatches everything and returns the messages it got, the deadline's own tick left out.
  std::vector<MSG> RunUntil(DWORD until) {
    // The deadline is given relative to the start and turned into a delay from now. With 31 ms
    // gone, RunUntil(100) arms 101 - 31 = 70. A time already past would wrap round to a huge
    // delay, so until must not lie before the present, and delays under 10 would be raised to 10.
    const UINT_PTR deadline = SetTimer(nullptr, 0, until + 1 - (GetTickCount() - start), EndLoop);
    EXPECT_NE(deadline, 0u);
    std::vector<MSG> got;
    MSG msg;
    // The loop stops at the quit, which answers 0, and also at an error, which answers -1.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      // All three parts are needed, since a timer on a window may happen to have the same number
      // as the deadline.
      if (!(msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == deadline)) got.push_back(msg);
      // The deadline's tick is dispatched too, because it is EndLoop that ends the loop.
      DispatchMessageA(&msg);
    }
    return got;
  }

  static void CALLBACK EndLoop(HWND, UINT, UINT_PTR id, DWORD) {
    // Timers repeat, so the deadline has to be killed or it would end a later loop too early.
    KillTimer(nullptr, id);
    PostQuitMessage(0);
  }

  // Times of the ticks, relative to the start.
  std::vector<DWORD> TickTimes() const {
    std::vector<DWORD> out;
    // Unsigned subtraction gives the right distance even if the tick count wraps round in between.
    for (const Event& e : ticks) out.push_back(e.tickCount - start);
    return out;
  }

  // The zero point for TickTimes and RunUntil. A test may move it to the present to measure
  // afresh.
  DWORD start = 0;
};

// The way the player animates: every tick kills timer 1 and arms it again with the next frame's delay.
const DWORD kFrameDelays[] = {100, 200, 300};

void CALLBACK NextFrameProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time) {
  // Recording comes first, because the number of ticks so far picks the next delay: after the
  // first tick the size is 1, which selects 200.
  RecordingTimerProc(hwnd, message, id, time);
  // Without this the timer would go on repeating at its old period after the last frame.
  KillTimer(hwnd, 1);
  if (ticks.size() < std::size(kFrameDelays)) SetTimer(hwnd, 1, kFrameDelays[ticks.size()], NextFrameProc);
}

TEST_F(Timers, ReArmedOneShotsFireAtTheSumsOfTheirDelays) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(SetTimer(w, 1, kFrameDelays[0], NextFrameProc), 0u);
  const std::vector<MSG> got = RunUntil(2000);
  // Each delay counts from the tick before it: 100, then 100 + 200 = 300, then 300 + 300 = 600.
  // After the third tick nothing is armed, so nothing more comes up to 2000.
  EXPECT_EQ(TickTimes(), (std::vector<DWORD>{100, 300, 600}));
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("tick " + std::to_string(i));
    EXPECT_EQ(got[i].hwnd, w);
    EXPECT_EQ(got[i].message, UINT(WM_TIMER));
    EXPECT_EQ(got[i].wParam, 1u);
    EXPECT_EQ(got[i].lParam, reinterpret_cast<LPARAM>(&NextFrameProc));
    EXPECT_EQ(got[i].time, ticks[i].tickCount) << "MSG.time and GetTickCount read one clock";
  }
  EXPECT_EQ(GetTickCount() - start, 2001u) << "the clock jumped from tick to tick, then to the deadline";
}

TEST_F(Timers, TimerProcGetsWindowMessageIdAndTime) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  // A timer on a window keeps the number it was given, unlike one without a window.
  ASSERT_EQ(SetTimer(w, 42, 50, RecordingTimerProc), 42u);
  ASSERT_NE(SetTimer(w, 43, 70, nullptr), 0u);  // no TIMERPROC: the window procedure gets WM_TIMER
  windowEvents.clear();
  // The second ticks would come at 100 and 140, so each timer ticks exactly once before 75.
  RunUntil(75);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].hwnd, w);
  EXPECT_EQ(ticks[0].message, UINT(WM_TIMER));
  EXPECT_EQ(ticks[0].wParam, 42u);
  EXPECT_EQ(DWORD(ticks[0].lParam), ticks[0].tickCount) << "time is GetTickCount at dispatch";
  EXPECT_EQ(ticks[0].tickCount - start, 50u);
  ASSERT_EQ(windowEvents.size(), 1u);
  EXPECT_EQ(windowEvents[0].message, UINT(WM_TIMER));
  EXPECT_EQ(windowEvents[0].wParam, 43u);
  EXPECT_EQ(windowEvents[0].lParam, 0);
  EXPECT_EQ(windowEvents[0].tickCount - start, 70u);
}

TEST_F(Timers, ArmingAgainReplacesAndCountsFromNow) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(SetTimer(w, 1, 100, RecordingTimerProc), 0u);
  // The first arming would have ticked at 100, 200 and 300. Armed again at 60, the timer ticks at
  // 160 and 260, and the next one at 360 is past the end.
  PvAdvanceVirtualClock(60);
  ASSERT_NE(SetTimer(w, 1, 100, RecordingTimerProc), 0u);
  RunUntil(300);
  EXPECT_EQ(TickTimes(), (std::vector<DWORD>{160, 260})) << "one timer, due 100 after the second arming";
}

TEST_F(Timers, PeriodsAreRaisedToTheMinimumAndCutToTheMaximum) {
  const struct {
    UINT elapse;
    // Delays under 10 become 10, and those over 0x7FFFFFFF are cut to it; the values between are
    // kept, as 11 shows.
    DWORD firstTick;
  } cases[] = {{0, 10}, {1, 10}, {9, 10}, {10, 10}, {11, 11}, {0x7FFFFFFF, 0x7FFFFFFF}, {0xFFFFFFFF, 0x7FFFFFFF}};
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE("elapse " + std::to_string(c.elapse));
    ticks.clear();
    // Each case measures from its own start, since the clock keeps the time that earlier cases
    // used up.
    start = GetTickCount();
    ASSERT_NE(SetTimer(w, 1, c.elapse, RecordingTimerProc), 0u);
    // For the longest period the deadline of one more millisecond is itself cut to 0x7FFFFFFF, so
    // both fall due together. The tick still comes first because its timer was armed first.
    RunUntil(c.firstTick);
    // Stopped so that it cannot tick within the next case's time.
    ASSERT_TRUE(KillTimer(w, 1));
    EXPECT_EQ(TickTimes(), std::vector<DWORD>{c.firstTick});
  }
}

TEST_F(Timers, TimersDueTogetherFireInArmingOrderAndRepeat) {
  HWND a = MakeWindow();
  HWND b = MakeWindow();
  ASSERT_TRUE(a && b);
  // The order of arming differs from the order of windows and of numbers, so neither of those can
  // explain the result.
  ASSERT_NE(SetTimer(b, 3, 40, RecordingTimerProc), 0u);
  ASSERT_NE(SetTimer(a, 1, 40, RecordingTimerProc), 0u);
  const UINT_PTR windowless = SetTimer(nullptr, 0, 40, RecordingTimerProc);
  ASSERT_NE(windowless, 0u);
  ASSERT_NE(SetTimer(a, 2, 40, RecordingTimerProc), 0u);
  ASSERT_NE(SetTimer(b, 3, 40, RecordingTimerProc), 0u);  // armed again: now the last
  RunUntil(80);
  // This timer belongs to the thread and not to a window, so destroying the windows in the
  // teardown would leave it running.
  ASSERT_TRUE(KillTimer(nullptr, windowless));
  const struct {
    HWND hwnd;
    UINT_PTR id;
    DWORD at;
  } expected[] = {{a, 1, 40}, {nullptr, windowless, 40}, {a, 2, 40}, {b, 3, 40},
                  {a, 1, 80}, {nullptr, windowless, 80}, {a, 2, 80}, {b, 3, 80}};
  // Four timers tick twice, at 40 and 80, and the second round has to keep the order of the first.
  ASSERT_EQ(ticks.size(), std::size(expected));
  for (size_t i = 0; i < ticks.size(); ++i) {
    SCOPED_TRACE("tick " + std::to_string(i));
    EXPECT_EQ(ticks[i].hwnd, expected[i].hwnd);
    EXPECT_EQ(ticks[i].wParam, expected[i].id);
    EXPECT_EQ(ticks[i].tickCount - start, expected[i].at);
  }
}

TEST_F(Timers, WindowlessTimersGetDistinctSystemIdentifiers) {
  std::vector<UINT_PTR> ids;
  for (int i = 0; i < 4; ++i) {
    const UINT_PTR id = SetTimer(nullptr, 1, 30, RecordingTimerProc);  // the 1 is not taken as given
    ASSERT_NE(id, 0u);
    EXPECT_NE(id, 1u);
    for (UINT_PTR earlier : ids) EXPECT_NE(id, earlier);
    ids.push_back(id);
  }
  // Naming a live windowless timer re-arms that one instead of making another.
  PvAdvanceVirtualClock(20);
  // At 20 the first timer is moved from 30 to 50, while the other three stay due at 30.
  EXPECT_EQ(SetTimer(nullptr, ids[0], 30, RecordingTimerProc), ids[0]);
  RunUntil(35);
  // The run ends just after 35, so the re-armed timer is missing and the ticks match ids from
  // index 1 on.
  ASSERT_EQ(ticks.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ticks[i].hwnd, nullptr);
    EXPECT_EQ(ticks[i].wParam, ids[i + 1]);
  }
  for (UINT_PTR id : ids) EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_FALSE(KillTimer(nullptr, ids[0])) << "killed already";
  // Another thread's windowless timers never share an identifier with ours.
  const UINT_PTR mine = SetTimer(nullptr, 0, 30, nullptr);
  UINT_PTR theirs = 0;
  std::thread([&] {
    // The number names a live timer, but one of the main thread, so this has to make a new timer
    // and not re-arm that one.
    theirs = SetTimer(nullptr, mine, 30, nullptr);
    KillTimer(nullptr, theirs);
  }).join();
  EXPECT_NE(theirs, 0u);
  EXPECT_NE(theirs, mine);
  EXPECT_TRUE(KillTimer(nullptr, mine));
}

TEST_F(Timers, KillTimerStopsAndUnknownTimersFail) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(SetTimer(w, 1, 20, RecordingTimerProc), 0u);
  ASSERT_NE(SetTimer(w, 2, 20, RecordingTimerProc), 0u);
  // Both tick at 20 and are next due at 40, so timer 1 is killed with one tick to its name.
  RunUntil(30);
  EXPECT_TRUE(KillTimer(w, 1));
  RunUntil(100);
  ASSERT_EQ(ticks.size(), 6u) << "both at 20, then only timer 2 at 40, 60, 80, 100";
  // The first two entries are the shared tick at 20; the remaining four have to be from timer 2.
  for (size_t i = 2; i < ticks.size(); ++i) EXPECT_EQ(ticks[i].wParam, 2u);
  EXPECT_TRUE(KillTimer(w, 2));

  // A number counts only together with its window: timer 1 of the window says nothing about a
  // windowless timer 1.
  const struct {
    const char* label;
    HWND hwnd;
    UINT_PTR id;
  } unknown[] = {{"killed already", w, 1}, {"never armed", w, 7}, {"no windowless timer 1", nullptr, 1}};
  for (const auto& u : unknown) {
    SCOPED_TRACE(u.label);
    SetLastError(0);
    EXPECT_FALSE(KillTimer(u.hwnd, u.id));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(Timers, PeekingNeitherMovesTheClockNorReArms) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(SetTimer(w, 1, 50, nullptr), 0u);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "not due yet, and peeking waits for nothing";
  EXPECT_EQ(GetTickCount(), start);
  PvAdvanceVirtualClock(50);
  // Looking without removing must not start the next period, or the peek after it would find
  // nothing.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, UINT(WM_TIMER));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "a peek without removing leaves it due";
  EXPECT_EQ(msg.time - start, 50u);
  // Taking the tick at 50 makes the next one due at 100, and the clock still stands at 50.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "taken: due again a period later";
  // Posted messages come before a due timer.
  PvAdvanceVirtualClock(50);
  // The timer has been due since the clock reached 100, before this post was made, yet the post
  // has to come out first.
  ASSERT_TRUE(PostMessageA(w, WM_USER, 0, 0));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_USER));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_TIMER));
}

TEST_F(Timers, APostedTimerMessageCallsNoUnarmedProcedure) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  // Built by hand, as any code could post it: it names a real procedure that no live timer uses,
  // so dispatching must not call it.
  MSG msg{w, WM_TIMER, 5, reinterpret_cast<LPARAM>(&RecordingTimerProc), 0, {0, 0}};
  EXPECT_EQ(DispatchMessageA(&msg), 0);
  // Calling this address would crash, so the value has to be checked against the live timers
  // before any jump.
  msg.lParam = 0x1234;  // not code at all
  EXPECT_EQ(DispatchMessageA(&msg), 0);
  EXPECT_TRUE(ticks.empty());
  // Once a live timer uses the procedure, a WM_TIMER naming it is dispatched to it.
  ASSERT_NE(SetTimer(w, 9, 1000, RecordingTimerProc), 0u);
  msg.lParam = reinterpret_cast<LPARAM>(&RecordingTimerProc);
  // The message carries id 5 while the live timer has id 9 and is not due; what counts is that the
  // procedure is in use.
  DispatchMessageA(&msg);
  EXPECT_EQ(ticks.size(), 1u);
}

TEST_F(Timers, ATimerArmedFromAnotherThreadTicksOnTheWindowsThread) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  std::atomic<bool> armedOnOtherThread{false};
  std::thread armer([&] {
    // The sleep takes real time, but the virtual clock stands still meanwhile, so the tick is due
    // exactly 25 after the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the main thread blocks meanwhile
    armedOnOtherThread = SetTimer(w, 1, 25, RecordingTimerProc) != 0;
  });
  MSG msg;
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE) << "woken by the new timer, then jumped to it";
  armer.join();
  EXPECT_TRUE(armedOnOtherThread);
  EXPECT_EQ(msg.message, UINT(WM_TIMER));
  EXPECT_EQ(msg.hwnd, w);
  DispatchMessageA(&msg);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].tickCount - start, 25u);
}

TEST_F(Timers, MillisecondsToNextTimerFollowTheFirstDueTimer) {
  EXPECT_EQ(PvMillisecondsToNextTimer(), INFINITE) << "no timer";
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(SetTimer(w, 1, 300, nullptr), 0u);
  const UINT_PTR windowless = SetTimer(nullptr, 0, 120, nullptr);
  ASSERT_NE(windowless, 0u);
  EXPECT_EQ(PvMillisecondsToNextTimer(), 120u) << "timers on no window count too";
  // At 200 the timer due at 120 is 80 late, which is reported as 0 and not as a negative or
  // wrapped value. Once it is killed, the other one has 300 - 200 = 100 to go.
  PvAdvanceVirtualClock(200);
  EXPECT_EQ(PvMillisecondsToNextTimer(), 0u) << "overdue";
  ASSERT_TRUE(KillTimer(nullptr, windowless));
  EXPECT_EQ(PvMillisecondsToNextTimer(), 100u);
  // Another thread's timers are not this thread's to wait for.
  DWORD onOtherThread = 0;
  std::thread([&] { onOtherThread = PvMillisecondsToNextTimer(); }).join();
  EXPECT_EQ(onOtherThread, INFINITE);
  ASSERT_TRUE(KillTimer(w, 1));
  EXPECT_EQ(PvMillisecondsToNextTimer(), INFINITE);
}

TEST_F(Timers, TheClockStandsStillAndGoesOnFromWhereItStood) {
  const DWORD t0 = GetTickCount();
  EXPECT_EQ(GetTickCount(), t0);
  PvAdvanceVirtualClock(5000);
  EXPECT_EQ(GetTickCount() - t0, 5000u);
  PvSetVirtualClock(FALSE);
  // At least, not exactly, because the real clock has already begun to run on from there.
  EXPECT_GE(GetTickCount() - t0, 5000u) << "switched off, the clock does not run back";
  PvAdvanceVirtualClock(1u << 30);
  // Had the call moved the clock, the difference would be at least 1 << 30. Half of that leaves
  // ample room for the real time the test takes.
  EXPECT_LT(GetTickCount() - t0, 1u << 29) << "a real clock is not advanced";
}

// ---------------------------------------------------------------------------------------------------
// Timers on the real clock: only that a tick comes, and never early.

TEST_F(User, ARealTimerComesNoEarlierThanItsDueTime) {
  HWND w = MakeWindow();
  ASSERT_NE(w, nullptr);
  // Read before the timer is armed, so the measured time cannot come out shorter than the true
  // wait.
  const DWORD armed = GetTickCount();
  ASSERT_NE(SetTimer(w, 1, 0, nullptr), 0u);  // raised to 10 ms
  MSG msg;
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, UINT(WM_TIMER));
  EXPECT_GE(msg.time - armed, 10u);
  EXPECT_GE(GetTickCount() - armed, 10u);
  // GetMessageTime repeats the time of the last message taken, so no other message may be fetched
  // in between.
  EXPECT_EQ(GetMessageTime(), LONG(msg.time));
  EXPECT_TRUE(KillTimer(w, 1));
}

TEST_F(User, MessageBoxAnswersOkAndNoWindowIsActive) {
  // With no active window the box gets a null owner, and it has to answer by itself, since nobody
  // is there to press the button.
  EXPECT_EQ(MessageBoxA(GetActiveWindow(), "text", "JPEG Error", MB_OK), IDOK);
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

}  // namespace
