// The BMP decoder's inner pieces: the canonical layout that the header reader makes of a file, the
// format's limits, and the two pixel walks (plain rows and run-length data).
//
// Public format documents: "BITMAPINFOHEADER", "BITMAPV4HEADER", "BITMAPV5HEADER" and "Bitmap
// Compression" in the Win32 GDI documentation; the OS/2 1.x and 2.x bitmap headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/codecs/picture.h"
#include "platform/core/reader.h"

namespace pv::codecs::bmp {

// Format limits (what a sane file can announce); the memory policy is the ceiling in MakeSurface.
constexpr int64_t kMaxBmpSide = 65535;      // width and height, each
constexpr int kMaxBmpPaletteEntries = 256;  // colours an 8-bit index can reach

// Sizes of the DIB headers we read. OS/2 2.x headers may be 16 or 64 bytes; a 40-byte OS/2 2.x header
// cannot be told from the Windows one and needs no telling.
constexpr uint32_t kCoreHeaderBytes = 12;  // OS/2 1.x: 16-bit width and height, 3-byte palette entries
constexpr uint32_t kOs2ShortHeaderBytes = 16;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kV2HeaderBytes = 52;  // colour masks in the header
constexpr uint32_t kV3HeaderBytes = 56;  // and an alpha mask
constexpr uint32_t kOs2HeaderBytes = 64;
constexpr uint32_t kV4HeaderBytes = 108;
constexpr uint32_t kV5HeaderBytes = 124;

// biCompression values. BI_ALPHABITFIELDS comes from Windows CE; in a 64-byte OS/2 header 3 and 4 mean
// Huffman 1D and RLE24, which we do not decode.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitFields = 3;
constexpr uint32_t kBiAlphaBitFields = 6;

// One named reason for every way a file can fail; DecodeBmp folds them into DecodeResult.
enum class BmpStatus {
  kOk,
  kNotBmp,           // no "BM" signature
  kTruncatedHeader,  // the file ends inside the headers, masks or palette
  kBadHeaderSize,    // a DIB header size we do not know
  kBadPlanes,        // planes other than 1
  kBadDepth,         // bits a pixel other than 1, 2, 4, 8, 16, 24, 32
  kBadCompression,   // an unknown compression, or one that does not fit the depth
  kTopDownRle,       // run-length data must be stored bottom-up
  kBadSize,          // width or height zero or a negative width
  kTooLarge,         // a side over kMaxBmpSide
  kBadPalette,       // more colours announced than the depth allows, and not stored in the file
  kBadMasks,         // colour masks empty, not contiguous, overlapping or wider than a pixel
  kBadPixelOffset,   // bfOffBits inside the headers or at or past the end of the file
  kTruncatedPixels,  // the pixel array or run-length data ends early
  kNoSurface,        // MakeSurface refused (allocation ceiling or no memory)
};

enum class BmpEncoding { kRows, kRle8, kRle4 };

// One colour channel of a 16- or 32-bit pixel: the bits (pixel & mask) >> shift, `bits` wide.
struct BmpChannel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

// What ReadBmpLayout makes of a file. After it returns kOk the walks may assume:
//  - 1 <= width, height <= kMaxBmpSide;
//  - bpp is 1, 2, 4, 8, 16, 24 or 32; kRle8 only with 8 and kRle4 only with 4 bits, never top-down;
//  - palette has kMaxBmpPaletteEntries entries (B, G, R, 0): those the file holds, then black, so any
//    index a pixel can hold reads a colour without a check;
//  - for 16 and 32 bits, red, green and blue are non-empty, contiguous, disjoint and inside the pixel;
//  - pixelOffset < file size; for kRows, stride is the padded row length and the file holds all
//    stride * height bytes from pixelOffset on (a short array is refused before any pixel memory).
struct BmpLayout {
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bpp = 0;
  BmpEncoding encoding = BmpEncoding::kRows;
  std::array<std::array<uint8_t, 4>, kMaxBmpPaletteEntries> palette{};
  BmpChannel red, green, blue;
  size_t pixelOffset = 0;
  size_t stride = 0;
};

// Reads the file header, the DIB header, the masks and the palette.
[[nodiscard]] BmpStatus ReadBmpLayout(const uint8_t* data, size_t size, BmpLayout* layout);
// The same from the first `headSize` bytes of a file of `size` bytes: the headers are read from them,
// the pixel offset and array are checked against the whole size. kHeadBytes hold every header, mask
// and palette a file can have; a shorter head (of a shorter file) may fail where the whole would not.
[[nodiscard]] BmpStatus ReadBmpLayout(const uint8_t* head, size_t headSize, size_t size, BmpLayout* layout);
constexpr size_t kHeadBytes = 14 + kV5HeaderBytes + 16 + 4 * kMaxBmpPaletteEntries;

// Fills `surface` from uncompressed rows read from the file at the layout's pixel offset, a band of
// rows at a time (kTruncatedPixels when the file holds fewer bytes than the layout says).
[[nodiscard]] BmpStatus DecodeBmpRowsFromFile(const BmpLayout& layout, std::FILE* file, gdi::Surface* surface);

// Fills `surface` (kPictureBpp bits, width x height of the layout, zero-filled) from uncompressed rows.
[[nodiscard]] BmpStatus DecodeBmpRows(const BmpLayout& layout, ByteReader& in, gdi::Surface* surface);

// Fills `surface` from RLE8 or RLE4 data. Pixels the data never reaches keep their colour (black).
[[nodiscard]] BmpStatus DecodeBmpRle(const BmpLayout& layout, ByteReader& in, gdi::Surface* surface);

// DecodeBmp with the reason of a failure; DecodeBmp is this with the reason folded away.
[[nodiscard]] BmpStatus DecodeBmpDetailed(const uint8_t* data, size_t size, DecodedPicture* out);

}  // namespace pv::codecs::bmp
