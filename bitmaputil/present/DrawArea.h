// What the operations that draw an area of a frame into a window share: their arguments, checked in
// one order, and the two device contexts of the draw.
#pragma once

#include <cstdint>

#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"

// The code of the first argument refused (destination x, y, width, height, then source x, y), or
// kErrorNone when the area can be drawn.
[[nodiscard]] inline int32_t CheckDrawArea(int x, int y, int width, int height, int sourceX, int sourceY) {
  if (x < 0) return kErrorBadX;
  if (y < 0) return kErrorBadY;
  if (width <= 0) return kErrorBadWidth;
  if (height <= 0) return kErrorBadHeight;
  if (sourceX < 0) return kErrorBadSourceX;
  if (sourceY < 0) return kErrorBadSourceY;
  return kErrorNone;
}

// The window's device context (the screen's for a window handle of null, which is passed on as it
// is) and a memory one holding the frame, for one draw.
class CFrameToWindow {
 public:
  CFrameToWindow(HWND window, HBITMAP frame) : windowDc_(window), selection_(memoryDc_.Get(), frame) {}
  CFrameToWindow(const CFrameToWindow&) = delete;
  CFrameToWindow& operator=(const CFrameToWindow&) = delete;
  bool Ok() const { return windowDc_.Get() != nullptr && selection_.Ok(); }
  HDC Window() const { return windowDc_.Get(); }
  HDC Frame() const { return memoryDc_.Get(); }

 private:
  CWindowDc windowDc_;
  CMemoryDc memoryDc_;
  CSelection selection_;
};
