// Per-depth row primitives: the innermost layer of the drawing code. They work on runs of pixels of one
// row and never look up a handle or check a format per pixel; callers clip before calling.
//
// The common currency is a row of 32-bit BGRA words (B in the low byte, as a 32-bit DIB in memory,
// the fourth byte 0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/surface.h"

namespace pv::gdi {

// Reads `count` pixels of a row in `bpp` format, starting at pixel x, as BGRA words. `palette` is used
// for bpp <= 8 (it must have 1 << bpp entries).
void ReadRowBgra(const uint8_t* row, int bpp, const RGBQUAD* palette, int x, int count, uint32_t* out);

// Maps colours onto the nearest entry of a palette (by squared distance in R, G, B; the lowest index
// among equals). Keeps a small cache, so it is cheap for pictures of few colours.
class NearestColour {
 public:
  NearestColour(const RGBQUAD* palette, int entries);
  uint8_t IndexOf(uint32_t bgra);

 private:
  const RGBQUAD* palette_;
  int entries_;
  uint32_t cacheKey_[256];
  uint8_t cacheIndex_[256];
};

// Writes `count` BGRA words into a row in `bpp` format starting at pixel x. For bpp <= 8 each colour
// becomes the index of the nearest palette entry (`nearest` must be given then).
void WriteRowBgra(uint8_t* row, int bpp, NearestColour* nearest, int x, int count, const uint32_t* in);

// `count` 24-bit pixels as 32-bit ones (the fourth byte 0), and 32-bit pixels as 24-bit ones (the
// fourth byte dropped). Nothing outside the `count` pixels of either row is read or written.
void Row24To32(uint8_t* dst, const uint8_t* src, int count);
void Row32To24(uint8_t* dst, const uint8_t* src, int count);

// Copies `count` pixels between two rows of the same depth, from pixel sx to pixel dx (bit-exact,
// also for 1 and 4 bits at any alignment). The rows may be the same row.
void CopyRowSameDepth(uint8_t* dst, int dx, const uint8_t* src, int sx, int count, int bpp);

// AlphaBlend's constant-alpha step on `count` words: each of the four bytes becomes
// (s * alpha + d * (255 - alpha)) / 255 rounded to nearest (a quotient by 255 is never half way),
// computed exactly as t = s * alpha + d * (255 - alpha) + 128, (t + (t >> 8)) >> 8.
void BlendRowConstant(uint32_t* dst, const uint32_t* src, int count, unsigned alpha);

}  // namespace pv::gdi
