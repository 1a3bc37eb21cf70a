// The desktop window: one stock Unicode window; every other handle is not a Unicode window.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"

namespace {

// Fetches the desktop handle from eight threads at once, compares the results, and checks that an
// attempt to destroy the window fails and changes nothing. The second test asks the Unicode
// question of a live ANSI window, then of a null handle, a destroyed window and a bitmap.
TEST(Desktop, OneStockWindowForEveryThread) {
  std::vector<HWND> seen(8);
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start, so each reference stays valid and each
  // thread writes its own element.
  for (HWND& h : seen) threads.emplace_back([&h] { h = GetDesktopWindow(); });
  for (auto& t : threads) t.join();
  const HWND desktop = GetDesktopWindow();
  ASSERT_NE(desktop, nullptr);
  for (HWND h : seen) EXPECT_EQ(h, desktop);
  EXPECT_TRUE(IsWindow(desktop));
  EXPECT_EQ(IsWindowUnicode(desktop), TRUE);

  EXPECT_FALSE(DestroyWindow(desktop));
  EXPECT_EQ(GetDesktopWindow(), desktop);
  EXPECT_EQ(IsWindowUnicode(desktop), TRUE);

  RECT rect{};
  ASSERT_TRUE(GetClientRect(desktop, &rect));
  EXPECT_EQ(rect.right, 1920);
  EXPECT_EQ(rect.bottom, 1080);
}

TEST(Desktop, OtherHandlesAreNotUnicodeWindows) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "PictavoDesktopTest";
  ASSERT_NE(RegisterClassA(&wc), 0);
  const HWND ansi =
      CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(ansi, nullptr);
  EXPECT_EQ(IsWindowUnicode(ansi), FALSE);
  // The handle value is kept after this and serves as the stale handle in the table.
  ASSERT_TRUE(DestroyWindow(ansi));
  const HBITMAP bitmap = CreateBitmap(1, 1, 1, 1, nullptr);
  ASSERT_NE(bitmap, nullptr);

  const struct {
    const char* label;
    HWND handle;
  } cases[] = {
      {"null", nullptr},
      {"a destroyed window", ansi},
      {"a bitmap", reinterpret_cast<HWND>(bitmap)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A live ANSI window also answers FALSE, so the error code is what marks a bad handle.
    // Clearing it first shows that this call set it.
    SetLastError(0);
    EXPECT_EQ(IsWindowUnicode(c.handle), FALSE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  }
  DeleteObject(bitmap);
  UnregisterClassA(wc.lpszClassName, nullptr);
}

}  // namespace
