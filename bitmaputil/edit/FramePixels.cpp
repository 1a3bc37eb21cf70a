// Reading and writing the pixels of a frame as 24-bit rows, top row first: plain (3 * width bytes a
// row) one scan line at a time, or padded (the slot's stride a row) in one call with the rows turned
// top-down for its length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bitmaputil/store/ByteReader.h"
#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

constexpr size_t kBytesPerPixel = 3;
// Code 6 is the refused pixel buffer here; code 21 also tells of a working row that could not be had.
constexpr int32_t kErrorNoBuffer = kErrorBadX;
constexpr int32_t kErrorNoMemory = kErrorNoTable;

// A frame and the layout that its slot's header gives it. Once found, inner code may rely on: a
// 24-bit header of positive width and height, rows of `rowBytes` (plain) and `stride` (padded), and
// stride * height within the slot's imageSize, so that a buffer of imageSize bytes holds every row.
struct FrameRows {
  FrameTable* table = nullptr;
  HBITMAP frame = nullptr;
  int height = 0;
  size_t rowBytes = 0;
  size_t stride = 0;
};

// The table of an existing slot, or null with code 21.
FrameTable* TableOf(CZBitmapUtil& store, int slot) {
  FrameTable* table = IsSlot(slot) ? store.GetFrameTable(slot) : nullptr;
  if (table == nullptr) store.lastError = kErrorNoTable;
  return table;
}

// The frame at the index with its layout; kErrorNone or the code of the operation's failure.
[[nodiscard]] int32_t FindFrameRows(CZBitmapUtil& store, int slot, int index, const void* buffer, FrameRows* rows) {
  FrameTable* table = TableOf(store, slot);
  if (table == nullptr) return kErrorNoTable;
  if (buffer == nullptr) return kErrorNoBuffer;
  if (table->imageSize <= 0 || !IsFrameIndex(index) || table->header == nullptr || table->frames[index] == nullptr) {
    return kErrorNoPicture;
  }
  // A header that the store made is always 24 bits and bottom-up; a table set up by hand may say
  // otherwise, and its rows would then not be the ones that imageSize was measured for.
  const BITMAPINFOHEADER& info = table->header->bmiHeader;
  if (info.biBitCount != 24 || info.biWidth <= 0 || info.biHeight <= 0) return kErrorNoPicture;
  size_t rowBytes = 0;
  size_t total = 0;
  if (!CheckedMul(kBytesPerPixel, size_t(info.biWidth), &rowBytes) || rowBytes > SIZE_MAX - 3) return kErrorNoPicture;
  const size_t stride = (rowBytes + 3) & ~size_t{3};
  if (!CheckedMul(stride, size_t(info.biHeight), &total) || total > size_t(table->imageSize)) return kErrorNoPicture;
  *rows = FrameRows{table, table->frames[index], int(info.biHeight), rowBytes, stride};
  return kErrorNone;
}

// Turns the header's rows top-down for the length of one call: its height is negated and, whatever
// the call's outcome, given back its sign when the guard goes.
class CTopDownRows {
 public:
  explicit CTopDownRows(BITMAPINFOHEADER& info) : info_(info), height_(info.biHeight) { info_.biHeight = -height_; }
  ~CTopDownRows() { info_.biHeight = height_; }
  CTopDownRows(const CTopDownRows&) = delete;
  CTopDownRows& operator=(const CTopDownRows&) = delete;

 private:
  BITMAPINFOHEADER& info_;
  LONG height_;
};

BITMAPINFO* InfoOf(const FrameRows& rows) { return reinterpret_cast<BITMAPINFO*>(rows.table->header); }

// A zero-filled block of `bytes`, or null when there is no memory.
BYTE* NewBlock(size_t bytes) { return new (std::nothrow) BYTE[bytes](); }

}  // namespace

int CZBitmapUtil::GetFrameDataSize(int slot) {
  FrameTable* table = TableOf(*this, slot);
  if (table == nullptr) return 0;
  if (table->header == nullptr) {
    lastError = kErrorNoPicture;
    return 0;
  }
  return table->imageSize;
}

int CZBitmapUtil::ReadFramePixels(int slot, int index, BYTE* buffer) {
  FrameRows rows;
  if (const int32_t code = FindFrameRows(*this, slot, index, buffer, &rows); code != kErrorNone) {
    lastError = code;
    return 0;
  }
  // GetDIBits writes a whole padded line; going through a row of that length keeps the caller's buffer
  // to the plain layout's 3 * width * height bytes.
  std::unique_ptr<BYTE[]> line(NewBlock(rows.stride));
  if (line == nullptr) {
    lastError = kErrorNoMemory;
    return 0;
  }
  CMemoryDc dc;
  CSelection selection(dc.Get(), rows.frame);
  for (int row = 0; row < rows.height; ++row) {
    if (GetDIBits(dc.Get(), rows.frame, UINT(rows.height - 1 - row), 1, line.get(), InfoOf(rows), DIB_RGB_COLORS) == 0) {
      lastError = kErrorDrawingFailed;
      return 0;
    }
    std::memcpy(buffer + size_t(row) * rows.rowBytes, line.get(), rows.rowBytes);
  }
  return 1;
}

int CZBitmapUtil::WriteFramePixels(int slot, int index, const BYTE* pixels) {
  FrameRows rows;
  if (const int32_t code = FindFrameRows(*this, slot, index, pixels, &rows); code != kErrorNone) {
    lastError = code;
    return 0;
  }
  NoteTableWritten(rows.table);
  // SetDIBits reads a whole padded line; the last plain row alone would leave it short.
  std::unique_ptr<BYTE[]> line(NewBlock(rows.stride));
  if (line == nullptr) {
    lastError = kErrorNoMemory;
    return 0;
  }
  CMemoryDc dc;
  CSelection selection(dc.Get(), rows.frame);
  for (int row = 0; row < rows.height; ++row) {
    std::memcpy(line.get(), pixels + size_t(row) * rows.rowBytes, rows.rowBytes);
    if (SetDIBits(dc.Get(), rows.frame, UINT(rows.height - 1 - row), 1, line.get(), InfoOf(rows), DIB_RGB_COLORS) == 0) {
      lastError = kErrorDrawingFailed;
      return 0;
    }
  }
  return 1;
}

namespace {

// Moves all rows of the frame between it and `pixels` in one GetDIBits or SetDIBits call (`move`), the
// header's rows turned top-down for the call. The number of rows moved, or 0 with a code.
template <class Move>
int MovePaddedRows(CZBitmapUtil& store, int slot, int index, const void* pixels, bool writes, Move move) {
  FrameRows rows;
  if (const int32_t code = FindFrameRows(store, slot, index, pixels, &rows); code != kErrorNone) {
    store.lastError = code;
    return 0;
  }
  int lines = 0;
  if (writes) store.NoteTableWritten(rows.table);
  {
    CMemoryDc dc;
    CSelection selection(dc.Get(), rows.frame);
    CTopDownRows topDown(rows.table->header->bmiHeader);
    lines = move(dc.Get(), rows.frame, UINT(rows.height), InfoOf(rows));
  }
  // A call that moved only some rows leaves the rest of the buffer (or of the frame) unmoved: no
  // success.
  if (lines != rows.height) {
    store.lastError = kErrorDrawingFailed;
    return 0;
  }
  return lines;
}

}  // namespace

int CZBitmapUtil::ReadFramePixelsPadded(int slot, int index, BYTE* buffer) {
  return MovePaddedRows(*this, slot, index, buffer, false, [buffer](HDC dc, HBITMAP frame, UINT height, BITMAPINFO* info) {
    return GetDIBits(dc, frame, 0, height, buffer, info, DIB_RGB_COLORS);
  });
}

int CZBitmapUtil::WriteFramePixelsPadded(int slot, int index, const BYTE* pixels) {
  return MovePaddedRows(*this, slot, index, pixels, true, [pixels](HDC dc, HBITMAP frame, UINT height, BITMAPINFO* info) {
    return SetDIBits(dc, frame, 0, height, pixels, info, DIB_RGB_COLORS);
  });
}

BYTE* CZBitmapUtil::GetFramePixels(int slot, int index) {
  FrameTable* table = TableOf(*this, slot);
  if (table == nullptr) return nullptr;
  if (table->imageSize <= 0) {
    lastError = kErrorNoPicture;
    return nullptr;
  }
  std::unique_ptr<BYTE[]> buffer(NewBlock(size_t(table->imageSize)));
  if (buffer == nullptr) {
    lastError = kErrorNoMemory;
    return nullptr;
  }
  // A block whose rows could not be read holds no picture: it is not handed out.
  return ReadFramePixels(slot, index, buffer.get()) != 0 ? buffer.release() : nullptr;
}

BYTE* CZBitmapUtil::GetFramePixelsPadded(int slot, int index) {
  FrameTable* table = TableOf(*this, slot);
  if (table == nullptr) return nullptr;
  if (table->imageSize <= 0) {
    lastError = kErrorNoPicture;
    return nullptr;
  }
  std::unique_ptr<BYTE[]> buffer(NewBlock(size_t(table->imageSize)));
  if (buffer == nullptr) {
    lastError = kErrorNoMemory;
    return nullptr;
  }
  return ReadFramePixelsPadded(slot, index, buffer.get()) != 0 ? buffer.release() : nullptr;
}
