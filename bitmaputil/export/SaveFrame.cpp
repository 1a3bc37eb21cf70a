// Saving one frame of a slot: its pixels are read out of the frame's bitmap as the slot's 24-bit
// layout (bottom row first, blue, green, red, rows of `stride` bytes, `imageSize` in all) and handed
// to the writer of the format. The JPEG writer reads the same rows a band at a time as it writes them,
// so that no whole copy of a large photo is made.
#include <cstddef>
#include <cstdint>

#include "bitmaputil/store/CountedBlock.h"
#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

// The store uses code 14 for "no memory" in its export too (the JPEG export's row copy).
constexpr int32_t kErrorNoMemory = kErrorDrawingFailed;

// GetDIBits writes the header's stride for every line it reads; the buffer of `imageSize` bytes must
// hold all of them. Every table the store fills satisfies this; a table set up by hand may not.
[[nodiscard]] bool BufferHoldsHeader(const FrameTable& table) {
  const BITMAPINFOHEADER& info = table.header->bmiHeader;
  if (info.biWidth <= 0 || info.biHeight <= 0 || table.imageSize <= 0) return false;
  const int64_t rowBytes = (int64_t{3} * info.biWidth + 3) & ~int64_t{3};
  return rowBytes * info.biHeight <= int64_t{table.imageSize};
}

}  // namespace

int CZBitmapUtil::SaveFrame(const char* path, int format, int slot, int index) {
  lastError = kErrorNone;
  if (path == nullptr) {
    lastError = kErrorNoFileName;
    return 0;
  }
  // A slot or index outside the store's tables holds no bitmap either.
  FrameTable* table = GetFrameTable(slot);
  if (table == nullptr || !IsFrameIndex(index) || table->frames[index] == nullptr || table->header == nullptr) {
    lastError = kErrorNoPicture;
    return 0;
  }
  // An unknown format writes nothing, whatever the frame holds.
  if (format < kSaveGIF || format > kSaveWBMP) return 0;
  if (!BufferHoldsHeader(*table)) {
    lastError = kErrorCannotWrite;
    return 0;
  }

  // The JPEG writer reads the rows itself, a band at a time, as it writes them.
  if (format == kSaveJPEG) return SaveJPEGFrame(table, path, index);

  // Zero-filled: the row padding goes into BMP files as it stands. Counted against the bitmap ceiling,
  // as the frame it copies.
  const CCountedBlock memory(size_t(table->imageSize));
  BYTE* const buffer = memory.Get();
  if (buffer == nullptr) {
    lastError = kErrorNoMemory;
    return 0;
  }
  int lines = 0;
  {
    CMemoryDc dc;
    CSelection selection(dc.Get(), table->frames[index]);
    lines = GetDIBits(dc.Get(), table->frames[index], 0, UINT(table->header->bmiHeader.biHeight), buffer,
                      reinterpret_cast<BITMAPINFO*>(table->header), DIB_RGB_COLORS);
  }
  // Pixels that cannot be read are no failure of the writers: nothing is written and no code is set.
  if (lines <= 0) return 0;

  switch (format) {
    case kSaveGIF:
      // The GIF writer reads the frame bitmaps itself.
      return SaveGIFFile(table, path, index);
    case kSaveBMP:
      return WriteBMPFile(buffer, table, path);
    case kSavePNG:
      return SavePNGFile(buffer, table, path);
    case kSaveOTABitmap:
      return WriteOTABitmapFile(buffer, table, path);
    case kSaveWBMP:
      return WriteWBMPFile(buffer, table, path);
    default:
      return 0;
  }
}
