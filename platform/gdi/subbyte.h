// Pixels of 1 and 4 bits inside a row: the leftmost pixel sits in the most significant bits of a byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv::gdi {

inline unsigned SubBytePixel(const uint8_t* row, int bpp, size_t i) {
  const size_t bit = i * size_t(bpp);
  const unsigned shift = 8 - unsigned(bpp) - unsigned(bit & 7);
  return (row[bit >> 3] >> shift) & ((1u << bpp) - 1);
}

inline void SetSubBytePixel(uint8_t* row, int bpp, size_t i, unsigned value) {
  const size_t bit = i * size_t(bpp);
  const unsigned shift = 8 - unsigned(bpp) - unsigned(bit & 7);
  const unsigned mask = ((1u << bpp) - 1) << shift;
  uint8_t& b = row[bit >> 3];
  b = uint8_t((b & ~mask) | ((value << shift) & mask));
}

}  // namespace pv::gdi
