#include "platform/gdi/rows.h"

#include <bit>
#include <cstring>

#include "platform/gdi/pixels24.h"
#include "platform/gdi/subbyte.h"

// The drawing code moves B, G, R (and X) bytes as 32-bit words with B in the low byte.
static_assert(std::endian::native == std::endian::little, "the row primitives assume a little-endian machine");

namespace pv::gdi {
namespace {

constexpr uint32_t kColourMask = 0x00FFFFFFu;
// No BGRA word of the common currency has a nonzero fourth byte, so this never matches a colour.
constexpr uint32_t kEmptyCacheKey = 0xFFFFFFFFu;

uint32_t Bgra(const RGBQUAD& q) {
  return uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16;
}

// Copies bits [srcBit, srcBit + bits) to [dstBit, dstBit + bits) when both start at the same offset
// inside a byte: whole bytes move with memmove, the partial bytes at either end are merged under a mask.
void CopyAlignedBits(uint8_t* dst, size_t dstBit, const uint8_t* src, size_t srcBit, size_t bits) {
  uint8_t* d = dst + (dstBit >> 3);
  const uint8_t* s = src + (srcBit >> 3);
  const unsigned lead = unsigned(dstBit & 7);
  const size_t end = lead + bits;  // bit position after the run, counted from d[0]'s top bit
  const size_t lastByte = (end - 1) >> 3;
  const uint8_t headMask = uint8_t(0xFFu >> lead);
  const uint8_t tailMask = uint8_t(0xFFu << (7 - ((end - 1) & 7)));
  if (lastByte == 0) {
    const uint8_t mask = headMask & tailMask;
    d[0] = uint8_t((d[0] & ~mask) | (s[0] & mask));
    return;
  }
  // Read both edge bytes before the move, which may overwrite them when the rows overlap.
  const uint8_t head = s[0];
  const uint8_t tail = s[lastByte];
  if (lastByte > 1) std::memmove(d + 1, s + 1, lastByte - 1);
  d[0] = uint8_t((d[0] & ~headMask) | (head & headMask));
  d[lastByte] = uint8_t((d[lastByte] & ~tailMask) | (tail & tailMask));
}

}  // namespace

void ReadRowBgra(const uint8_t* row, int bpp, const RGBQUAD* palette, int x, int count, uint32_t* out) {
  if (count <= 0) return;
  const size_t n = size_t(count);
  switch (bpp) {
    case 32: {
      const uint8_t* p = row + size_t(x) * 4;
      for (size_t i = 0; i < n; ++i, p += 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        out[i] = v & kColourMask;  // little-endian: B, G, R land in the low three bytes
      }
      return;
    }
    case 24: {
      const uint8_t* p = row + size_t(x) * 3;
      for (size_t i = 0; i < n; ++i, p += 3) out[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      return;
    }
    case 8: {
      const uint8_t* p = row + size_t(x);
      for (size_t i = 0; i < n; ++i) out[i] = Bgra(palette[p[i]]);
      return;
    }
    case 4:
    case 1:
      for (size_t i = 0; i < n; ++i) out[i] = Bgra(palette[SubBytePixel(row, bpp, size_t(x) + i)]);
      return;
    default:
      return;
  }
}

NearestColour::NearestColour(const RGBQUAD* palette, int entries)
    : palette_(palette), entries_(entries < 0 ? 0 : entries > 256 ? 256 : entries) {
  for (uint32_t& key : cacheKey_) key = kEmptyCacheKey;
  std::memset(cacheIndex_, 0, sizeof cacheIndex_);
}

uint8_t NearestColour::IndexOf(uint32_t bgra) {
  bgra &= kColourMask;
  // Mixes all three channels into the slot, so neighbouring shades of a gradient do not share one.
  const unsigned slot = ((bgra * 0x9E3779B1u) >> 24) & 0xFF;
  if (cacheKey_[slot] == bgra) return cacheIndex_[slot];

  const int b = int(bgra & 0xFF), g = int((bgra >> 8) & 0xFF), r = int((bgra >> 16) & 0xFF);
  int best = 0;
  int bestDistance = 0x7FFFFFFF;
  for (int i = 0; i < entries_; ++i) {
    const int db = b - palette_[i].rgbBlue, dg = g - palette_[i].rgbGreen, dr = r - palette_[i].rgbRed;
    const int distance = db * db + dg * dg + dr * dr;
    if (distance < bestDistance) {  // strictly smaller: the lowest index wins among equals
      bestDistance = distance;
      best = i;
      if (distance == 0) break;
    }
  }
  cacheKey_[slot] = bgra;
  cacheIndex_[slot] = uint8_t(best);
  return uint8_t(best);
}

void WriteRowBgra(uint8_t* row, int bpp, NearestColour* nearest, int x, int count, const uint32_t* in) {
  if (count <= 0) return;
  const size_t n = size_t(count);
  switch (bpp) {
    case 32: {
      uint8_t* p = row + size_t(x) * 4;
      for (size_t i = 0; i < n; ++i, p += 4) {
        const uint32_t v = in[i] & kColourMask;
        std::memcpy(p, &v, 4);
      }
      return;
    }
    case 24: {
      uint8_t* p = row + size_t(x) * 3;
      for (size_t i = 0; i < n; ++i, p += 3) {
        const uint32_t v = in[i];
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
      }
      return;
    }
    case 8: {
      uint8_t* p = row + size_t(x);
      for (size_t i = 0; i < n; ++i) p[i] = nearest->IndexOf(in[i]);
      return;
    }
    case 4:
    case 1:
      for (size_t i = 0; i < n; ++i) SetSubBytePixel(row, bpp, size_t(x) + i, nearest->IndexOf(in[i]));
      return;
    default:
      return;
  }
}

void CopyRowSameDepth(uint8_t* dst, int dx, const uint8_t* src, int sx, int count, int bpp) {
  if (count <= 0) return;
  if (bpp >= 8) {
    const size_t bytes = size_t(bpp / 8);
    std::memmove(dst + size_t(dx) * bytes, src + size_t(sx) * bytes, size_t(count) * bytes);
    return;
  }
  const size_t dstBit = size_t(dx) * size_t(bpp);
  const size_t srcBit = size_t(sx) * size_t(bpp);
  if ((dstBit & 7) == (srcBit & 7)) {
    CopyAlignedBits(dst, dstBit, src, srcBit, size_t(count) * size_t(bpp));
    return;
  }
  // Misaligned runs go pixel by pixel; when they overlap in one row and the target lies to the
  // right, walking from the right end keeps every source pixel intact until it has been read.
  const uintptr_t dstByte = reinterpret_cast<uintptr_t>(dst + (dstBit >> 3));
  const uintptr_t srcByte = reinterpret_cast<uintptr_t>(src + (srcBit >> 3));
  const bool backwards = dstByte > srcByte || (dstByte == srcByte && (dstBit & 7) > (srcBit & 7));
  for (size_t k = 0; k < size_t(count); ++k) {
    const size_t i = backwards ? size_t(count) - 1 - k : k;
    SetSubBytePixel(dst, bpp, size_t(dx) + i, SubBytePixel(src, bpp, size_t(sx) + i));
  }
}

void BlendRowConstant(uint32_t* dst, const uint32_t* src, int count, unsigned alpha) {
  const unsigned inverse = 255 - alpha;
  for (int i = 0; i < count; ++i) {
    const uint32_t s = src[i], d = dst[i];
    uint32_t out = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
      const uint32_t t = ((s >> shift) & 0xFF) * alpha + ((d >> shift) & 0xFF) * inverse + 128;
      out |= ((t + (t >> 8)) >> 8) << shift;
    }
    dst[i] = out;
  }
}

// Sixteen pixels a step from three 16-byte loads, which read exactly their 48 bytes. Then each pixel
// but the last is moved as one 4-byte word: the load takes the next pixel's first byte along (masked
// off). The last pixel goes byte by byte so that nothing past the run is read.
void Row24To32(uint8_t* dst, const uint8_t* src, int count) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16, dst += 64, src += 48) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    const __m128i p0 = a;                                                  // bytes 0 to 11
    const __m128i p1 = _mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4));  // 12 to 23
    const __m128i p2 = _mm_or_si128(_mm_srli_si128(b, 8), _mm_slli_si128(c, 8));   // 24 to 35
    const __m128i p3 = _mm_srli_si128(c, 4);                               // 36 to 47
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), Spread24(p0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), Spread24(p1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), Spread24(p2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), Spread24(p3));
  }
#endif
  for (; i + 1 < count; ++i, dst += 4, src += 3) {
    uint32_t v;
    std::memcpy(&v, src, 4);
    v &= 0x00FFFFFFu;  // little-endian: B, G, R and a fourth byte of 0
    std::memcpy(dst, &v, 4);
  }
  if (i < count) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 0;
  }
}

// Sixteen pixels a step, then four as three words, then one at a time; every load lies within the
// pixels read and every store within the pixels written.
void Row32To24(uint8_t* dst, const uint8_t* src, int count) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16, src += 64, dst += 48) PackSixteen24(dst, src);
#endif
  for (; i + 4 <= count; i += 4, src += 16, dst += 12) {
    uint32_t w[4];
    std::memcpy(w, src, 16);
    const uint32_t out[3] = {(w[0] & kColourMask) | (w[1] << 24), ((w[1] >> 8) & 0xFFFFu) | (w[2] << 16),
                             ((w[2] >> 16) & 0xFFu) | (w[3] << 8)};
    std::memcpy(dst, out, 12);
  }
  for (; i < count; ++i, src += 4, dst += 3) std::memcpy(dst, src, 3);
}

}  // namespace pv::gdi
