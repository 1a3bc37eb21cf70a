// The system class "STATIC": STM_SETIMAGE keeps and draws a bitmap the caller owns, STM_GETIMAGE
// gives it back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"

namespace {

// A 32-bit bitmap whose pixels are `colours` (0x00RRGGBB, top row first).
HBITMAP Bitmap(int width, int height, std::vector<uint32_t> colours) {
  return CreateBitmap(width, height, 1, 32, colours.data());
}

COLORREF Rgb(uint32_t rrggbb) { return RGB(rrggbb >> 16, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF); }

TEST(StaticControl, KeepsDrawsAndGivesBackTheBitmapItIsGiven) {
  HWND window = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 3, 3, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HBITMAP first = Bitmap(2, 1, {0xFF0000, 0x00FF00});
  HBITMAP second = Bitmap(1, 2, {0x0000FF, 0x808080});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  EXPECT_EQ(SendMessageA(window, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  EXPECT_EQ(SendMessageA(window, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(first)), 0) << "nothing kept before";
  EXPECT_EQ(SendMessageA(window, STM_GETIMAGE, IMAGE_BITMAP, 0), LRESULT(first));
  EXPECT_EQ(SendMessageA(window, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(second)), LRESULT(first));
  EXPECT_EQ(SendMessageA(window, STM_GETIMAGE, IMAGE_BITMAP, 0), LRESULT(second));

  // Drawn at the top-left at 1:1, the second over the first; the rest of the client area as it was.
  HDC dc = GetDC(window);
  ASSERT_NE(dc, nullptr);
  struct Probe {
    int x, y;
    uint32_t colour;
  };
  const Probe probes[] = {{0, 0, 0x0000FF}, {1, 0, 0x00FF00}, {0, 1, 0x808080}, {1, 1, 0}, {2, 2, 0}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << "at " << p.x << ", " << p.y);
    EXPECT_EQ(GetPixel(dc, p.x, p.y), Rgb(p.colour));
  }
  ReleaseDC(window, dc);

  // Another image type, or a handle that is no bitmap, changes nothing.
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(SendMessageA(window, STM_SETIMAGE, 1 /* IMAGE_ICON */, LPARAM(first)), 0);
  EXPECT_EQ(SendMessageA(window, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(brush)), 0);
  EXPECT_EQ(SendMessageA(window, STM_GETIMAGE, 1 /* IMAGE_ICON */, 0), 0);
  EXPECT_EQ(SendMessageA(window, STM_GETIMAGE, IMAGE_BITMAP, 0), LRESULT(second));
  EXPECT_EQ(SendMessageA(window, STM_SETIMAGE, IMAGE_BITMAP, 0), LRESULT(second)) << "null lets go of it";
  EXPECT_EQ(SendMessageA(window, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  EXPECT_EQ(SendMessageA(window, WM_USER, 1, 2), 0) << "other messages go to DefWindowProcA";

  // The window never owned the bitmaps: they outlive it and the caller deletes them.
  EXPECT_EQ(SendMessageA(window, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(first)), 0);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), 2u);
  EXPECT_TRUE(DeleteObject(first));
  EXPECT_TRUE(DeleteObject(second));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), 0u);
}

TEST(StaticControl, IsASystemClassThatStaysRegistered) {
  EXPECT_FALSE(UnregisterClassA("STATIC", nullptr));
  WNDCLASSA again{};
  again.lpfnWndProc = DefWindowProcA;
  again.lpszClassName = "STATIC";
  EXPECT_EQ(RegisterClassA(&again), 0);
  HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HBITMAP bitmap = Bitmap(1, 1, {0x123456});
  EXPECT_EQ(SendMessageA(window, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bitmap)), 0);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_TRUE(DeleteObject(bitmap));
}

}  // namespace
