// The BMP header reader: the file header, the DIB header in any of its known sizes, the colour masks
// and the palette, made into one BmpLayout so that the pixel walks need no knowledge of header versions.
#include <algorithm>
#include <bit>

#include "platform/codecs/bmp_format.h"

namespace pv::codecs::bmp {
namespace {

// The fields of any DIB header version, with the values a shorter header leaves implied.
struct DibHeader {
  uint32_t size = 0;
  int64_t width = 0;
  int64_t height = 0;
  uint16_t planes = 0;
  uint16_t bpp = 0;
  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  bool masksInHeader = false;
  uint32_t masks[3] = {0, 0, 0};
};

bool IsKnownHeaderSize(uint32_t size) {
  switch (size) {
    case kCoreHeaderBytes:
    case kOs2ShortHeaderBytes:
    case kInfoHeaderBytes:
    case kV2HeaderBytes:
    case kV3HeaderBytes:
    case kOs2HeaderBytes:
    case kV4HeaderBytes:
    case kV5HeaderBytes:
      return true;
    default:
      return false;
  }
}

BmpStatus ReadDibHeader(ByteReader& in, DibHeader* dib) {
  if (!in.ReadU32LE(&dib->size)) return BmpStatus::kTruncatedHeader;
  if (!IsKnownHeaderSize(dib->size)) return BmpStatus::kBadHeaderSize;
  const uint8_t* bytes = in.Take(dib->size - 4);
  if (bytes == nullptr) return BmpStatus::kTruncatedHeader;
  ByteReader h(bytes, dib->size - 4);

  bool ok = true;
  if (dib->size == kCoreHeaderBytes) {
    uint16_t width = 0, height = 0;
    ok = h.ReadU16LE(&width) && h.ReadU16LE(&height) && h.ReadU16LE(&dib->planes) && h.ReadU16LE(&dib->bpp);
    dib->width = width;
    dib->height = height;
  } else {
    int32_t width = 0, height = 0;
    ok = h.ReadI32LE(&width) && h.ReadI32LE(&height) && h.ReadU16LE(&dib->planes) && h.ReadU16LE(&dib->bpp);
    dib->width = width;
    dib->height = height;
    if (ok && dib->size >= kInfoHeaderBytes) {
      uint32_t imageSize = 0, colorsImportant = 0;
      int32_t xPerMetre = 0, yPerMetre = 0;
      ok = h.ReadU32LE(&dib->compression) && h.ReadU32LE(&imageSize) && h.ReadI32LE(&xPerMetre) &&
           h.ReadI32LE(&yPerMetre) && h.ReadU32LE(&dib->colorsUsed) && h.ReadU32LE(&colorsImportant);
    }
    // The 64-byte OS/2 header continues with fields of its own, not with masks.
    dib->masksInHeader = dib->size >= kV2HeaderBytes && dib->size != kOs2HeaderBytes;
    if (ok && dib->masksInHeader) {
      ok = h.ReadU32LE(&dib->masks[0]) && h.ReadU32LE(&dib->masks[1]) && h.ReadU32LE(&dib->masks[2]);
    }
  }
  return ok ? BmpStatus::kOk : BmpStatus::kTruncatedHeader;
}

bool MakeChannel(uint32_t mask, int bpp, BmpChannel* channel) {
  if (mask == 0) return false;
  if (bpp < 32 && (mask >> bpp) != 0) return false;
  const int shift = std::countr_zero(mask);
  const uint32_t bits = mask >> shift;
  if ((bits & (bits + 1)) != 0) return false;  // a gap inside the mask
  channel->mask = mask;
  channel->shift = shift;
  channel->bits = std::popcount(bits);
  return true;
}

BmpStatus MakeChannels(const uint32_t masks[3], int bpp, BmpLayout* layout) {
  if ((masks[0] & masks[1]) != 0 || (masks[0] & masks[2]) != 0 || (masks[1] & masks[2]) != 0) {
    return BmpStatus::kBadMasks;
  }
  if (!MakeChannel(masks[0], bpp, &layout->red) || !MakeChannel(masks[1], bpp, &layout->green) ||
      !MakeChannel(masks[2], bpp, &layout->blue)) {
    return BmpStatus::kBadMasks;
  }
  return BmpStatus::kOk;
}

// Sets the encoding and the colour masks; `in` stands after the DIB header, where a 40-byte header
// keeps its masks.
BmpStatus ReadEncoding(ByteReader& in, const DibHeader& dib, BmpLayout* layout) {
  const bool os2 = dib.size == kOs2HeaderBytes;
  const int bpp = layout->bpp;
  uint32_t masks[3] = {0, 0, 0};
  switch (dib.compression) {
    case kBiRgb:
      layout->encoding = BmpEncoding::kRows;
      if (bpp == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;  // 5-5-5, the top bit unused
      } else if (bpp == 32) {
        masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
      } else {
        return BmpStatus::kOk;
      }
      return MakeChannels(masks, bpp, layout);
    case kBiRle8:
    case kBiRle4: {
      const bool eight = dib.compression == kBiRle8;
      if (bpp != (eight ? 8 : 4)) return BmpStatus::kBadCompression;
      if (layout->topDown) return BmpStatus::kTopDownRle;
      layout->encoding = eight ? BmpEncoding::kRle8 : BmpEncoding::kRle4;
      return BmpStatus::kOk;
    }
    case kBiBitFields:
    case kBiAlphaBitFields: {
      if (os2 || (bpp != 16 && bpp != 32)) return BmpStatus::kBadCompression;
      layout->encoding = BmpEncoding::kRows;
      if (dib.masksInHeader) {
        std::copy(dib.masks, dib.masks + 3, masks);
      } else {
        // After a 40-byte header: red, green, blue, and for BI_ALPHABITFIELDS an alpha mask we do not use.
        uint32_t alpha = 0;
        if (!in.ReadU32LE(&masks[0]) || !in.ReadU32LE(&masks[1]) || !in.ReadU32LE(&masks[2])) {
          return BmpStatus::kTruncatedHeader;
        }
        if (dib.compression == kBiAlphaBitFields && !in.ReadU32LE(&alpha)) return BmpStatus::kTruncatedHeader;
      }
      return MakeChannels(masks, bpp, layout);
    }
    default:
      return BmpStatus::kBadCompression;
  }
}

// Reads the palette of a paletted file; `in` stands at its first entry.
BmpStatus ReadPalette(ByteReader& in, const DibHeader& dib, BmpLayout* layout) {
  const size_t entryBytes = dib.size == kCoreHeaderBytes ? 3 : 4;
  const size_t depthEntries = size_t(1) << layout->bpp;
  // The core header has no colour count; 0 means the depth's full table.
  size_t entries = (dib.size == kCoreHeaderBytes || dib.colorsUsed == 0) ? depthEntries : dib.colorsUsed;
  const size_t gapBytes = layout->pixelOffset - in.Position();
  if (entries > depthEntries) {
    // Some writers store oversize tables; the entries an index cannot reach are skipped. A count that
    // does not even fit before the pixels is a broken header.
    size_t tableBytes = 0;
    if (!CheckedMul(entries, entryBytes, &tableBytes) || tableBytes > gapBytes) return BmpStatus::kBadPalette;
    entries = depthEntries;
  }
  // A table never runs into the pixels: OS/2 files with short tables tell their length only this way.
  entries = std::min(entries, gapBytes / entryBytes);
  for (size_t i = 0; i < entries; ++i) {
    uint8_t bgr[4] = {0, 0, 0, 0};
    if (!in.ReadBytes(bgr, entryBytes)) return BmpStatus::kTruncatedHeader;
    layout->palette[i] = {bgr[0], bgr[1], bgr[2], 0};
  }
  return BmpStatus::kOk;
}

}  // namespace

BmpStatus ReadBmpLayout(const uint8_t* data, size_t size, BmpLayout* layout) {
  return ReadBmpLayout(data, size, size, layout);
}

BmpStatus ReadBmpLayout(const uint8_t* head, size_t headSize, size_t size, BmpLayout* layout) {
  *layout = BmpLayout{};
  if (head == nullptr || headSize > size) return BmpStatus::kNotBmp;
  ByteReader in(head, headSize);
  uint8_t magic[2] = {0, 0};
  if (!in.ReadBytes(magic, 2) || magic[0] != 'B' || magic[1] != 'M') return BmpStatus::kNotBmp;

  // bfSize and the two reserved words are ignored: writers fill them with header sizes and hotspots.
  uint32_t fileSize = 0, offBits = 0;
  uint16_t reserved1 = 0, reserved2 = 0;
  if (!in.ReadU32LE(&fileSize) || !in.ReadU16LE(&reserved1) || !in.ReadU16LE(&reserved2) ||
      !in.ReadU32LE(&offBits)) {
    return BmpStatus::kTruncatedHeader;
  }

  DibHeader dib;
  BmpStatus status = ReadDibHeader(in, &dib);
  if (status != BmpStatus::kOk) return status;
  if (dib.planes != 1) return BmpStatus::kBadPlanes;
  switch (dib.bpp) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return BmpStatus::kBadDepth;
  }
  // A negative height stores the rows top-down; a negative width means nothing.
  if (dib.width <= 0 || dib.height == 0) return BmpStatus::kBadSize;
  const int64_t height = dib.height < 0 ? -dib.height : dib.height;
  if (dib.width > kMaxBmpSide || height > kMaxBmpSide) return BmpStatus::kTooLarge;
  layout->width = int(dib.width);
  layout->height = int(height);
  layout->topDown = dib.height < 0;
  layout->bpp = dib.bpp;

  status = ReadEncoding(in, dib, layout);
  if (status != BmpStatus::kOk) return status;

  if (offBits < in.Position() || offBits >= size) return BmpStatus::kBadPixelOffset;
  layout->pixelOffset = offBits;

  if (layout->bpp <= 8) {
    status = ReadPalette(in, dib, layout);
    if (status != BmpStatus::kOk) return status;
  }

  if (layout->encoding == BmpEncoding::kRows) {
    size_t rowBits = 0, arrayBytes = 0;
    if (!CheckedMul(size_t(layout->width), size_t(layout->bpp), &rowBits)) return BmpStatus::kTooLarge;
    layout->stride = (rowBits + 31) / 32 * 4;
    if (!CheckedMul(layout->stride, size_t(layout->height), &arrayBytes)) return BmpStatus::kTooLarge;
    // A short pixel array is refused before any pixel memory is made for it.
    if (arrayBytes > size - layout->pixelOffset) return BmpStatus::kTruncatedPixels;
  }
  return BmpStatus::kOk;
}

}  // namespace pv::codecs::bmp
