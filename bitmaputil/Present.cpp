// Presentation: a frame stretched to the destination size into the slot four above its own, and a
// frame copied into a window's client area. The redraw cache of the player lives here too.
#include <cstdint>

#include "bitmaputil/FrameIndex.h"
#include "bitmaputil/ZBitmapUtil.h"

int32_t lastDrawWidth = 0;
int32_t lastDrawHeight = 0;
int32_t lastDrawFrame = 0;

namespace {

// Slots 0 to 3 hold pictures; slot s + 4 holds the frames of slot s scaled to the destination.
constexpr int kScaledSlotOffset = 4;
constexpr int kSourceSlotCount = 4;
// Only exactly 1 asks for the averaging stretch; any other value takes single source pixels.
constexpr int kSmooth = 1;

// A device context of GetDC (a window's, or the screen's for no window), released when it goes.
class CWindowDc {
 public:
  explicit CWindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~CWindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  CWindowDc(const CWindowDc&) = delete;
  CWindowDc& operator=(const CWindowDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// A memory device context that lives for one call.
class CMemoryDc {
 public:
  CMemoryDc() : dc_(CreateCompatibleDC(nullptr)) {}
  ~CMemoryDc() {
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  CMemoryDc(const CMemoryDc&) = delete;
  CMemoryDc& operator=(const CMemoryDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
};

// Selects an object into a device context and, when it goes, the previous object back.
class CSelection {
 public:
  CSelection(HDC dc, HGDIOBJ object)
      : dc_(dc), previous_(dc != nullptr && object != nullptr ? SelectObject(dc, object) : nullptr) {}
  ~CSelection() {
    if (Ok()) SelectObject(dc_, previous_);
  }
  CSelection(const CSelection&) = delete;
  CSelection& operator=(const CSelection&) = delete;
  bool Ok() const { return previous_ != nullptr && previous_ != HGDI_ERROR; }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

bool IsSourceSlot(int slot) { return slot >= 0 && slot < kSourceSlotCount; }

// The stride and image size that a table records for a header of width x height; false when they do
// not fit in the table's 32-bit fields.
[[nodiscard]] bool MeasureTable(int width, int height, int32_t* stride, int32_t* imageSize) {
  const int64_t rowBytes = (int64_t{3} * width + 3) & ~int64_t{3};
  const int64_t bytes = rowBytes * height;
  if (rowBytes > INT32_MAX || bytes < INT32_MIN || bytes > INT32_MAX) return false;
  *stride = int32_t(rowBytes);
  *imageSize = int32_t(bytes);
  return true;
}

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
  if (x < 0) {
    lastError = kErrorBadX;
    return 0;
  }
  if (y < 0) {
    lastError = kErrorBadY;
    return 0;
  }
  if (width <= 0) {
    lastError = kErrorBadWidth;
    return 0;
  }
  if (height <= 0) {
    lastError = kErrorBadHeight;
    return 0;
  }
  if (sourceX < 0) {
    lastError = kErrorBadSourceX;
    return 0;
  }
  if (sourceY < 0) {
    lastError = kErrorBadSourceY;
    return 0;
  }
  HBITMAP bitmap = GetFrameBitmap(slot, index);
  if (bitmap == nullptr) {
    lastError = kErrorNoBitmap;
    return 0;
  }
  // A window handle of null is passed on as it is: GetDC then gives the screen's context.
  CWindowDc windowDc(window);
  CMemoryDc memoryDc;
  CSelection selection(memoryDc.Get(), bitmap);
  // Nothing drawn is no code: the caller draws again at the next redraw.
  if (windowDc.Get() == nullptr || !selection.Ok()) return 0;
  return BitBlt(windowDc.Get(), x, y, width, height, memoryDc.Get(), sourceX, sourceY, SRCCOPY) != 0 ? 1 : 0;
}
