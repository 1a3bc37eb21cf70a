// Compositing: the image of slot 0 laid over the background of slot 2 through the mask of slot 1 into
// slot 3 (slots 4 to 7 for the second set), with four row buffers kept between calls so that composing
// the same frame index again over a changing background reads only the background.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "bitmaputil/store/ByteReader.h"
#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/store/SlotRoles.h"
#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/edit/ComposeBlend.h"
#include "bitmaputil/edit/Sections.h"

namespace {

// The four buffers, in the order of the cache's fields.
enum : int { kImageRows, kMaskRows, kBackgroundRows, kResultRows, kComposeBuffers };

constexpr int kReleaseOnly = 1;
constexpr int kComposeAndRelease = 2;
constexpr int kNotComposed = -1;
// Room past the last row for reads of a whole packed group.
constexpr size_t kBufferSlack = 16;
constexpr int32_t kStrideAlignment = 16;
constexpr unsigned kMaxColourEntries = 256;

// The bytes GetDIBits writes (and SetDIBits reads) for all rows of a header; false when the header
// describes no rows or its size does not fit.
bool RowBytesOfHeader(const BITMAPINFOHEADER& info, size_t* bytes) {
  if (info.biWidth <= 0 || info.biHeight == 0 || info.biBitCount == 0) return false;
  size_t bits = 0;
  if (!CheckedMul(size_t(info.biWidth), size_t(info.biBitCount), &bits) || bits > SIZE_MAX - 31) return false;
  const size_t stride = (bits + 31) / 32 * 4;
  const size_t rows = info.biHeight < 0 ? size_t(-int64_t{info.biHeight}) : size_t(info.biHeight);
  return CheckedMul(stride, rows, bytes);
}

// A copy of a header with its colour table; null when there is no memory.
ImageHeader* CopyHeader(const ImageHeader& header) {
  const unsigned entries = header.bmiHeader.biClrUsed <= kMaxColourEntries ? header.bmiHeader.biClrUsed : 0;
  ImageHeader* copy = AllocateImageHeader(entries);
  if (copy == nullptr) return nullptr;
  copy->bmiHeader = header.bmiHeader;
  copy->bmiHeader.biClrUsed = entries;
  if (entries > 0) std::memcpy(copy->bmiColors, header.bmiColors, entries * sizeof(RGBQUAD));
  return copy;
}

BITMAPINFO* InfoOf(ImageHeader* header) { return reinterpret_cast<BITMAPINFO*>(header); }

// Reads all rows of the bitmap into the buffer through the header; a bitmap that cannot be read leaves
// zeros, so that nothing of an earlier picture shows through. The buffer is cleared first: the read
// leaves the padding of its rows as it finds it, and where a mask or background has rows of another
// shape than the image's (the same byte size, another width), that padding lies under the image's
// pixels, which must come from the frames there now, not from an earlier read or unset memory.
bool ReadRows(HDC dc, HBITMAP bitmap, ImageHeader* header, BYTE* buffer, size_t bufferBytes) {
  std::memset(buffer, 0, bufferBytes);
  size_t bytes = 0;
  if (bitmap != nullptr && header != nullptr && RowBytesOfHeader(header->bmiHeader, &bytes) && bytes <= bufferBytes) {
    const LONG rows = header->bmiHeader.biHeight < 0 ? -header->bmiHeader.biHeight : header->bmiHeader.biHeight;
    if (GetDIBits(dc, bitmap, 0, UINT(rows), buffer, InfoOf(header), DIB_RGB_COLORS) > 0) return true;
  }
  std::memset(buffer, 0, bufferBytes);
  return false;
}

}  // namespace

int CZBitmapUtil::ComposeFrame(int mode, int set, int index) {
  if (set != composeCachedSet) {
    ReleaseComposeCache();
    composeCachedSet = set;
  }
  if (mode == kReleaseOnly) {
    ReleaseComposeCache();
    return kNotComposed;
  }
  if (!IsFrameIndex(index)) {
    lastError = kErrorNoPicture;
    return kNotComposed;
  }
  FrameTable* image = GetFrameTable(SlotOfRole(kImageSlot, set));
  FrameTable* mask = GetFrameTable(SlotOfRole(kMaskSlot, set));
  FrameTable* background = GetFrameTable(SlotOfRole(kBackgroundSlot, set));
  const int resultSlot = SlotOfRole(kResultSlot, set);
  if (image == nullptr || mask == nullptr || background == nullptr || GetFrameTable(resultSlot) == nullptr) {
    lastError = kErrorNoTable;
    return kNotComposed;
  }
  if (image->frames[index] == nullptr) lastError = kErrorNoImageFrame;
  if (mask->frames[index] == nullptr) lastError = kErrorNoMaskFrame;
  if (background->frames[index] == nullptr) {
    lastError = kErrorNoBackgroundFrame;
    return kNotComposed;
  }
  if (image->imageSize != mask->imageSize || image->imageSize != background->imageSize) return kNotComposed;
  // The buffers are measured by the image's header; without one there is nothing to measure them by.
  if (image->header == nullptr || background->header == nullptr || image->imageSize <= 0 || image->stride <= 0) {
    lastError = kErrorNoPicture;
    return kNotComposed;
  }
  const size_t imageBytes = size_t(image->imageSize);
  const LONG imageHeight = image->header->bmiHeader.biHeight;
  const size_t height = imageHeight < 0 ? size_t(-int64_t{imageHeight}) : size_t(imageHeight);

  // Made for the image of the first compose, and made again for an image that needs more.
  size_t bufferBytes = 0;
  if (!CheckedMul(height, size_t(image->stride % kStrideAlignment), &bufferBytes) ||
      bufferBytes > SIZE_MAX - imageBytes - kBufferSlack) {
    lastError = kErrorNoTable;
    return kNotComposed;
  }
  bufferBytes += imageBytes + kBufferSlack;
  bool fresh = false;
  if (composeRows[0] != nullptr && composeBufferBytes < bufferBytes) {
    ReleaseComposeCache();
    composeCachedSet = set;
  }
  if (composeRows[0] == nullptr) {
    for (BYTE*& rows : composeRows) rows = new (std::nothrow) BYTE[bufferBytes];
    for (BYTE* rows : composeRows) {
      if (rows == nullptr) {
        ReleaseComposeCache();
        composeCachedSet = set;
        lastError = kErrorNoTable;
        return kNotComposed;
      }
    }
    composeBufferBytes = bufferBytes;
    composeRowCount = int32_t(height);
    fresh = true;
  }

  // The result slot takes frames of the image's size; a bitmap of the image's own format is made at
  // the index when it has none there.
  FrameTable* result = GetFrameTable(resultSlot);
  // Tables of one byte size may still differ in shape (4 x 4 and 1 x 12): the result is reused only for
  // the image's width and height.
  const bool resultFits = result->header != nullptr && result->imageSize == image->imageSize &&
                          result->header->bmiHeader.biWidth == image->header->bmiHeader.biWidth &&
                          result->header->bmiHeader.biHeight == image->header->bmiHeader.biHeight;
  if (!resultFits || result->frames[index] == nullptr) {
    if (!resultFits && result->header != nullptr) {
      FrameTable* empty = NewTable();
      if (empty == nullptr) {
        lastError = kErrorNoTable;
        return kNotComposed;
      }
      DestroyTable(result);
      SetFrameTable(resultSlot, empty);
      result = empty;
    }
    const BITMAPINFOHEADER& info = image->header->bmiHeader;
    // A missing image leaves its format to the background, which is always there.
    HBITMAP model = image->frames[index] != nullptr ? image->frames[index] : background->frames[index];
    HBITMAP made = nullptr;
    {
      CMemoryDc dc;
      CSelection selection(dc.Get(), model);
      if (selection.Ok()) made = CreateCompatibleBitmap(dc.Get(), info.biWidth, int(height));
    }
    if (made == nullptr) {
      ReportLastError();
      lastError = kErrorDrawingFailed;
      return kNotComposed;
    }
    COwnedBitmap owned(made);
    if (result->header == nullptr) {
      ImageHeader* header = CopyHeader(*image->header);
      if (header == nullptr) {
        lastError = kErrorNoTable;
        return kNotComposed;
      }
      result->header = header;
      result->stride = image->stride;
      result->imageSize = image->imageSize;
    }
    if (result->frames[index] != nullptr) DeleteFrame(result, index);
    result->frames[index] = owned.Release();
  }

  CMemoryDc dc;
  if (index != composeCachedIndex || fresh) {
    ReadRows(dc.Get(), image->frames[index], image->header, composeRows[kImageRows], composeBufferBytes);
    ReadRows(dc.Get(), mask->frames[index], mask->header, composeRows[kMaskRows], composeBufferBytes);
  }
  ReadRows(dc.Get(), background->frames[index], background->header, composeRows[kBackgroundRows], composeBufferBytes);

  BlendComposePacked(composeRows[kImageRows], composeRows[kMaskRows], composeRows[kBackgroundRows],
                     composeRows[kResultRows], imageBytes);

  int lines = 0;
  size_t resultBytes = 0;
  if (RowBytesOfHeader(result->header->bmiHeader, &resultBytes) && resultBytes <= composeBufferBytes) {
    const LONG rows = result->header->bmiHeader.biHeight;
    lines = SetDIBits(dc.Get(), result->frames[index], 0, UINT(rows < 0 ? -rows : rows), composeRows[kResultRows],
                      InfoOf(result->header), DIB_RGB_COLORS);
  }
  if (lines <= 0) lastError = kErrorDrawingFailed;

  if (mode == kComposeAndRelease) ReleaseComposeCache();
  composeCachedIndex = index;
  return lines;
}

int CZBitmapUtil::ComposeFrameAt(int mode, int x, int y, int set, int index) {
  if (x < 0) {
    lastError = kErrorBadX;
    return kNotComposed;
  }
  if (y < 0) {
    lastError = kErrorBadY;
    return kNotComposed;
  }
  const int backgroundSlot = SlotOfRole(kBackgroundSlot, set);
  FrameTable* image = GetFrameTable(SlotOfRole(kImageSlot, set));
  FrameTable* background = GetFrameTable(backgroundSlot);
  if (image == nullptr || background == nullptr) {
    lastError = kErrorNoTable;
    return kNotComposed;
  }
  if (image->header == nullptr || background->header == nullptr || !IsFrameIndex(index)) {
    lastError = kErrorNoPicture;
    return kNotComposed;
  }
  // A background no larger than the image, or none at the index, is composed as it is.
  if (background->stride < image->stride || background->imageSize < image->imageSize ||
      background->frames[index] == nullptr) {
    return ComposeFrame(mode, set, index);
  }

  // The part of the background at (x, y), of the image's size, stands in for the background's table
  // for one compose.
  const int width = image->header->bmiHeader.biWidth;
  const int height = image->header->bmiHeader.biHeight;
  COwnedBitmap part(NewSection24(width, height));
  bool copied = false;
  if (part.Get() != nullptr) {
    CMemoryDc partDc;
    CMemoryDc backgroundDc;
    CSelection partSelection(partDc.Get(), part.Get());
    CSelection backgroundSelection(backgroundDc.Get(), background->frames[index]);
    copied = partSelection.Ok() && backgroundSelection.Ok() &&
             BitBlt(partDc.Get(), 0, 0, width, height, backgroundDc.Get(), x, y, SRCCOPY) != 0;
  }
  if (!copied) {
    lastError = kErrorDrawingFailed;
    return kNotComposed;
  }
  FrameTable* stand = NewTable();
  ImageHeader* header = stand != nullptr ? CopyHeader(*image->header) : nullptr;
  if (header == nullptr) {
    DestroyTable(stand);
    lastError = kErrorNoTable;
    return kNotComposed;
  }
  header->bmiHeader.biBitCount = 24;
  stand->header = header;
  stand->stride = image->stride;
  stand->imageSize = image->imageSize;
  stand->frames[index] = part.Release();

  SetFrameTable(backgroundSlot, stand);
  const int lines = ComposeFrame(mode, set, index);
  SetFrameTable(backgroundSlot, background);
  DestroyTable(stand);
  return lines;
}
