// A frame's 24-bit DIB section made before it is stored, with the header that a table without one
// takes from it. CreateBitmapFromData fills it row by row through SetDIBits; the PNG decoder writes its
// rows straight into the section's memory while libpng reads them, so that no copy of the whole
// picture exists beside the frame. Both store it through CZBitmapUtil::StoreFrameSection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmaputil/ZBitmapUtil.h"

class CFrameSection {
 public:
  // A section of width x height (positive height: bottom-up rows). A size whose stride or image size a
  // table cannot record, or a header or section that cannot be had, leaves it without a bitmap.
  CFrameSection(HDC dc, int width, int height);
  // Deletes the bitmap and frees the header unless a table has taken them.
  ~CFrameSection();
  CFrameSection(const CFrameSection&) = delete;
  CFrameSection& operator=(const CFrameSection&) = delete;

  HBITMAP Bitmap() const { return bitmap_; }
  int Height() const { return height_; }
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(header_); }
  int32_t Stride() const { return stride_; }
  int32_t ImageSize() const { return imageSize_; }
  // Picture row y, counted from the top, in the section's memory: 3 * width bytes of blue, green, red.
  // Only while Bitmap() is not null, for a positive height and y below it.
  BYTE* Row(size_t y) const { return bits_ + (size_t(height_) - 1 - y) * size_t(stride_); }

  // Hand the bitmap or the header on; the section no longer deletes what it has handed on.
  HBITMAP TakeBitmap();
  ImageHeader* TakeHeader();

 private:
  int height_;
  HBITMAP bitmap_ = nullptr;
  BYTE* bits_ = nullptr;
  ImageHeader* header_ = nullptr;
  int32_t stride_ = 0;
  int32_t imageSize_ = 0;
};
