// Frames made from 24-bit pixel data: blue, green, red; rows of exactly 3 * width bytes; top row first.
#include <cstddef>
#include <cstdint>

#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/store/FrameSection.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

constexpr size_t kBytesPerPixel = 3;
constexpr WORD kBitsPerPixel = 24;
// Code 5, 6 and 7 tell which argument was refused.
constexpr int32_t kErrorWidthRefused = kErrorNoFileName;
constexpr int32_t kErrorHeightRefused = kErrorBadX;
constexpr int32_t kErrorPixelsRefused = kErrorBadY;
constexpr int32_t kErrorIndexRefused = kErrorWidthRefused;

constexpr char kSetDIBitsFailed[] = "Error in CZBitmapUtil::CreateBitmapFromData, SetDIBits returned 0.\n";

// Writes the buffer's rows into the bitmap one scan line at a time: buffer row i (counted from the
// top) is scan line height - 1 - i (counted from the bottom). False at the first row that fails; the
// rows after it are left as the new bitmap holds them.
[[nodiscard]] bool WriteRows(HDC dc, const CFrameSection& section, size_t rowBytes, const BYTE* pixels) {
  const int height = section.Height();
  // No data is a row that cannot be written, as the platform refuses it.
  if (pixels == nullptr) return height <= 0;
  for (int row = 0; row < height; ++row) {
    const BYTE* source = pixels + size_t(row) * rowBytes;
    if (SetDIBits(dc, section.Bitmap(), UINT(height - 1 - row), 1, source, section.Info(), DIB_RGB_COLORS) == 0) {
      return false;
    }
  }
  return true;
}

// The code with which a frame is refused at the index of the table, or kErrorNone.
int32_t RefusalOfEntry(const FrameTable* table, int index) {
  if (!IsFrameIndex(index)) return kErrorIndexRefused;
  if (table == nullptr) return kErrorNoTable;
  return kErrorNone;
}

}  // namespace

CFrameSection::CFrameSection(HDC dc, int width, int height) : height_(height) {
  // A size the table cannot record is a bitmap that cannot be made: no DIB section is asked for. A
  // recordable positive size has 3 * width <= stride and stride * height within 32 bits, so every row
  // offset of Row() fits in size_t.
  if (!MeasureTable(width, height, &stride_, &imageSize_)) return;
  header_ = AllocateImageHeader(1);
  if (header_ == nullptr) return;
  BITMAPINFOHEADER& info = header_->bmiHeader;
  info.biSize = sizeof(BITMAPINFOHEADER);
  info.biWidth = width;
  info.biHeight = height;  // positive: the bitmap keeps its rows bottom-up
  info.biPlanes = 1;
  info.biBitCount = kBitsPerPixel;
  info.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(dc, Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<BYTE*>(bits);
  if (bits_ == nullptr && bitmap_ != nullptr) {
    DeleteObject(bitmap_);
    bitmap_ = nullptr;
  }
}

CFrameSection::~CFrameSection() {
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  FreeImageHeader(header_);
}

HBITMAP CFrameSection::TakeBitmap() {
  HBITMAP bitmap = bitmap_;
  bitmap_ = nullptr;
  bits_ = nullptr;
  return bitmap;
}

ImageHeader* CFrameSection::TakeHeader() {
  ImageHeader* header = header_;
  header_ = nullptr;
  return header;
}

int CZBitmapUtil::CreateBitmapFromData(int width, int height, const BYTE* pixels, FrameTable* table, int index) {
  if (const int32_t code = RefusalOfEntry(table, index); code != kErrorNone) {
    lastError = code;
    return 0;
  }
  CMemoryDc dc;
  CFrameSection section(dc.Get(), width, height);
  if (section.Bitmap() != nullptr) {
    CSelection selection(dc.Get(), section.Bitmap());
    if (!WriteRows(dc.Get(), section, kBytesPerPixel * size_t(width), pixels)) {
      lastError = kErrorDrawingFailed;
      ReportError(kSetDIBitsFailed);
    }
  }
  return StoreFrameSection(&section, table, index);
}

int CZBitmapUtil::StoreFrameSection(CFrameSection* section, FrameTable* table, int index) {
  if (const int32_t code = RefusalOfEntry(table, index); code != kErrorNone) {
    lastError = code;
    return 0;
  }
  NoteTableWritten(table);
  // Without a bitmap the first row already cannot be written.
  if (section->Bitmap() == nullptr && section->Height() > 0) {
    lastError = kErrorDrawingFailed;
    ReportError(kSetDIBitsFailed);
  }
  // The caller has emptied the entry; the delay at the index is the caller's to keep. A table that
  // already has a header keeps it, even when this frame's size differs.
  if (section->Bitmap() != nullptr && table->header == nullptr) {
    table->stride = section->Stride();
    table->imageSize = section->ImageSize();
    table->header = section->TakeHeader();
  }
  table->frames[index] = section->TakeBitmap();
  // A row that failed leaves the bitmap in the table all the same; code 14 tells of it.
  return table->frames[index] != nullptr ? 1 : 0;
}

FrameTable* CZBitmapUtil::TableWithEntryEmptied(int slot, int index) {
  FrameTable* table = GetFrameTable(slot);
  if (table != nullptr && IsFrameIndex(index) && table->frames[index] != nullptr) DeleteFrame(slot, index);
  return table;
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
  return CreateBitmapFromData(width, height, pixels, TableWithEntryEmptied(slot, index), index);
}
