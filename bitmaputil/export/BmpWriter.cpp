// The BMP writer: a 14-byte file header, the slot's 40-byte information header as it stands, and the
// frame buffer, which already is a bottom-up 24-bit DIB with rows padded to four bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/export/ReplacedFile.h"

namespace {

// "BM", the file size, two reserved words and the offset of the pixels (Microsoft, "Bitmap Storage":
// BITMAPFILEHEADER).
constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = sizeof(BITMAPINFOHEADER);
static_assert(kInfoHeaderBytes == 40);
// The pixels follow the two headers at once.
constexpr uint32_t kPixelOffset = uint32_t(kFileHeaderBytes + kInfoHeaderBytes);

void PutU16LE(BYTE* out, uint32_t value) {
  out[0] = BYTE(value);
  out[1] = BYTE(value >> 8);
}

void PutU32LE(BYTE* out, uint32_t value) {
  PutU16LE(out, value & 0xFFFF);
  PutU16LE(out + 2, value >> 16);
}

}  // namespace

int CZBitmapUtil::WriteBMPFile(const BYTE* buffer, FrameTable* table, const char* path) {
  if (path == nullptr) {
    lastError = kErrorNoFileName;
    return 0;
  }
  if (table == nullptr) {
    lastError = kErrorNoTable;
    return 0;
  }
  if (table->header == nullptr || buffer == nullptr) {
    lastError = kErrorNoPicture;
    return 0;
  }
  // The file's size goes into a 32-bit field and is the result: both must hold imageSize + 54.
  const int64_t fileBytes = int64_t{table->imageSize} + kPixelOffset;
  if (table->imageSize < 0 || fileBytes > INT32_MAX) {
    lastError = kErrorCannotWrite;
    return 0;
  }

  BYTE fileHeader[kFileHeaderBytes] = {'B', 'M'};
  PutU32LE(fileHeader + 2, uint32_t(fileBytes));
  // Bytes 6 to 9: the two reserved words stay 0.
  PutU32LE(fileHeader + 10, kPixelOffset);

  CReplacedFile target(path);
  size_t written = 0;
  bool closed = false;
  {
    CFile file(std::fopen(target.Path(), "wb"));
    if (file == nullptr) {
      lastError = kErrorCannotWrite;
      return 0;
    }
    written += std::fwrite(fileHeader, 1, kFileHeaderBytes, file.get());
    written += std::fwrite(&table->header->bmiHeader, 1, kInfoHeaderBytes, file.get());
    written += std::fwrite(buffer, 1, size_t(table->imageSize), file.get());
    // Buffered bytes that cannot be flushed at the close were not written either.
    closed = std::fclose(file.release()) == 0;
  }
  if (!closed || written != size_t(fileBytes) || !target.Commit()) {
    lastError = kErrorCannotWrite;
    return 0;
  }
  return int(fileBytes);
}
