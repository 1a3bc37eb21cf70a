/*
 * Copies the top-left block of a window's client area into a memory bitmap, which ReadClientArea
 * repacks as three-byte RGB. Read first calls Reserve, which keeps the bitmap while the size is
 * unchanged and otherwise replaces it, then blits from the window. The pointer it returns points
 * into that bitmap, so ReadClientArea finishes copying before its local ClientCopy is destroyed.
 */
#include "host/ClientPixels.h"

#include <limits>

namespace pictavo {
namespace {

bool CheckedMul(size_t a, size_t b, size_t* product) {
  // Tests by division before multiplying, as size_t would wrap silently; a == 0 must skip the
  // division.
  if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return false;
  *product = a * b;
  return true;
}

}  // namespace

ClientCopy::~ClientCopy() { Free(); }

void ClientCopy::Free() {
  // The original bitmap goes back first, because GDI does not delete a bitmap still selected into
  // a device context.
  if (previous != nullptr) SelectObject(memoryDc, previous);
  if (section != nullptr) DeleteObject(section);
  if (memoryDc != nullptr) DeleteDC(memoryDc);
  memoryDc = nullptr;
  section = nullptr;
  previous = nullptr;
  bits = nullptr;
  width = height = 0;
}

bool ClientCopy::Reserve(int newWidth, int newHeight) {
  if (section != nullptr && newWidth == width && newHeight == height) return true;
  Free();
  size_t bytes = 0;
  if (newWidth <= 0 || newHeight <= 0 || !CheckedMul(size_t(newWidth), size_t(newHeight), &bytes) ||
      !CheckedMul(bytes, 4, &bytes)) {
    return false;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = newWidth;
  info.bmiHeader.biHeight = -newHeight;  // top-down: row 0 is the top row
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  memoryDc = CreateCompatibleDC(nullptr);
  if (memoryDc != nullptr) section = CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section != nullptr) previous = SelectObject(memoryDc, section);
  // `previous` stays null if any step above failed, so this covers them all, and Free releases
  // whatever was made.
  if (previous == nullptr || bits == nullptr) {
    Free();
    return false;
  }
  width = newWidth;
  height = newHeight;
  return true;
}

const uint8_t* ClientCopy::Read(HWND window, int readWidth, int readHeight) {
  if (!Reserve(readWidth, readHeight)) return nullptr;
  HDC windowDc = GetDC(window);
  if (windowDc == nullptr) return nullptr;
  const bool copied = BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY) != FALSE;
  ReleaseDC(window, windowDc);
  return copied ? static_cast<const uint8_t*>(bits) : nullptr;
}

bool ReadClientArea(HWND window, int width, int height, RgbPicture* picture) {
  ClientCopy copy;
  const uint8_t* source = copy.Read(window, width, height);
  if (source == nullptr) return false;
  const size_t pixels = size_t(width) * size_t(height);  // checked by Read
  picture->width = width;
  picture->height = height;
  picture->rgb.resize(pixels * 3);
  uint8_t* target = picture->rgb.data();
  for (size_t i = 0; i < pixels; ++i, source += 4, target += 3) {
    target[0] = source[2];
    target[1] = source[1];
    target[2] = source[0];
  }
  return true;
}

}  // namespace pictavo
