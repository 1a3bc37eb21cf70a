// A frame drawn into a window with a constant opacity: the system's AlphaBlend from a memory device
// context holding the frame, source and destination of one size, no per-pixel alpha.
#include <cstdint>

#include "bitmaputil/present/DrawArea.h"
#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

constexpr int32_t kErrorBlendFailed = 4;
// SourceConstantAlpha is one byte; a larger opacity would be cut to its low byte, so it is refused
// with the store's code for a value out of range (as a JPEG quality outside 0 to 100 is).
constexpr int32_t kErrorBadOpacity = kErrorNoFileName;  // 5
constexpr int kMaxOpacity = 255;

}  // namespace

int CZBitmapUtil::AlphaBlendFrame(HWND window, int x, int y, int width, int height, int slot, int index, int sourceX,
                                  int sourceY, int opacity) {
  // Every argument is checked before the window is touched.
  if (const int32_t code = CheckDrawArea(x, y, width, height, sourceX, sourceY); code != kErrorNone) {
    lastError = code;
    return 0;
  }
  if (opacity < 0 || opacity > kMaxOpacity) {
    lastError = kErrorBadOpacity;
    return 0;
  }
  // A slot or index outside the store names no frame at all; an empty place of a table, no bitmap.
  if (!IsSlot(slot) || !IsFrameIndex(index)) {
    lastError = kErrorNoPicture;
    return 0;
  }
  HBITMAP bitmap = GetFrameBitmap(slot, index);
  if (bitmap == nullptr) {
    lastError = kErrorNoBitmap;
    return 0;
  }
  CFrameToWindow draw(window, bitmap);
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, BYTE(opacity), 0};
  // A source rectangle that leaves the frame is refused by the system, as Windows requires it inside.
  if (!draw.Ok() ||
      AlphaBlend(draw.Window(), x, y, width, height, draw.Frame(), sourceX, sourceY, width, height, blend) == 0) {
    lastError = kErrorBlendFailed;
    return 0;
  }
  return 1;
}
