// The 24-bit DIB sections that the frame operations make for frames of their own, and their headers.
#pragma once

#include "platform/win32.h"

// The header of 24-bit pixels of width x height: rows from the bottom, or from the top for a negative
// height.
inline BITMAPINFO Info24(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// A 24-bit bottom-up DIB section of width x height; null when it cannot be made.
inline HBITMAP NewSection24(int width, int height) {
  const BITMAPINFO info = Info24(width, height);
  void* bits = nullptr;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}
