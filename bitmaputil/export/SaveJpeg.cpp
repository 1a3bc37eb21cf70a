// The JPEG export of the store: the frame's bottom-up blue, green, red rows of `stride` bytes become
// plain top-down red, green, blue rows (strip the padding, flip, swap), which JpegFile writes at the
// store's quality.
#include <climits>
#include <cstdio>

#include "bitmaputil/ByteReader.h"
#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/export/JpegFile.h"

namespace {

constexpr int32_t kMinJpegQuality = 0;
constexpr int32_t kMaxJpegQuality = 100;
constexpr size_t kRgbBytes = 3;

constexpr char kCopyFailedText[] = "~DWORD Memory Error";
constexpr char kWriteFailedText[] = "Error when calling: JpegFile::RGBToJpegFile";

// The rows of width x height pixels that the frame buffer holds, `stride` apart, lie within the
// table's imageSize bytes.
bool RowsFitTable(LONG width, LONG height, const FrameTable& table) {
  size_t rowBytes = 0;
  size_t extent = 0;
  return width >= 0 && height >= 0 && table.stride >= 0 && table.imageSize >= 0 &&
         CheckedMul(size_t(width), kRgbBytes, &rowBytes) && rowBytes <= size_t(table.stride) &&
         CheckedMul(size_t(table.stride), size_t(height), &extent) && extent <= size_t(table.imageSize);
}

// The size of the finished file, read back from the file system; -1 when it cannot be opened again or
// its size not told.
long FileSizeOf(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return -1;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::fclose(file);
  return size;
}

}  // namespace

int CZBitmapUtil::SaveJPEGFile(const BYTE* buffer, FrameTable* table, const char* path) {
  if (table == nullptr || table->header == nullptr) return 0;
  const LONG width = table->header->bmiHeader.biWidth;
  const LONG height = table->header->bmiHeader.biHeight;
  BYTE* rgb = nullptr;
  if (RowsFitTable(width, height, *table)) {
    rgb = JpegFile::StripRowPadding(buffer, UINT(width), UINT(table->stride), UINT(height));
  }
  // The row length fits: it is no longer than the stride.
  if (rgb != nullptr && (!JpegFile::FlipRows(rgb, UINT(width) * UINT(kRgbBytes), UINT(height)) ||
                         !JpegFile::SwapRedAndBlue(rgb, UINT(width), UINT(height)))) {
    delete[] rgb;
    rgb = nullptr;
  }
  if (rgb == nullptr) {
    lastError = kErrorDrawingFailed;
    ReportError(kCopyFailedText);
    return 0;
  }
  const BOOL written = JpegFile::RGBToJpegFile(path, rgb, UINT(width), UINT(height), TRUE, jpegQuality);
  delete[] rgb;
  if (!written) {
    lastError = kErrorEncoderFailed;
    ReportError(kWriteFailedText);
    return 0;
  }
  const long size = FileSizeOf(path);
  if (size < 0 || size > INT_MAX) {
    lastError = kErrorCannotOpen;
    return 0;
  }
  return int(size);
}

int32_t CZBitmapUtil::SetJPEGQuality(int32_t quality) {
  if (quality < kMinJpegQuality || quality > kMaxJpegQuality) {
    lastError = kErrorNoFileName;  // 5: argument refused
    return -1;
  }
  const int32_t previous = jpegQuality;
  jpegQuality = quality;
  return previous;
}
