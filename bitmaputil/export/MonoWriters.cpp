// The writers of the monochrome pictures of mobile phones, the formats that LoadWBMPFile and
// LoadOTABitmapFile read:
//
// WBMP (type 0): 0, 0, width, height, then one row of whole bytes for every pixel row from the top,
// the first pixel in the most significant bit, a set bit white.
// OTA bitmap: 0, width, height, 1, then one bit stream in rows from the top without row padding, the
// first pixel in the most significant bit of the byte at offset 4, a set bit black.
//
// A pixel becomes black or white by random dithering: each of its blue, green and red bytes in turn is
// compared with a fresh threshold, and the first byte at or below its threshold makes it black.
// Thresholds run from 0 to 128, so a pixel whose three bytes all exceed 128 is always white, a black
// one always black, and the others are white the more often the brighter they are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/export/ReplacedFile.h"
#include "bitmaputil/export/WrittenFile.h"

namespace {

// Width and height are single header bytes in both formats.
constexpr int kMaxMonoExtent = 255;
constexpr size_t kMonoHeaderBytes = 4;
constexpr size_t kBytesPerPixel = 3;
constexpr size_t kBitsPerByte = 8;
// The thresholds are r / 255 for r uniform in 0 to 32767. RAND_MAX is 32767 on Windows, where the
// remainder is the generator's plain value, and larger elsewhere.
constexpr int kRandomValues = 32768;
constexpr int kThresholdDivisor = 255;
// The store uses code 14 for "no memory" in its export.
constexpr int32_t kErrorNoMemory = kErrorDrawingFailed;

// A fresh threshold from the standard library's generator, which the module never seeds.
inline int Threshold() { return (std::rand() % kRandomValues) / kThresholdDivisor; }

// True for a pixel that comes out black. Blue, then green, then red, each against a threshold of its
// own, drawn only when its comparison is made.
inline bool IsDark(const BYTE* bgr) {
  return bgr[0] <= Threshold() || bgr[1] <= Threshold() || bgr[2] <= Threshold();
}

// What the writers need of the table, checked once before any file is made: the extents and a stride
// under which every pixel of the picture lies inside the buffer of `imageSize` bytes.
struct MonoFrame {
  size_t width = 0;
  size_t height = 0;
  size_t stride = 0;
};

// The lastError code that refuses the table, or kErrorNone with the frame filled in.
int32_t CheckMonoFrame(const BYTE* buffer, const FrameTable* table, const char* path, MonoFrame* frame) {
  if (path == nullptr) return kErrorNoFileName;
  if (table == nullptr) return kErrorNoTable;
  if (table->header == nullptr || buffer == nullptr) return kErrorNoPicture;
  const BITMAPINFOHEADER& info = table->header->bmiHeader;
  if (info.biWidth > kMaxMonoExtent || info.biHeight > kMaxMonoExtent) return kErrorTooLargeForMono;
  // Extents of at most 255 keep every product below in range; only the table's own fields can fail.
  if (info.biWidth < 0 || info.biHeight < 0 || table->stride < 0 || table->imageSize < 0) return kErrorCannotWrite;
  frame->width = size_t(info.biWidth);
  frame->height = size_t(info.biHeight);
  frame->stride = size_t(table->stride);
  if (frame->height > 0 && (frame->stride < frame->width * kBytesPerPixel ||
                            frame->stride > size_t(table->imageSize) / frame->height)) {
    return kErrorCannotWrite;
  }
  return kErrorNone;
}

// The buffer's row of the picture's row y, counted from the top: the buffer holds the bottom row first.
inline const BYTE* TopDownRow(const BYTE* buffer, const MonoFrame& frame, size_t y) {
  return buffer + (frame.height - 1 - y) * frame.stride;
}

// Writes the block and measures the file again; the file's size, or 0 with code 20, the file at the
// path then as it was.
int WriteBlock(const BYTE* block, size_t bytes, const char* path, int32_t* lastError) {
  CReplacedFile target(path);
  {
    CFile file(std::fopen(target.Path(), "wb"));
    if (file == nullptr) {
      *lastError = kErrorCannotWrite;
      return 0;
    }
    const size_t written = std::fwrite(block, 1, bytes, file.get());
    // Buffered bytes that cannot be flushed at the close were not written either.
    const bool closed = std::fclose(file.release()) == 0;
    if (written != bytes || !closed || !target.Commit()) {
      *lastError = kErrorCannotWrite;
      return 0;
    }
  }
  const long measured = MeasureWrittenFile(path);
  if (measured < 0 || size_t(measured) != bytes) {
    *lastError = kErrorCannotWrite;
    return 0;
  }
  return int(measured);
}

// A WBMP size: one byte, or with `standard` a size of 128 or more as the WBMP standard's multi-byte
// integer (WAP-237, 5.4: seven bits a byte, the most significant first, a set top bit announcing
// another byte); sizes stop at 255, so two bytes hold it. The bytes put.
constexpr size_t kMaxWbmpHeaderBytes = 6;
constexpr size_t kFirstTwoByteSize = 0x80;

size_t PutWbmpSize(size_t size, bool standard, BYTE* out) {
  if (!standard || size < kFirstTwoByteSize) {
    out[0] = BYTE(size);
    return 1;
  }
  out[0] = BYTE(0x80 | size >> 7);
  out[1] = BYTE(size & 0x7F);
  return 2;
}

}  // namespace

int CZBitmapUtil::WriteOTABitmapFile(const BYTE* buffer, FrameTable* table, const char* path) {
  MonoFrame frame;
  if (const int32_t code = CheckMonoFrame(buffer, table, path, &frame); code != kErrorNone) {
    lastError = code;
    return 0;
  }
  const size_t bits = frame.width * frame.height;
  const size_t bytes = kMonoHeaderBytes + (bits + kBitsPerByte - 1) / kBitsPerByte;
  // Zero-filled: white, and the low bits of a last byte that is not full stay 0.
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[bytes]());
  if (block == nullptr) {
    lastError = kErrorNoMemory;
    return 0;
  }
  block[0] = 0;  // info field
  block[1] = BYTE(frame.width);
  block[2] = BYTE(frame.height);
  block[3] = 1;  // depth

  // One bit stream across row ends: the cursor moves on after every pixel.
  BYTE* out = block.get() + kMonoHeaderBytes;
  unsigned mask = 0x80;
  for (size_t y = 0; y < frame.height; ++y) {
    const BYTE* pixel = TopDownRow(buffer, frame, y);
    for (size_t x = 0; x < frame.width; ++x, pixel += kBytesPerPixel) {
      if (IsDark(pixel)) *out |= BYTE(mask);
      mask >>= 1;
      if (mask == 0) {
        mask = 0x80;
        ++out;
      }
    }
  }
  return WriteBlock(block.get(), bytes, path, &lastError);
}

int CZBitmapUtil::WriteWBMPFile(const BYTE* buffer, FrameTable* table, const char* path) {
  MonoFrame frame;
  if (const int32_t code = CheckMonoFrame(buffer, table, path, &frame); code != kErrorNone) {
    lastError = code;
    return 0;
  }
  // Type 0, fixed header 0, then width and height: single bytes, or the standard's multi-byte integers.
  BYTE header[kMaxWbmpHeaderBytes] = {0, 0};
  size_t headerBytes = 2;
  headerBytes += PutWbmpSize(frame.width, wbmpStandardSizes != 0, header + headerBytes);
  headerBytes += PutWbmpSize(frame.height, wbmpStandardSizes != 0, header + headerBytes);
  const size_t rowBytes = (frame.width + kBitsPerByte - 1) / kBitsPerByte;
  const size_t bytes = headerBytes + frame.height * rowBytes;
  // Zero-filled: black, and the unused low bits of each row's last byte stay 0.
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[bytes]());
  if (block == nullptr) {
    lastError = kErrorNoMemory;
    return 0;
  }
  std::copy_n(header, headerBytes, block.get());

  // Every row starts on a byte of its own, its first pixel in the most significant bit.
  for (size_t y = 0; y < frame.height; ++y) {
    const BYTE* pixel = TopDownRow(buffer, frame, y);
    BYTE* out = block.get() + headerBytes + y * rowBytes;
    for (size_t x = 0; x < frame.width; ++x, pixel += kBytesPerPixel) {
      if (!IsDark(pixel)) out[x / kBitsPerByte] |= BYTE(0x80u >> (x % kBitsPerByte));
    }
  }
  return WriteBlock(block.get(), bytes, path, &lastError);
}

BYTE CZBitmapUtil::SetWBMPStandardSizes(BYTE standard) {
  const BYTE previous = wbmpStandardSizes;
  wbmpStandardSizes = standard;
  return previous;
}
