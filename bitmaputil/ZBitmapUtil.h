// The image store: eight numbered slots of frame bitmaps, the loaders that fill them and the
// presentation that draws them. One class, no virtual operations, nothing thrown: operations return a
// handle, 1, a count or a size, and 0 or null on failure with a code left in `lastError`.
#pragma once

#include "platform/win32.h"

// Limits of the store.
constexpr int kSlotCount = 8;
constexpr int kMaxFrames = 512;

// The first 40 bytes of a BITMAPINFO followed at once by its colour table. Always allocated with room
// for at least one colour entry; made and freed only through AllocateImageHeader / FreeImageHeader.
struct ImageHeader {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// Allocates a zero-filled header with room for `colourEntries` entries (at least one); null when there
// is no memory.
ImageHeader* AllocateImageHeader(unsigned colourEntries);
void FreeImageHeader(ImageHeader* header);

// The frames of one slot, all of the header's size, with their delays in milliseconds.
struct FrameTable {
  HBITMAP frames[kMaxFrames];
  int32_t delays[kMaxFrames];
  ImageHeader* header;
  int32_t stride;     // bytes of one 24-bit row of the header's width, rounded up to a multiple of 4
  int32_t imageSize;  // stride * the header's height
};

// lastError codes.
enum : int32_t {
  kErrorNone = 0,
  kErrorCannotOpen = 2,
  kErrorNotMine = 3,
  kErrorNoFileName = 5,
  kErrorBadX = 6,
  kErrorBadY = 7,
  kErrorBadWidth = 8,
  kErrorBadHeight = 9,
  kErrorNoBitmap = 10,
  kErrorBadSourceX = 11,
  kErrorBadSourceY = 12,
  kErrorNoPicture = 13,
  kErrorDrawingFailed = 14,
  kErrorNoTable = 21,
  kErrorPngLibrary = 24,
  kErrorShortRead = 26,
};

class CZBitmapUtil {
 public:
  CZBitmapUtil();
  ~CZBitmapUtil();
  CZBitmapUtil(const CZBitmapUtil&) = delete;
  CZBitmapUtil& operator=(const CZBitmapUtil&) = delete;

  // Store.
  FrameTable* GetFrameTable(int slot);
  void SetFrameTable(int slot, FrameTable* table);
  HBITMAP GetFrameBitmap(int slot, int index);
  int GetWidth(int slot);
  int GetHeight(int slot);
  int GetFrameCount(int slot);
  int CountFrames(FrameTable* table);
  int GetFrameDelay(int slot, int index);
  HBITMAP DeleteFrame(int slot, int index);
  HBITMAP DeleteFrame(FrameTable* table, int index);
  COLORREF SetBackgroundOverride(COLORREF colour);
  void ReleaseComposeCache();
  ImageHeader* CreateHeaderFromBitmap(HBITMAP bitmap);

  // Frames from 24-bit pixel data: blue, green, red; rows of exactly 3 * width bytes; top row first.
  int CreateBitmapFromData(int width, int height, const BYTE* pixels, FrameTable* table, int index);
  int SetFrameFromData(int width, int height, const BYTE* pixels, int slot, int index);

  // The module's own decoders.
  // (declarations of LoadPNGFile, LoadWBMPFile, LoadOTABitmapFile go here)

  // Text into buffers of fixed size.
  int WideToMultiFixed(const WCHAR* source, char* destination, UINT codePage);
  int MultiToWideFixed(const char* source, WCHAR* destination, UINT codePage);

  // Silent diagnostic sinks.
  void ReportError(const char* message);
  void ReportLastError();

  // Fields, in this order.
  FrameTable* slots[kSlotCount];
  int32_t gifLoopCount;
  int32_t jpegQuality;
  BYTE gifDither;
  int32_t lastError;
  COLORREF backgroundOverride;
  int32_t composeCachedIndex;
  BYTE* composeRows[4];
  int32_t composeRowCount;
  int32_t composeCachedSet;

 private:
  // Releases a table's header and bitmaps and deletes it.
  static void DestroyTable(FrameTable* table);
  // Makes a new, empty table; null when there is no memory.
  static FrameTable* NewTable();
};

// The stride of a 24-bit row of `width` pixels: 3 * width rounded up to a multiple of 4.
inline int32_t StrideOf24(int32_t width) { return (3 * width + 3) & ~3; }
