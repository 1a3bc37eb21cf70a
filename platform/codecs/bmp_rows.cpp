// Uncompressed BMP rows into rows of the picture depth (B, G, R, and a 0 at 32 bits): one tight loop
// per depth, chosen once per picture.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/codecs/bmp_format.h"

namespace pv::codecs::bmp {
namespace {

using Colour = std::array<uint8_t, 4>;

constexpr size_t kOut = kPictureBytesPerPixel;

// The rows read from a file at a time: about this many bytes.
constexpr size_t kFileBandBytes = size_t(256) << 10;

// A channel value of `bits` bits to 8 bits, rounded to nearest: 31 of 5 bits is 255, not 248.
uint8_t ScaleToByte(uint32_t value, int bits) {
  const uint64_t top = (uint64_t(1) << bits) - 1;
  return uint8_t((uint64_t(value) * 255 + top / 2) / top);
}

// Channels of up to kTableBits bits are scaled by a table; wider ones (only in odd 32-bit layouts) by
// the division itself.
constexpr int kTableBits = 16;

struct ScaledChannel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  std::vector<uint8_t> table;
};

struct RowContext {
  int width = 0;
  const Colour* palette = nullptr;
  ScaledChannel channels[3];  // blue, green, red: the order of the output bytes
};

using RowFn = void (*)(const uint8_t* src, const RowContext& ctx, uint8_t* dst);

template <int kBits>
void PalettedRow(const uint8_t* src, const RowContext& ctx, uint8_t* dst) {
  constexpr int kPerByte = 8 / kBits;
  constexpr unsigned kIndexMask = (1u << kBits) - 1;
  const Colour* palette = ctx.palette;
  int x = 0;
  for (; x + kPerByte <= ctx.width; x += kPerByte) {
    const unsigned byte = *src++;
    for (int i = 0; i < kPerByte; ++i) {
      std::memcpy(dst, palette[(byte >> (8 - kBits * (i + 1))) & kIndexMask].data(), kOut);
      dst += kOut;
    }
  }
  if (x < ctx.width) {
    const unsigned byte = *src;
    for (int i = 0; x < ctx.width; ++i, ++x) {
      std::memcpy(dst, palette[(byte >> (8 - kBits * (i + 1))) & kIndexMask].data(), kOut);
      dst += kOut;
    }
  }
}

// Plain B, G, R pixels of `kIn` bytes (24 bits, or 32 with the usual masks 0xFF0000, 0xFF00, 0xFF):
// the bytes are already ours but for the fourth.
template <size_t kIn>
void BgrRow(const uint8_t* src, const RowContext& ctx, uint8_t* dst) {
  if constexpr (kIn == kOut && kOut == 3) {
    std::memcpy(dst, src, size_t(ctx.width) * 3);
  } else {
    for (int x = 0; x < ctx.width; ++x, src += kIn, dst += kOut) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      if constexpr (kOut == 4) dst[3] = 0;
    }
  }
}

template <int kBytes, bool kWide>
void BitFieldsRow(const uint8_t* src, const RowContext& ctx, uint8_t* dst) {
  for (int x = 0; x < ctx.width; ++x, src += kBytes, dst += kOut) {
    uint32_t pixel = uint32_t(src[0]) | (uint32_t(src[1]) << 8);
    if constexpr (kBytes == 4) pixel |= (uint32_t(src[2]) << 16) | (uint32_t(src[3]) << 24);
    for (int c = 0; c < 3; ++c) {
      const ScaledChannel& ch = ctx.channels[c];
      const uint32_t value = (pixel & ch.mask) >> ch.shift;
      if constexpr (kWide) {
        dst[c] = ScaleToByte(value, ch.bits);
      } else {
        dst[c] = ch.table[value];
      }
    }
    if constexpr (kOut == 4) dst[3] = 0;
  }
}

void MakeScaledChannel(const BmpChannel& from, bool withTable, ScaledChannel* to) {
  to->mask = from.mask;
  to->shift = from.shift;
  to->bits = from.bits;
  if (!withTable) return;
  to->table.resize(size_t(1) << from.bits);
  for (uint32_t v = 0; v < to->table.size(); ++v) to->table[v] = ScaleToByte(v, from.bits);
}

RowFn ChooseRow(const BmpLayout& layout, RowContext* ctx) {
  switch (layout.bpp) {
    case 1:
      return PalettedRow<1>;
    case 2:
      return PalettedRow<2>;
    case 4:
      return PalettedRow<4>;
    case 8:
      return PalettedRow<8>;
    case 24:
      return BgrRow<3>;
    default:
      break;
  }
  if (layout.bpp == 32 && layout.red.mask == 0xFF0000 && layout.green.mask == 0xFF00 &&
      layout.blue.mask == 0xFF) {
    return BgrRow<4>;
  }
  const bool wide =
      layout.red.bits > kTableBits || layout.green.bits > kTableBits || layout.blue.bits > kTableBits;
  MakeScaledChannel(layout.blue, !wide, &ctx->channels[0]);
  MakeScaledChannel(layout.green, !wide, &ctx->channels[1]);
  MakeScaledChannel(layout.red, !wide, &ctx->channels[2]);
  if (layout.bpp == 16) return BitFieldsRow<2, false>;  // a 16-bit channel always fits the table
  return wide ? BitFieldsRow<4, true> : BitFieldsRow<4, false>;
}

}  // namespace

BmpStatus DecodeBmpRowsFromFile(const BmpLayout& layout, std::FILE* file, gdi::Surface* surface) {
  RowContext ctx;
  ctx.width = layout.width;
  ctx.palette = layout.palette.data();
  const RowFn row = ChooseRow(layout, &ctx);
  // The layout reader has checked that the whole array lies within the file, and so within a long.
  if (std::fseek(file, long(layout.pixelOffset), SEEK_SET) != 0) return BmpStatus::kTruncatedPixels;
  const size_t bandRows = std::clamp<size_t>(kFileBandBytes / layout.stride, 1, size_t(layout.height));
  std::vector<uint8_t> band;
  try {
    band.resize(bandRows * layout.stride);
  } catch (const std::bad_alloc&) {
    return BmpStatus::kNoSurface;
  }
  for (int fileRow = 0; fileRow < layout.height;) {
    const size_t rows = std::min(bandRows, size_t(layout.height - fileRow));
    if (std::fread(band.data(), layout.stride, rows, file) != rows) return BmpStatus::kTruncatedPixels;
    const uint8_t* src = band.data();
    for (size_t k = 0; k < rows; ++k, ++fileRow, src += layout.stride) {
      row(src, ctx, surface->Row(layout.topDown ? fileRow : layout.height - 1 - fileRow));
    }
  }
  return BmpStatus::kOk;
}

BmpStatus DecodeBmpRows(const BmpLayout& layout, ByteReader& in, gdi::Surface* surface) {
  RowContext ctx;
  ctx.width = layout.width;
  ctx.palette = layout.palette.data();
  const RowFn row = ChooseRow(layout, &ctx);
  if (!in.Seek(layout.pixelOffset)) return BmpStatus::kTruncatedPixels;
  // The file's rows run bottom-up unless the height was negative.
  for (int fileRow = 0; fileRow < layout.height; ++fileRow) {
    const uint8_t* src = in.Take(layout.stride);
    if (src == nullptr) return BmpStatus::kTruncatedPixels;
    row(src, ctx, surface->Row(layout.topDown ? fileRow : layout.height - 1 - fileRow));
  }
  return BmpStatus::kOk;
}

}  // namespace pv::codecs::bmp
