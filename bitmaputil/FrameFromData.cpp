// Frames made from 24-bit pixel data: blue, green, red; rows of exactly 3 * width bytes; top row first.
#include <cstddef>
#include <cstdint>

#include "bitmaputil/ByteReader.h"
#include "bitmaputil/FrameIndex.h"
#include "bitmaputil/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

constexpr int kBytesPerPixel = 3;
// Code 5, 6 and 7 tell which argument was refused.
constexpr int32_t kErrorWidthRefused = kErrorNoFileName;
constexpr int32_t kErrorHeightRefused = kErrorBadX;
constexpr int32_t kErrorPixelsRefused = kErrorBadY;
constexpr int32_t kErrorIndexRefused = kErrorWidthRefused;

constexpr char kSetDIBitsFailed[] = "Error in CZBitmapUtil::CreateBitmapFromData, SetDIBits returned 0.\n";

// The geometry of a frame: the length of one buffer row, and the stride and size that a table given
// this frame's header records. Only a size whose table fields fit in 32 bits, and whose buffer extent
// fits in size_t, can become a frame.
struct FrameGeometry {
  size_t rowBytes = 0;
  int32_t stride = 0;
  int32_t imageSize = 0;
};

[[nodiscard]] bool MeasureFrame(int width, int height, FrameGeometry* geometry) {
  if (!MeasureTable(width, height, &geometry->stride, &geometry->imageSize)) return false;
  if (width > 0 && height > 0) {
    size_t bufferBytes = 0;
    if (!CheckedMul(size_t(kBytesPerPixel), size_t(width), &geometry->rowBytes)) return false;
    if (!CheckedMul(geometry->rowBytes, size_t(height), &bufferBytes)) return false;
  }
  return true;
}

// Writes the buffer's rows into the bitmap one scan line at a time: buffer row i (counted from the
// top) is scan line height - 1 - i (counted from the bottom). False at the first row that fails; the
// rows after it are left as the new bitmap holds them.
[[nodiscard]] bool WriteRows(HDC dc, HBITMAP bitmap, int height, size_t rowBytes, const BYTE* pixels,
                             const ImageHeader* header) {
  // No data is a row that cannot be written, as the platform refuses it.
  if (pixels == nullptr) return height <= 0;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(header);
  for (int row = 0; row < height; ++row) {
    const BYTE* source = pixels + size_t(row) * rowBytes;
    if (SetDIBits(dc, bitmap, UINT(height - 1 - row), 1, source, info, DIB_RGB_COLORS) == 0) return false;
  }
  return true;
}

}  // namespace

int CZBitmapUtil::CreateBitmapFromData(int width, int height, const BYTE* pixels, FrameTable* table, int index) {
  if (!IsFrameIndex(index)) {
    lastError = kErrorIndexRefused;
    return 0;
  }
  if (table == nullptr) {
    lastError = kErrorNoTable;
    return 0;
  }

  ImageHeader* header = nullptr;
  FrameGeometry geometry;
  // A size the table cannot record is a bitmap that cannot be made: no DIB section is asked for.
  const bool measurable = MeasureFrame(width, height, &geometry);
  if (measurable) header = AllocateImageHeader(1);
  if (header != nullptr) {
    BITMAPINFOHEADER& info = header->bmiHeader;
    info.biSize = sizeof(BITMAPINFOHEADER);
    info.biWidth = width;
    info.biHeight = height;  // positive: the bitmap keeps its rows bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
  }

  HBITMAP bitmap = nullptr;
  {
    CMemoryDc dc;
    void* bits = nullptr;
    if (header != nullptr) {
      bitmap = CreateDIBSection(dc.Get(), reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS, &bits,
                                nullptr, 0);
    }
    CSelection selection(dc.Get(), bitmap);
    if (height > 0) {
      // Without a bitmap the first row already cannot be written.
      if (bitmap == nullptr || !WriteRows(dc.Get(), bitmap, height, geometry.rowBytes, pixels, header)) {
        lastError = kErrorDrawingFailed;
        ReportError(kSetDIBitsFailed);
      }
    }
    // The caller has emptied the entry; the delay at the index is the caller's to keep.
    table->frames[index] = bitmap;
  }

  if (bitmap != nullptr && table->header == nullptr) {
    table->header = header;
    table->stride = geometry.stride;
    table->imageSize = geometry.imageSize;
  } else {
    // A table that already has a header keeps it, even when this frame's size differs.
    FreeImageHeader(header);
  }
  // A row that failed leaves the bitmap in the table all the same; code 14 tells of it.
  return bitmap != nullptr ? 1 : 0;
}

int CZBitmapUtil::SetFrameFromData(int width, int height, const BYTE* pixels, int slot, int index) {
  if (width <= 0) {
    lastError = kErrorWidthRefused;
    return 0;
  }
  if (height <= 0) {
    lastError = kErrorHeightRefused;
    return 0;
  }
  if (pixels == nullptr) {
    lastError = kErrorPixelsRefused;
    return 0;
  }
  if (!IsFrameIndex(index)) {
    lastError = kErrorIndexRefused;
    return 0;
  }
  FrameTable* table = GetFrameTable(slot);
  if (table != nullptr && table->frames[index] != nullptr) DeleteFrame(slot, index);
  return CreateBitmapFromData(width, height, pixels, table, index);
}
