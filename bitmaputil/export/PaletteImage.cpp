// The GIF export's frame image: its block, made and handed over, and its pixel access by index and by
// colour.
#include "bitmaputil/export/PaletteImage.h"

#include <cstdint>
#include <cstdlib>

#include "bitmaputil/store/ByteReader.h"
#include "bitmaputil/store/Guards.h"

namespace {

constexpr int kInfoHeaderBytes = 40;
constexpr int kTrueColourBits = 24;
constexpr int kPalettedBits = 8;

}  // namespace

PaletteImage::~PaletteImage() { Free(); }

// Returns the image to its empty state. Contains() tests rows_, so clearing it makes the pixel
// accessors treat each coordinate as outside.
void PaletteImage::Free() {
  memory_.Release();
  block_ = nullptr;
  palette_ = nullptr;
  rows_ = nullptr;
  width_ = height_ = bitsPerPixel_ = paletteSize_ = 0;
  stride_ = 0;
}

bool PaletteImage::Create(int width, int height, int bitsPerPixel) {
  // Dropping the old block first means that each early return below leaves an empty image, not the
  // previous picture.
  Free();
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != kPalettedBits && bitsPerPixel != kTrueColourBits) {
    return false;
  }
  if (width <= 0 || height <= 0) return false;
  size_t rowBits = 0;
  size_t imageBytes = 0;
  // The second test leaves room for the 31 added in the rounding below, which could otherwise wrap
  // to a tiny stride.
  if (!CheckedMul(size_t(width), size_t(bitsPerPixel), &rowBits) || rowBits > SIZE_MAX - 31) return false;
  // Rows are padded to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes.
  const size_t stride = (rowBits + 31) / 32 * 4;
  if (!CheckedMul(stride, size_t(height), &imageBytes)) return false;
  // The header records the size of the rows in 32 bits.
  if (imageBytes > 0xFFFFFFFFu) return false;
  // One entry for each value an index can take: 4 bits give 16 entries, so the rows start 40 + 4 *
  // 16 = 104 bytes into the block.
  const int paletteSize = bitsPerPixel <= kPalettedBits ? 1 << bitsPerPixel : 0;
  const size_t headerBytes = kInfoHeaderBytes + sizeof(RGBQUAD) * size_t(paletteSize);
  if (imageBytes > SIZE_MAX - headerBytes) return false;
  // Zeroed: black rows and a zeroed palette.
  if (!memory_.Allocate(headerBytes + imageBytes)) return false;
  block_ = memory_.Get();

  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block_);
  header->biSize = kInfoHeaderBytes;
  header->biWidth = width;
  header->biHeight = height;  // positive: bottom row first
  header->biPlanes = 1;
  header->biBitCount = WORD(bitsPerPixel);
  header->biCompression = BI_RGB;
  header->biSizeImage = DWORD(imageBytes);
  header->biClrUsed = DWORD(paletteSize);
  palette_ = paletteSize > 0 ? reinterpret_cast<RGBQUAD*>(block_ + kInfoHeaderBytes) : nullptr;
  rows_ = block_ + headerBytes;
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel;
  paletteSize_ = paletteSize;
  stride_ = stride;
  return true;
}

bool PaletteImage::CreateFromBitmap(HBITMAP bitmap) {
  Free();
  BITMAP description{};
  if (bitmap == nullptr || GetObjectA(bitmap, sizeof description, &description) == 0) return false;
  const int depth = description.bmBitsPixel;
  const int bits = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= kPalettedBits ? kPalettedBits : kTrueColourBits;
  if (!Create(description.bmWidth, description.bmHeight, bits)) return false;
  CWindowDc screen(nullptr);
  // The header filled in by Create() tells GetDIBits which depth and row order to deliver. With
  // DIB_RGB_COLORS it also writes the colour table behind that header, which is where palette_
  // points. Without a screen context the read counts as failed.
  const int lines = screen.Get() == nullptr ? 0
                                            : GetDIBits(screen.Get(), bitmap, 0, UINT(height_), rows_,
                                                        reinterpret_cast<BITMAPINFO*>(block_), DIB_RGB_COLORS);
  if (lines == 0) {
    Free();
    return false;
  }
  return true;
}

BYTE PaletteImage::GetPixelIndex(int x, int y) const {
  if (!Contains(x, y)) return 0;
  // The byte that holds the pixel: at 4 bits, x = 5 gives 20 / 8 = byte 2, and being odd it sits
  // in the low half.
  const BYTE* byte = GetRow(y) + size_t(x) * size_t(bitsPerPixel_) / 8;
  switch (bitsPerPixel_) {
    case 4:
      return x % 2 == 0 ? BYTE(*byte >> 4) : BYTE(*byte & 0x0F);
    case 1:
      // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 7 - 2 = 5.
      return BYTE((*byte >> (7 - x % 8)) & 1);
    default:
      return *byte;
  }
}

// Below 8 bits a byte is shared, so the neighbours' bits are kept and the index is cut to the
// depth: 0x1F at 4 bits stores 0x0F.
void PaletteImage::SetPixelIndex(int x, int y, BYTE index) {
  if (!Contains(x, y)) return;
  BYTE* byte = GetRow(y) + size_t(x) * size_t(bitsPerPixel_) / 8;
  switch (bitsPerPixel_) {
    case 4:
      *byte = x % 2 == 0 ? BYTE((*byte & 0x0F) | ((index & 0x0F) << 4)) : BYTE((*byte & 0xF0) | (index & 0x0F));
      break;
    case 1: {
      const BYTE bit = BYTE(0x80 >> (x % 8));
      *byte = (index & 1) != 0 ? BYTE(*byte | bit) : BYTE(*byte & ~bit);
      break;
    }
    default:
      *byte = index;
      break;
  }
}

COLORREF PaletteImage::GetPixelColor(int x, int y) const {
  if (!Contains(x, y)) return 0;
  if (palette_ != nullptr) {
    // The index needs no check, as the palette has an entry for each value the depth can hold.
    const RGBQUAD& entry = palette_[GetPixelIndex(x, y)];
    return RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
  }
  const BYTE* pixel = GetRow(y) + size_t(x) * 3;
  return RGB(pixel[2], pixel[1], pixel[0]);
}

void PaletteImage::SetPixelColor(int x, int y, COLORREF colour) {
  if (!Contains(x, y)) return;
  if (palette_ != nullptr) {
    SetPixelIndex(x, y, GetNearestIndex(colour));
    return;
  }
  BYTE* pixel = GetRow(y) + size_t(x) * 3;
  pixel[0] = GetBValue(colour);
  pixel[1] = GetGValue(colour);
  pixel[2] = GetRValue(colour);
}
void PaletteImage::Transfer(PaletteImage& other) {
  // Without this test, Free() would release the very block that is to be taken over.
  if (&other == this) return;
  Free();
  other.memory_.MoveTo(memory_);
  // These pointers lead into the block just moved, so they hold only while MoveTo() hands over the
  // same memory at the same address.
  block_ = other.block_;
  palette_ = other.palette_;
  rows_ = other.rows_;
  width_ = other.width_;
  height_ = other.height_;
  bitsPerPixel_ = other.bitsPerPixel_;
  paletteSize_ = other.paletteSize_;
  stride_ = other.stride_;
  other.block_ = nullptr;
  other.palette_ = nullptr;
  other.rows_ = nullptr;
  other.Free();
}
