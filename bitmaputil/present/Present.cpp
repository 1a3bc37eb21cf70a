// Presentation: a frame stretched to the destination size into the slot four above its own, and a
// frame copied into a window's client area. The redraw cache of the player lives here too.
#include <cstdint>

#include "bitmaputil/present/DrawArea.h"
#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"

// One cache a thread: see the declaration in ZBitmapUtil.h.
constinit thread_local int32_t lastDrawWidth = 0;
constinit thread_local int32_t lastDrawHeight = 0;
constinit thread_local int32_t lastDrawFrame = 0;

namespace {

// Slots 0 to 3 hold pictures; slot s + 4 holds the frames of slot s scaled to the destination.
constexpr int kScaledSlotOffset = 4;
constexpr int kSourceSlotCount = 4;
// Only exactly 1 asks for the averaging stretch; any other value takes single source pixels.
constexpr int kSmooth = 1;

bool IsSourceSlot(int slot) { return slot >= 0 && slot < kSourceSlotCount; }

bool HasHeaderOfSize(const FrameTable& table, int width, int height) {
  return table.header != nullptr && table.header->bmiHeader.biWidth == width &&
         table.header->bmiHeader.biHeight == height;
}

}  // namespace

int CZBitmapUtil::ScaleFrame(int slot, int index, int width, int height, int smooth) {
  if (width <= 0) {
    lastError = kErrorBadX;
    return 0;
  }
  if (height <= 0) {
    lastError = kErrorBadY;
    return 0;
  }
  // A slot above 3 has no slot to scale into, and a table without a header has no size to scale from:
  // both are no picture where one is needed.
  FrameTable* source = IsSourceSlot(slot) ? GetFrameTable(slot) : nullptr;
  HBITMAP sourceBitmap = GetFrameBitmap(slot, index);
  if (source == nullptr || sourceBitmap == nullptr || source->header == nullptr) {
    lastError = kErrorNoPicture;
    return 0;
  }
  const int targetSlot = slot + kScaledSlotOffset;
  FrameTable* target = GetFrameTable(targetSlot);
  if (target == nullptr) {
    lastError = kErrorNoTable;
    return 0;
  }
  const int sourceWidth = source->header->bmiHeader.biWidth;
  const int sourceHeight = source->header->bmiHeader.biHeight;

  CMemoryDc sourceDc;
  CSelection sourceSelection(sourceDc.Get(), sourceBitmap);
  if (!sourceSelection.Ok()) {
    lastError = kErrorDrawingFailed;
    return 0;
  }

  // The bitmap at the index is reused when the scaled frames have this size; frames of another size
  // are dropped together, as all frames of a table share its header's size.
  HBITMAP targetBitmap = HasHeaderOfSize(*target, width, height) ? target->frames[index] : nullptr;
  if (targetBitmap == nullptr) {
    target = TableForFrameOfSize(targetSlot, width, height);
    // Made in the source frame's own pixel format.
    targetBitmap = target != nullptr ? CreateCompatibleBitmap(sourceDc.Get(), width, height) : nullptr;
    if (targetBitmap == nullptr) {
      ReportLastError();
      lastError = kErrorDrawingFailed;
      return 0;
    }
    if (target->header == nullptr) {
      // Every frame of a table has its header's size, so a frame without one cannot stay.
      int32_t stride = 0;
      int32_t imageSize = 0;
      ImageHeader* header = MeasureTable(width, height, &stride, &imageSize) ? CreateHeaderFromBitmap(targetBitmap)
                                                                              : nullptr;
      if (header == nullptr) {
        DeleteObject(targetBitmap);
        lastError = kErrorDrawingFailed;
        return 0;
      }
      target->header = header;
      target->stride = stride;
      target->imageSize = imageSize;
    }
    target->frames[index] = targetBitmap;
  }

  NoteFramesWritten(targetSlot);
  CMemoryDc targetDc;
  CSelection targetSelection(targetDc.Get(), targetBitmap);
  if (!targetSelection.Ok()) {
    lastError = kErrorDrawingFailed;
    return 0;
  }
  if (smooth == kSmooth) {
    SetStretchBltMode(targetDc.Get(), HALFTONE);
    // The halftone mode needs its brush origin set again after it is chosen.
    SetBrushOrgEx(targetDc.Get(), 0, 0, nullptr);
  } else {
    SetStretchBltMode(targetDc.Get(), COLORONCOLOR);
  }
  if (StretchBlt(targetDc.Get(), 0, 0, width, height, sourceDc.Get(), 0, 0, sourceWidth, sourceHeight, SRCCOPY) ==
      0) {
    lastError = kErrorDrawingFailed;
    return 0;
  }
  return 1;
}

int CZBitmapUtil::DrawFrame(HWND window, int x, int y, int width, int height, int slot, int index, int sourceX,
                            int sourceY) {
  if (const int32_t code = CheckDrawArea(x, y, width, height, sourceX, sourceY); code != kErrorNone) {
    lastError = code;
    return 0;
  }
  HBITMAP bitmap = GetFrameBitmap(slot, index);
  if (bitmap == nullptr) {
    lastError = kErrorNoBitmap;
    return 0;
  }
  CFrameToWindow draw(window, bitmap);
  // Nothing drawn is no code: the caller draws again at the next redraw.
  if (!draw.Ok()) return 0;
  return BitBlt(draw.Window(), x, y, width, height, draw.Frame(), sourceX, sourceY, SRCCOPY) != 0 ? 1 : 0;
}
