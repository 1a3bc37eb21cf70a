// The JPEG export of the store: the frame's bottom-up blue, green, red rows of `stride` bytes become
// plain top-down red, green, blue rows (strip the padding, flip, swap), which JpegFile writes at the
// store's quality.
#include <climits>
#include <cstdio>

#include "bitmaputil/store/ByteReader.h"
#include "bitmaputil/store/CountedBlock.h"
#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/export/JpegFile.h"
#include "bitmaputil/export/ReplacedFile.h"
#include "bitmaputil/export/WrittenFile.h"

namespace {

constexpr int32_t kMinJpegQuality = 0;
constexpr int32_t kMaxJpegQuality = 100;
constexpr size_t kRgbBytes = 3;

constexpr char kCopyFailedText[] = "~DWORD Memory Error";
constexpr char kWriteFailedText[] = "Error when calling: JpegFile::RGBToJpegFile";

}  // namespace

int CZBitmapUtil::SaveJPEGFile(const BYTE* buffer, FrameTable* table, const char* path) {
  if (table == nullptr || table->header == nullptr) return 0;
  const LONG width = table->header->bmiHeader.biWidth;
  const LONG height = table->header->bmiHeader.biHeight;
  BYTE* rgb = nullptr;
  // The copy counts against the bitmap ceiling as the frame it comes from: a reservation of its size
  // is held while it lives.
  CCountedBlock reservation;
  if (FrameRowsFitTable(width, height, *table) && reservation.Allocate(size_t(width) * size_t(height) * kRgbBytes)) {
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
  CReplacedFile target(path);
  const BOOL written = JpegFile::RGBToJpegFile(target.Path(), rgb, UINT(width), UINT(height), TRUE, jpegQuality);
  delete[] rgb;
  if (!written || !target.Commit()) {
    lastError = kErrorEncoderFailed;
    ReportError(kWriteFailedText);
    return 0;
  }
  const long size = MeasureWrittenFile(path);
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
