// The JPEG export of the store: the frame's bottom-up blue, green, red rows of `stride` bytes are
// handed to JpegFile from the top down as they lie, padding and all (the writer reads 3 * width bytes
// of each and takes the channels in the frame's order), and written at the store's quality. The
// file is the one that the plain top-down red, green, blue copy of the rows (strip the padding, flip,
// swap) would give; no such copy is made.
#include <climits>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

#include "bitmaputil/store/ByteReader.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/export/JpegFile.h"
#include "bitmaputil/export/ReplacedFile.h"
#include "bitmaputil/export/WrittenFile.h"

namespace {

constexpr int32_t kMinJpegQuality = 0;
constexpr int32_t kMaxJpegQuality = 100;

// The rows read out of a frame's bitmap at a time: about this many bytes, in whole MCU rows.
constexpr size_t kBandBytes = size_t(256) << 10;
constexpr UINT kBandRowMultiple = 16;
// The bits of a pixel of the rows read out of a frame.
constexpr WORD kRgbBits = 24;

constexpr char kCopyFailedText[] = "~DWORD Memory Error";
constexpr char kWriteFailedText[] = "Error when calling: JpegFile::RGBToJpegFile";

UINT Smaller(UINT a, UINT b) { return a < b ? a : b; }

// The frame buffer of SaveFrame's layout, all of it one band: the top row is the buffer's last.
class BufferRows final : public JpegFile::BgrRows {
 public:
  BufferRows(const BYTE* buffer, size_t stride, UINT height) : buffer_(buffer), stride_(stride), height_(height) {}

  bool Band(UINT first, UINT wanted, JpegFile::BgrBand* band) override {
    if (first >= height_ || wanted == 0) return false;
    band->top = buffer_ + size_t(height_ - 1 - first) * stride_;
    band->rowStep = -ptrdiff_t(stride_);
    band->rows = Smaller(wanted, height_ - first);
    return true;
  }

 private:
  const BYTE* buffer_;
  size_t stride_;
  UINT height_;
};

// The rows of a frame's bitmap read a band at a time through GetDIBits with the slot's header (the
// same 24-bit rows that SaveFrame reads whole for the other writers) into one buffer of a band's
// rows. The bitmap stays selected into a memory device context for the whole write.
class BitmapRows final : public JpegFile::BgrRows {
 public:
  BitmapRows(HBITMAP bitmap, BITMAPINFO* info, size_t stride, UINT height)
      : bitmap_(bitmap), info_(info), stride_(stride), height_(height), selection_(dc_.Get(), bitmap) {}

  // The band buffer; false when there is no memory for it.
  bool Allocate() {
    // The stride is at least 4, so the quotient fits.
    const UINT rows = UINT(kBandBytes / stride_) / kBandRowMultiple * kBandRowMultiple;
    rows_ = Smaller(rows == 0 ? kBandRowMultiple : rows, height_);
    size_t bytes = 0;
    if (!CheckedMul(stride_, size_t(rows_), &bytes)) return false;
    buffer_.reset(new (std::nothrow) BYTE[bytes]());
    return buffer_ != nullptr;
  }

  bool Band(UINT first, UINT wanted, JpegFile::BgrBand* band) override {
    if (buffer_ == nullptr || first >= height_ || wanted == 0) return false;
    const UINT count = Smaller(Smaller(wanted, rows_), height_ - first);
    // Read already (the first band is read before the file is made).
    if (first != readFirst_ || count != readCount_) {
      // Scan lines count from the bottom: the band's lowest row is scan line height - first - count,
      // and the buffer holds it first.
      const UINT start = height_ - first - count;
      readCount_ = 0;
      if (GetDIBits(dc_.Get(), bitmap_, start, count, buffer_.get(), info_, DIB_RGB_COLORS) != int(count)) return false;
      readFirst_ = first;
      readCount_ = count;
    }
    band->top = buffer_.get() + size_t(count - 1) * stride_;
    band->rowStep = -ptrdiff_t(stride_);
    band->rows = count;
    return true;
  }

 private:
  HBITMAP bitmap_;
  BITMAPINFO* info_;
  size_t stride_;
  UINT height_;
  CMemoryDc dc_;
  CSelection selection_;
  std::unique_ptr<BYTE[]> buffer_;
  UINT rows_ = 0;
  UINT readFirst_ = 0;
  UINT readCount_ = 0;
};

}  // namespace

int CZBitmapUtil::FinishJPEGFile(BOOL written, const char* path) {
  if (!written) {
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

int CZBitmapUtil::SaveJPEGFile(const BYTE* buffer, FrameTable* table, const char* path) {
  if (table == nullptr || table->header == nullptr) return 0;
  const LONG width = table->header->bmiHeader.biWidth;
  const LONG height = table->header->bmiHeader.biHeight;
  if (buffer == nullptr || !FrameRowsFitTable(width, height, *table)) {
    lastError = kErrorDrawingFailed;
    ReportError(kCopyFailedText);
    return 0;
  }
  BufferRows rows(buffer, size_t(table->stride), UINT(height));
  CReplacedFile target(path);
  const BOOL written = JpegFile::BgrRowsToJpegFile(target.Path(), rows, UINT(width), UINT(height), jpegQuality);
  return FinishJPEGFile(written && target.Commit(), path);
}

int CZBitmapUtil::SaveJPEGFrame(FrameTable* table, const char* path, int index) {
  const BITMAPINFOHEADER& header = table->header->bmiHeader;
  const LONG width = header.biWidth;
  const LONG height = header.biHeight;
  // GetDIBits lays the rows out as the header says, whatever the table's own stride: the band is
  // read in rows of the header's 24-bit layout.
  size_t rowBytes = 0;
  if (!FrameRowsFitTable(width, height, *table) || header.biBitCount != kRgbBits || width <= 0 || height <= 0 ||
      !CheckedMul(size_t(width), size_t(kRgbBits), &rowBytes)) {
    lastError = kErrorDrawingFailed;
    ReportError(kCopyFailedText);
    return 0;
  }
  const size_t stride = (rowBytes + 31) / 32 * 4;
  BitmapRows rows(table->frames[index], reinterpret_cast<BITMAPINFO*>(table->header), stride, UINT(height));
  if (!rows.Allocate()) {
    lastError = kErrorDrawingFailed;  // no memory, as for SaveFrame's whole buffer
    return 0;
  }
  // Pixels that cannot be read are no failure of the writer: nothing is written and no code is set.
  JpegFile::BgrBand first;
  if (!rows.Band(0, UINT(height), &first)) return 0;
  CReplacedFile target(path);
  const BOOL written = JpegFile::BgrRowsToJpegFile(target.Path(), rows, UINT(width), UINT(height), jpegQuality);
  return FinishJPEGFile(written && target.Commit(), path);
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
