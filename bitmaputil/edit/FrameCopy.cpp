// Frames made from other frames and from any bitmap: CopyFrame goes through the plain pixel rows,
// SetFrameFromBitmap through a blit into a 24-bit DIB section of the store's own.
#include <cstdint>
#include <memory>

#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

constexpr int32_t kErrorCopyOntoItself = 4;

}  // namespace

int CZBitmapUtil::CopyFrame(int sourceSlot, int sourceIndex, int targetSlot, int targetIndex) {
  lastError = kErrorNone;
  FrameTable* source = GetFrameTable(sourceSlot);
  if (source == nullptr || source->header == nullptr || GetFrameBitmap(sourceSlot, sourceIndex) == nullptr) {
    lastError = IsSlot(sourceSlot) ? kErrorNoPicture : kErrorNoTable;
    return 0;
  }
  if (sourceSlot == targetSlot && sourceIndex == targetIndex) {
    lastError = kErrorCopyOntoItself;
    return 0;
  }
  // Refused before anything of the target is discarded.
  if (!IsSlot(targetSlot)) {
    lastError = kErrorNoTable;
    return 0;
  }
  if (!IsFrameIndex(targetIndex)) {
    lastError = kErrorNoPicture;
    return 0;
  }
  const int width = source->header->bmiHeader.biWidth;
  const int height = source->header->bmiHeader.biHeight;
  // The source is read before anything of the target goes, so that a read that fails leaves the
  // target as it was.
  const std::unique_ptr<BYTE[]> pixels(GetFramePixels(sourceSlot, sourceIndex));
  if (pixels == nullptr) {
    lastError = kErrorNoTable;
    return 0;
  }
  // The new frame is made apart from the target, which changes only once it is whole: a row that
  // could not be written (code 14) leaves the target as it was.
  const std::unique_ptr<FrameTable, ScratchTableDeleter> scratch(NewTable());
  if (scratch == nullptr) {
    lastError = kErrorNoTable;
    return 0;
  }
  if (CreateBitmapFromData(width, height, pixels.get(), scratch.get(), targetIndex) == 0) return 0;
  if (lastError != kErrorNone) return 0;
  return AdoptFrame(scratch.get(), targetSlot, targetIndex);
}

int CZBitmapUtil::AdoptFrame(FrameTable* scratch, int slot, int index) {
  const BITMAPINFOHEADER& info = scratch->header->bmiHeader;
  // A table that could not be replaced keeps frames of its own size: no frame of another goes in.
  FrameTable* table = TableForFrameOfSize(slot, info.biWidth, info.biHeight);
  if (table == nullptr) {
    lastError = kErrorNoTable;
    return 0;
  }
  if (table->frames[index] != nullptr) DeleteFrame(table, index);
  if (table->header == nullptr) {
    table->header = scratch->header;
    table->stride = scratch->stride;
    table->imageSize = scratch->imageSize;
    scratch->header = nullptr;
  }
  table->frames[index] = scratch->frames[index];
  table->delays[index] = scratch->delays[index];
  scratch->frames[index] = nullptr;
  return 1;
}

int CZBitmapUtil::SetFrameFromBitmap(HBITMAP bitmap, int slot, int index) {
  FrameTable* table = GetFrameTable(slot);
  if (table == nullptr) {
    lastError = kErrorNoTable;
    return 0;
  }
  if (!IsFrameIndex(index)) {
    lastError = kErrorNoPicture;
    return 0;
  }
  BITMAP description{};
  if (bitmap == nullptr || GetObjectA(bitmap, sizeof(description), &description) == 0) return 0;
  const int width = description.bmWidth;
  const int height = description.bmHeight;
  int32_t stride = 0;
  int32_t imageSize = 0;
  if (width <= 0 || height <= 0 || !MeasureTable(width, height, &stride, &imageSize)) return 0;

  ImageHeader* header = AllocateImageHeader(1);
  if (header == nullptr) return 0;
  BITMAPINFOHEADER& info = header->bmiHeader;
  info.biSize = sizeof(BITMAPINFOHEADER);
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;

  // The copy is made before the old frame goes, so that a bitmap which is the frame at the index itself
  // is still there to be read, and a copy that fails leaves the frame as it was.
  bool copied = false;
  void* bits = nullptr;
  CMemoryDc target;
  COwnedBitmap section(CreateDIBSection(target.Get(), reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS,
                                        &bits, nullptr, 0));
  if (section.Get() != nullptr) {
    CMemoryDc sourceDc;
    CSelection sourceSelection(sourceDc.Get(), bitmap);
    CSelection targetSelection(target.Get(), section.Get());
    copied = sourceSelection.Ok() && targetSelection.Ok() &&
             BitBlt(target.Get(), 0, 0, width, height, sourceDc.Get(), 0, 0, SRCCOPY) != 0;
  }
  if (!copied) {
    FreeImageHeader(header);
    if (section.Get() != nullptr) lastError = kErrorDrawingFailed;
    return 0;
  }

  // Every frame of a table has its header's size: a bitmap of another size replaces the table, as the
  // loaders and CopyFrame do.
  table = TableForFrameOfSize(slot, width, height);
  if (table == nullptr) {
    FreeImageHeader(header);
    lastError = kErrorNoTable;
    return 0;
  }
  if (table->frames[index] != nullptr) DeleteFrame(table, index);
  if (table->header == nullptr) {
    table->header = header;
    table->stride = stride;
    table->imageSize = imageSize;
  } else {
    FreeImageHeader(header);
  }
  table->frames[index] = section.Release();
  return 1;
}
