// One frame of the GIF export as a device-independent bitmap in one memory block: the 40-byte
// information header, the palette (2, 16 or 256 entries for 1, 4 and 8 bits, none for 24), then the
// rows, bottom row first. Coordinates are in storage order: y = 0 is the bottom row. A read outside
// the picture gives black (0) and a write there changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmaputil/store/CountedBlock.h"
#include "platform/win32.h"

class PaletteImage {
 public:
  PaletteImage() = default;
  virtual ~PaletteImage();
  PaletteImage(const PaletteImage&) = delete;
  PaletteImage& operator=(const PaletteImage&) = delete;

  // An image of the bitmap's size at 1 bit for a 1-bit bitmap, 4 for 2 to 4, 8 for 5 to 8 and 24
  // above, filled with the bitmap's pixels (and colours) as the screen reads them. False when the
  // bitmap cannot be described or read; the image is then empty.
  bool CreateFromBitmap(HBITMAP bitmap);
  // A zeroed image (black pixels, a zeroed palette) of 1, 4, 8 or 24 bits a pixel. False for another
  // depth, a size of 0 or below, a block whose size does not fit, or no memory; the image is then
  // empty.
  bool Create(int width, int height, int bitsPerPixel);

  BYTE GetPixelIndex(int x, int y) const;
  void SetPixelIndex(int x, int y, BYTE index);
  // Colours are COLORREF values (red in the low byte).
  COLORREF GetPixelColor(int x, int y) const;
  void SetPixelColor(int x, int y, COLORREF colour);
  // The palette entry nearest to the colour: the least sum of squared differences, the lowest index
  // among equals. 0 for an image without a palette.
  BYTE GetNearestIndex(COLORREF colour) const;
  // The standard palette of the image's depth: 256 colours at 8 bits, 16 at 4, black and white at 1.
  void SetStdPalette();
  // Reduces a 24-bit image to 8 bits with the standard palette, nearest colours only or with error
  // diffusion. True at once for an 8-bit image; false for fewer bits, no pixels, a target other than
  // 8 bits, or no memory for the new rows (the image is then as it was, less any diffused error).
  bool DecreaseBpp(int bits, bool errorDiffusion);
  // Takes over the other image's block; the other is empty afterwards.
  void Transfer(PaletteImage& other);

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBpp() const { return bitsPerPixel_; }
  size_t GetStride() const { return stride_; }
  bool HasPixels() const { return rows_ != nullptr; }
  // 2, 16 or 256 entries (blue, green, red, 0) for 1, 4 and 8 bits; none (null) for 24.
  int GetPaletteSize() const { return paletteSize_; }
  const RGBQUAD* GetPalette() const { return palette_; }
  // Storage row y (0 is the bottom row) of `GetStride()` bytes; y must lie within the picture.
  const BYTE* GetRow(int y) const { return rows_ + size_t(y) * stride_; }
  BYTE* GetRow(int y) { return rows_ + size_t(y) * stride_; }

  // The standard 256-colour palette's entry nearest to (red, green, blue): exactly GetNearestIndex of
  // an image with that palette, found through a table of candidate entries built once per process.
  static BYTE GetNearestStdIndex(int red, int green, int blue);

 private:
  void Free();
  bool Contains(int x, int y) const { return rows_ != nullptr && x >= 0 && y >= 0 && x < width_ && y < height_; }

  // Header, palette, rows: memory that counts against the bitmap ceiling, as the frames it is made from.
  CCountedBlock memory_;
  BYTE* block_ = nullptr;
  RGBQUAD* palette_ = nullptr;
  BYTE* rows_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 0;
  int paletteSize_ = 0;
  size_t stride_ = 0;
};
