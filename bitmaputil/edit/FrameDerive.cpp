// Frames derived from the frames of the store: a rectangle mirrored in place, a frame tiled over a
// larger bitmap, a solid background of an image's size, and a frame scaled by a percentage.
#include <algorithm>
#include <cstdint>

#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/store/SlotRoles.h"
#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/edit/Sections.h"

namespace {

// The slot that receives tiled frames.
constexpr int kTileSlot = kResultSlot;

// Codes of these operations beside the store's own.
constexpr int32_t kErrorImageWithoutSize = 4;
constexpr int32_t kErrorTileWidth = kErrorNoFileName;  // 5
constexpr int32_t kErrorTileHeight = kErrorBadX;       // 6
constexpr int32_t kErrorHorizontalPercent = kErrorBadX;
constexpr int32_t kErrorVerticalPercent = kErrorBadY;

constexpr int64_t kPercent = 100;

// The picture at slot and index with its header's size; null when the slot, the index or the table
// holds none.
HBITMAP FrameWithSize(CZBitmapUtil& store, int slot, int index, int* width, int* height) {
  FrameTable* table = store.GetFrameTable(slot);
  if (table == nullptr || !IsFrameIndex(index) || table->header == nullptr) return nullptr;
  *width = table->header->bmiHeader.biWidth;
  *height = table->header->bmiHeader.biHeight;
  return table->frames[index];
}

// A bitmap of the screen's format, or null.
HBITMAP NewScreenBitmap(int width, int height) {
  CWindowDc screen(nullptr);
  return screen.Get() != nullptr ? CreateCompatibleBitmap(screen.Get(), width, height) : nullptr;
}

}  // namespace

// Stores a bitmap of width x height at the index of the slot, in place of the frame there. A table of
// another size is replaced first, as every frame of a table has its header's size; a table without a
// header takes one from the bitmap. The store owns the bitmap from then on, also when it fails (the
// bitmap is then deleted) with code 21 (no table) or 14.
int CZBitmapUtil::StoreDerivedFrame(int slot, int index, HBITMAP bitmap, int width, int height) {
  COwnedBitmap owned(bitmap);
  int32_t stride = 0;
  int32_t imageSize = 0;
  if (!MeasureTable(width, height, &stride, &imageSize)) {
    lastError = kErrorDrawingFailed;
    return 0;
  }
  FrameTable* table = IsFrameIndex(index) ? TableForFrameOfSize(slot, width, height) : nullptr;
  if (table == nullptr) {
    lastError = kErrorNoTable;
    return 0;
  }
  if (table->frames[index] != nullptr) DeleteFrame(table, index);
  if (table->header == nullptr) {
    ImageHeader* header = CreateHeaderFromBitmap(bitmap);
    if (header == nullptr) {
      lastError = kErrorDrawingFailed;
      return 0;
    }
    table->header = header;
    table->stride = stride;
    table->imageSize = imageSize;
  }
  table->frames[index] = owned.Release();
  return 1;
}

int CZBitmapUtil::MirrorFrameRect(int slot, int index, int x, int y, int width, int height, int horizontal,
                                  int vertical) {
  int frameWidth = 0;
  int frameHeight = 0;
  HBITMAP frame = FrameWithSize(*this, slot, index, &frameWidth, &frameHeight);
  if (frame == nullptr) {
    lastError = kErrorNoPicture;
    return 0;
  }
  // The rectangle is clipped to the frame and the part inside is mirrored; a rectangle with nothing
  // inside changes nothing. In 64 bits, so that far edges beyond int's range clip as any other.
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + width, frameWidth);
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + height, frameHeight);
  if (width <= 0 || right <= left) {
    lastError = kErrorBadWidth;
    return 0;
  }
  if (height <= 0 || bottom <= top) {
    lastError = kErrorBadHeight;
    return 0;
  }
  x = int(left);
  y = int(top);
  width = int(right - left);
  height = int(bottom - top);
  COwnedBitmap section(NewSection24(width, height));
  NoteFramesWritten(slot);
  CMemoryDc frameDc;
  CMemoryDc sectionDc;
  CSelection frameSelection(frameDc.Get(), frame);
  CSelection sectionSelection(sectionDc.Get(), section.Get());
  if (!frameSelection.Ok() || !sectionSelection.Ok()) {
    lastError = kErrorDrawingFailed;
    return 0;
  }
  // A negative extent covers the pixels from its position back, the position included: the mirrored
  // rectangle starts at width - 1 (height - 1).
  const int targetX = horizontal != 0 ? width - 1 : 0;
  const int targetY = vertical != 0 ? height - 1 : 0;
  const bool copied =
      StretchBlt(sectionDc.Get(), targetX, targetY, horizontal != 0 ? -width : width, vertical != 0 ? -height : height,
                 frameDc.Get(), x, y, width, height, SRCCOPY) != 0 &&
      BitBlt(frameDc.Get(), x, y, width, height, sectionDc.Get(), 0, 0, SRCCOPY) != 0;
  if (!copied) {
    lastError = kErrorDrawingFailed;
    return 0;
  }
  return 1;
}

int CZBitmapUtil::TileFrame(int width, int height, int slot, int index) {
  if (width <= 0) {
    lastError = kErrorTileWidth;
    return 0;
  }
  if (height <= 0) {
    lastError = kErrorTileHeight;
    return 0;
  }
  int tileWidth = 0;
  int tileHeight = 0;
  HBITMAP tile = FrameWithSize(*this, slot, index, &tileWidth, &tileHeight);
  if (tile == nullptr || tileWidth <= 0 || tileHeight <= 0) {
    lastError = kErrorNoPicture;
    return 0;
  }

  // The tiles are drawn before slot 3 changes, so that a source in slot 3 itself is still there.
  HBITMAP tiled = NewScreenBitmap(width, height);
  if (tiled == nullptr) {
    ReportLastError();
    lastError = kErrorDrawingFailed;
    return 0;
  }
  int drawn = 0;
  {
    CMemoryDc tileDc;
    CMemoryDc tiledDc;
    CSelection tileSelection(tileDc.Get(), tile);
    CSelection tiledSelection(tiledDc.Get(), tiled);
    if (tileSelection.Ok() && tiledSelection.Ok()) {
      // Up to and including the far edges: the last row and column may lie wholly outside.
      for (int64_t y = 0; y <= height; y += tileHeight) {
        for (int64_t x = 0; x <= width; x += tileWidth) {
          if (BitBlt(tiledDc.Get(), int(x), int(y), tileWidth, tileHeight, tileDc.Get(), 0, 0, SRCCOPY) != 0) ++drawn;
        }
      }
    }
  }
  if (StoreDerivedFrame(kTileSlot, index, tiled, width, height) == 0) return 0;
  if (drawn == 0) lastError = kErrorDrawingFailed;
  return drawn;
}

int CZBitmapUtil::FillBackgroundFrame(COLORREF colour, int set, int index) {
  int width = 0;
  int height = 0;
  HBITMAP image = FrameWithSize(*this, SlotOfRole(kImageSlot, set), index, &width, &height);
  if (image == nullptr) {
    lastError = kErrorNoPicture;
    return 0;
  }
  if (width <= 0 || height <= 0) {
    lastError = kErrorImageWithoutSize;
    return 0;
  }
  HBITMAP background = NewScreenBitmap(width, height);
  if (background == nullptr) {
    ReportLastError();
    lastError = kErrorDrawingFailed;
    return 0;
  }
  int filled = 0;
  {
    CMemoryDc dc;
    CSelection selection(dc.Get(), background);
    CSolidBrush brush(colour);
    const RECT all{0, 0, width, height};
    if (selection.Ok() && brush.Get() != nullptr) filled = FillRect(dc.Get(), &all, brush.Get());
  }
  if (filled == 0) {
    DeleteObject(background);
    lastError = kErrorDrawingFailed;
    return 0;
  }
  if (StoreDerivedFrame(SlotOfRole(kBackgroundSlot, set), index, background, width, height) == 0) return 0;
  return filled;
}

int CZBitmapUtil::ScaleFramePercent(int slot, int index, int horizontalPercent, int verticalPercent, int smooth) {
  if (horizontalPercent <= 0) {
    lastError = kErrorHorizontalPercent;
    return 0;
  }
  if (verticalPercent <= 0) {
    lastError = kErrorVerticalPercent;
    return 0;
  }
  int width = 0;
  int height = 0;
  if (FrameWithSize(*this, slot, index, &width, &height) == nullptr) {
    lastError = kErrorNoPicture;
    return 0;
  }
  // Whole numbers throughout: 100 percent is the frame's own size, 50 percent of 640 is 320.
  const int64_t scaledWidth = int64_t{horizontalPercent} * width / kPercent;
  const int64_t scaledHeight = int64_t{verticalPercent} * height / kPercent;
  if (scaledWidth > INT32_MAX) {
    lastError = kErrorHorizontalPercent;
    return 0;
  }
  if (scaledHeight > INT32_MAX) {
    lastError = kErrorVerticalPercent;
    return 0;
  }
  return ScaleFrame(slot, index, int(scaledWidth), int(scaledHeight), smooth);
}
