// StretchBlt with negative extents, against the system's own GDI in the Windows lane: a negative
// extent covers the pixels from its position back, the position itself included, so that
// StretchBlt(w - 1, -w) mirrors a row of w pixels into place.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

constexpr int kWidth = 8;

struct MirrorCase {
  const char* label;
  int x, w, sx, sw;
  std::vector<uint32_t> expected;  // the eight target pixels; the source pixel i is 0x10 * (i + 1)
};

class StretchMirrorTest : public testing::TestWithParam<MirrorCase> {};

TEST_P(StretchMirrorTest, CoversThePositionAndRunsBack) {
  const MirrorCase& c = GetParam();
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = -1;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC sourceDc = CreateCompatibleDC(nullptr);
  HDC targetDc = CreateCompatibleDC(nullptr);
  void* sourceBits = nullptr;
  void* targetBits = nullptr;
  HBITMAP source = CreateDIBSection(sourceDc, &info, DIB_RGB_COLORS, &sourceBits, nullptr, 0);
  HBITMAP target = CreateDIBSection(targetDc, &info, DIB_RGB_COLORS, &targetBits, nullptr, 0);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(target, nullptr);
  for (int i = 0; i < kWidth; ++i) static_cast<uint32_t*>(sourceBits)[i] = 0x10u * uint32_t(i + 1);
  HGDIOBJ oldSource = SelectObject(sourceDc, source);
  HGDIOBJ oldTarget = SelectObject(targetDc, target);
  SetStretchBltMode(targetDc, COLORONCOLOR);
  EXPECT_NE(StretchBlt(targetDc, c.x, 0, c.w, 1, sourceDc, c.sx, 0, c.sw, 1, SRCCOPY), 0);
  const std::vector<uint32_t> got(static_cast<uint32_t*>(targetBits), static_cast<uint32_t*>(targetBits) + kWidth);
  EXPECT_EQ(got, c.expected);
  SelectObject(sourceDc, oldSource);
  SelectObject(targetDc, oldTarget);
  DeleteObject(source);
  DeleteObject(target);
  DeleteDC(sourceDc);
  DeleteDC(targetDc);
}

INSTANTIATE_TEST_SUITE_P(
    Extents, StretchMirrorTest,
    testing::Values(MirrorCase{"Target", 4, -4, 0, 4, {0, 0x40, 0x30, 0x20, 0x10, 0, 0, 0}},
                    MirrorCase{"Source", 0, 4, 4, -4, {0x50, 0x40, 0x30, 0x20, 0, 0, 0, 0}},
                    MirrorCase{"BothIsUpright", 4, -4, 4, -4, {0, 0x20, 0x30, 0x40, 0x50, 0, 0, 0}},
                    MirrorCase{"MirroredIntoPlace", 7, -8, 0, 8, {0x80, 0x70, 0x60, 0x50, 0x40, 0x30, 0x20, 0x10}},
                    MirrorCase{"TargetEnlarged", 6, -4, 1, 2, {0, 0, 0, 0x30, 0x30, 0x20, 0x20, 0}},
                    MirrorCase{"SourceReduced", 0, 4, 3, -2, {0x40, 0x40, 0x30, 0x30, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
