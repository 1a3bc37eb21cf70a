#include "host/ClientPixels.h"

#include <limits>

namespace pictavo {
namespace {

bool CheckedMul(size_t a, size_t b, size_t* product) {
  if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return false;
  *product = a * b;
  return true;
}

}  // namespace

bool ReadClientArea(HWND window, int width, int height, RgbPicture* picture) {
  size_t pixels = 0;
  size_t rgbBytes = 0;
  if (width <= 0 || height <= 0 || !CheckedMul(size_t(width), size_t(height), &pixels) ||
      !CheckedMul(pixels, 4, &rgbBytes)) {
    return false;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down: row 0 is the top row
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;

  HDC windowDc = GetDC(window);
  if (windowDc == nullptr) return false;
  HDC memoryDc = CreateCompatibleDC(windowDc);
  void* bits = nullptr;
  HBITMAP section = memoryDc != nullptr ? CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  HGDIOBJ previous = section != nullptr ? SelectObject(memoryDc, section) : nullptr;
  bool copied = previous != nullptr && bits != nullptr &&
                BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY) != FALSE;
  if (copied) {
    picture->width = width;
    picture->height = height;
    picture->rgb.resize(pixels * 3);
    // A 32-bit DIB row holds blue, green, red and an unused byte for each pixel, no padding.
    const auto* source = static_cast<const uint8_t*>(bits);
    uint8_t* target = picture->rgb.data();
    for (size_t i = 0; i < pixels; ++i, source += 4, target += 3) {
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
    }
  }
  if (previous != nullptr) SelectObject(memoryDc, previous);
  if (section != nullptr) DeleteObject(section);
  if (memoryDc != nullptr) DeleteDC(memoryDc);
  ReleaseDC(window, windowDc);
  return copied;
}

}  // namespace pictavo
