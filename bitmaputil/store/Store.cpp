// The image store: its slots, their frame tables and headers, and the lastError register.
#include <cstdint>
#include <cstring>
#include <new>

#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/store/SlotRoles.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

constexpr int32_t kDefaultJpegQuality = 50;
// The frames a GIF file is written with unless a caller raises it (at most kMaxFrames).
constexpr int32_t kDefaultGifFrameLimit = 100;
constexpr int32_t kNoCachedIndex = -1;

// Colour tables of headers made from a bitmap: the entry count that a depth of 8 bits or fewer gets.
constexpr unsigned kEntriesForOneBit = 2;
constexpr unsigned kEntriesUpToFourBits = 16;
constexpr unsigned kEntriesUpToEightBits = 256;
constexpr int kDeepestPalettedDepth = 8;

// The colour entries of a header for a bitmap of `depth` bits a pixel; 0 when it has no table.
unsigned ColourEntriesForDepth(int depth) {
  if (depth == 1) return kEntriesForOneBit;
  if (depth <= 4) return kEntriesUpToFourBits;
  if (depth <= kDeepestPalettedDepth) return kEntriesUpToEightBits;
  return 0;
}

}  // namespace

ImageHeader* AllocateImageHeader(unsigned colourEntries) {
  const size_t entries = colourEntries == 0 ? 1 : colourEntries;
  if (entries > (SIZE_MAX - sizeof(BITMAPINFOHEADER)) / sizeof(RGBQUAD)) return nullptr;
  const size_t bytes = sizeof(BITMAPINFOHEADER) + entries * sizeof(RGBQUAD);
  void* memory = ::operator new(bytes, std::nothrow);
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, bytes);
  return static_cast<ImageHeader*>(memory);
}

void FreeImageHeader(ImageHeader* header) { ::operator delete(header); }

FrameTable* CZBitmapUtil::NewTable() { return new (std::nothrow) FrameTable{}; }

void CZBitmapUtil::DestroyTable(FrameTable* table) {
  if (table == nullptr) return;
  if (table->header != nullptr) FreeImageHeader(table->header);
  for (HBITMAP frame : table->frames) {
    if (frame != nullptr) DeleteObject(frame);
  }
  delete table;
}

CZBitmapUtil::CZBitmapUtil()
    : gifLoopCount(0),
      jpegQuality(kDefaultJpegQuality),
      gifDither(1),
      lastError(kErrorNone),
      backgroundOverride(kNoBackgroundOverride),
      composeCachedIndex(kNoCachedIndex),
      composeRows{nullptr, nullptr, nullptr, nullptr},
      composeRowCount(0),
      composeCachedSet(0),
      gifProgress(nullptr),
      gifProgressContext(nullptr),
      composeBufferBytes(0),
      gifFrameLimit(kDefaultGifFrameLimit),
      wbmpStandardSizes(0) {
  // A table that cannot be had leaves its slot null; every operation treats it as a slot without one.
  for (FrameTable*& slot : slots) slot = NewTable();
}

CZBitmapUtil::~CZBitmapUtil() {
  for (FrameTable*& slot : slots) {
    DestroyTable(slot);
    slot = nullptr;
  }
  ReleaseComposeCache();
}

FrameTable* CZBitmapUtil::GetFrameTable(int slot) { return IsSlot(slot) ? slots[slot] : nullptr; }

void CZBitmapUtil::SetFrameTable(int slot, FrameTable* table) {
  if (!IsSlot(slot)) return;
  NoteFramesWritten(slot);
  slots[slot] = table;
}

void CZBitmapUtil::NoteFramesWritten(int slot) {
  // The compose cache keeps the image's and the mask's rows of one index between calls, of either set.
  constexpr int kCachedSlots[] = {SlotOfRole(kImageSlot, 0), SlotOfRole(kMaskSlot, 0), SlotOfRole(kImageSlot, 1),
                                  SlotOfRole(kMaskSlot, 1)};
  for (int cached : kCachedSlots) {
    if (slot == cached) {
      ReleaseComposeCache();
      return;
    }
  }
}

void CZBitmapUtil::NoteTableWritten(const FrameTable* table) {
  if (table == nullptr) return;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (slots[slot] == table) NoteFramesWritten(slot);
  }
}

HBITMAP CZBitmapUtil::GetFrameBitmap(int slot, int index) {
  FrameTable* table = GetFrameTable(slot);
  if (table == nullptr || !IsFrameIndex(index)) return nullptr;
  return table->frames[index];
}

// The header of a slot's table, or null with code 21 (no table) or 13 (no picture yet).
const BITMAPINFOHEADER* CZBitmapUtil::SlotHeader(int slot) {
  FrameTable* table = GetFrameTable(slot);
  if (table == nullptr) {
    lastError = kErrorNoTable;
    return nullptr;
  }
  if (table->header == nullptr) {
    lastError = kErrorNoPicture;
    return nullptr;
  }
  return &table->header->bmiHeader;
}

int CZBitmapUtil::GetWidth(int slot) {
  const BITMAPINFOHEADER* header = SlotHeader(slot);
  return header != nullptr ? header->biWidth : 0;
}

int CZBitmapUtil::GetHeight(int slot) {
  const BITMAPINFOHEADER* header = SlotHeader(slot);
  return header != nullptr ? header->biHeight : 0;
}

int CZBitmapUtil::GetFrameCount(int slot) { return CountFrames(GetFrameTable(slot)); }

int CZBitmapUtil::CountFrames(FrameTable* table) {
  if (table == nullptr) return 0;
  int count = 0;
  for (HBITMAP frame : table->frames) {
    if (frame != nullptr) ++count;
  }
  return count;
}

int CZBitmapUtil::GetFrameDelay(int slot, int index) {
  FrameTable* table = GetFrameTable(slot);
  if (table == nullptr) {
    lastError = kErrorNoPicture;
    return 0;
  }
  if (!IsFrameIndex(index)) return 0;
  return table->delays[index];
}

HBITMAP CZBitmapUtil::DeleteFrame(int slot, int index) { return DeleteFrame(GetFrameTable(slot), index); }

HBITMAP CZBitmapUtil::DeleteFrame(FrameTable* table, int index) {
  if (table == nullptr || !IsFrameIndex(index)) return nullptr;
  HBITMAP frame = table->frames[index];
  if (frame == nullptr) return nullptr;
  NoteTableWritten(table);
  DeleteObject(frame);
  table->frames[index] = nullptr;
  table->delays[index] = 0;
  // The header describes the frames; with none left it goes, but stride and imageSize stay until the
  // next first frame brings a new header.
  if (CountFrames(table) == 0) {
    FreeImageHeader(table->header);
    table->header = nullptr;
  }
  // No longer a valid bitmap: callers take it only as a mark that a frame was removed.
  return frame;
}

COLORREF CZBitmapUtil::SetBackgroundOverride(COLORREF colour) {
  const COLORREF previous = backgroundOverride;
  backgroundOverride = colour;
  return previous;
}

void CZBitmapUtil::ReleaseComposeCache() {
  for (BYTE*& rows : composeRows) {
    delete[] rows;
    rows = nullptr;
  }
  composeRowCount = 0;
  composeBufferBytes = 0;
  composeCachedSet = 0;
  composeCachedIndex = kNoCachedIndex;
}

ImageHeader* CZBitmapUtil::CreateHeaderFromBitmap(HBITMAP bitmap) {
  // The record is 24 bytes on the 32-bit target; elsewhere its pointer field makes it larger, and the
  // whole record is what the platform fills.
  BITMAP description{};
  if (GetObjectA(bitmap, sizeof(description), &description) == 0) {
    ReportLastError();
    return nullptr;
  }
  const int depth = int(description.bmPlanes) * int(description.bmBitsPixel);
  const unsigned entries = ColourEntriesForDepth(depth);
  ImageHeader* header = AllocateImageHeader(entries);
  if (header == nullptr) return nullptr;
  BITMAPINFOHEADER& info = header->bmiHeader;
  info.biSize = sizeof(BITMAPINFOHEADER);
  info.biWidth = description.bmWidth;
  info.biHeight = description.bmHeight;
  info.biPlanes = description.bmPlanes;
  // Whatever the bitmap's own depth, frames are read and written as 24-bit pixels.
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  info.biClrUsed = entries;
  return header;
}

bool MeasureTable(int width, int height, int32_t* stride, int32_t* imageSize) {
  const int64_t rowBytes = (int64_t{3} * width + 3) & ~int64_t{3};
  if (rowBytes < INT32_MIN || rowBytes > INT32_MAX) return false;
  const int64_t bytes = rowBytes * height;  // both factors fit in 32 bits, so this cannot overflow
  if (bytes < INT32_MIN || bytes > INT32_MAX) return false;
  *stride = int32_t(rowBytes);
  *imageSize = int32_t(bytes);
  return true;
}
