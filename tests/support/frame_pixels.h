// Reading frames and windows back as 24-bit pictures, and comparing pictures pixel by pixel with a
// list of the pixels that differ.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/win32.h"
#include "tests/support/picture_files.h"

namespace pv::test {

namespace detail {

inline BITMAPINFO TopDown24(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

inline BgrPicture FromLines(const uint8_t* lines, int width, int height) {
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  BgrPicture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    std::copy_n(lines + stride * y, size_t(width) * 3, picture.At(0, y));
  }
  return picture;
}

}  // namespace detail

// A bitmap's pixels through GetDIBits; an empty picture when it cannot be read.
inline BgrPicture ReadFrame(HBITMAP bitmap) {
  BITMAP description{};
  if (bitmap == nullptr || GetObjectA(bitmap, sizeof description, &description) == 0) return {};
  const int width = description.bmWidth;
  const int height = description.bmHeight;
  BITMAPINFO info = detail::TopDown24(width, height);
  std::vector<uint8_t> lines(((size_t(width) * 3 + 3) & ~size_t(3)) * height);
  HDC dc = CreateCompatibleDC(nullptr);
  const int got = GetDIBits(dc, bitmap, 0, UINT(height), lines.data(), &info, DIB_RGB_COLORS);
  DeleteDC(dc);
  if (got != height) return {};
  return detail::FromLines(lines.data(), width, height);
}

// The width x height block of a window's client area at (x, y), copied out with BitBlt into a DIB
// section; an empty picture when it cannot be read.
inline BgrPicture ReadWindow(HWND window, int x, int y, int width, int height) {
  BgrPicture picture;
  HDC windowDc = GetDC(window);
  if (windowDc == nullptr) return picture;
  BITMAPINFO info = detail::TopDown24(width, height);
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = section != nullptr ? SelectObject(memory, section) : nullptr;
  if (previous != nullptr && BitBlt(memory, 0, 0, width, height, windowDc, x, y, SRCCOPY) != 0) {
    picture = detail::FromLines(static_cast<const uint8_t*>(bits), width, height);
  }
  if (previous != nullptr) SelectObject(memory, previous);
  if (section != nullptr) DeleteObject(section);
  DeleteDC(memory);
  ReleaseDC(window, windowDc);
  return picture;
}

// Equal sizes and every channel within `tolerance`; on a mismatch, the first differing pixels.
inline testing::AssertionResult SamePixels(const BgrPicture& expected, const BgrPicture& actual, int tolerance = 0) {
  if (expected.width != actual.width || expected.height != actual.height) {
    return testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                       << expected.width << "x" << expected.height;
  }
  std::ostringstream out;
  int differing = 0;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const uint8_t* e = expected.At(x, y);
      const uint8_t* a = actual.At(x, y);
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && std::abs(int(e[c]) - int(a[c])) <= tolerance;
      if (same) continue;
      if (++differing <= 8) {
        out << "\n  (" << x << "," << y << ") BGR " << int(a[0]) << "," << int(a[1]) << "," << int(a[2])
            << ", expected " << int(e[0]) << "," << int(e[1]) << "," << int(e[2]);
      }
    }
  }
  if (differing == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differing << " pixels differ:" << out.str();
}

}  // namespace pv::test
