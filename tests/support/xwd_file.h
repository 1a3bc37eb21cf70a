// Reading an X window dump (the XWD format that `xwd` writes, file version 7) as a 24-bit picture.
// Only what an X server of today gives for a window is taken: ZPixmap, 32 bits a pixel, colour
// masks of 8 bits each. Every read is bounds-checked; anything else is an empty picture.
//
// Layout: a header of 25 big-endian 32-bit fields (header size, file version, pixmap format, depth,
// width, height, x offset, byte order, bitmap unit, bit order, pad, bits a pixel, bytes a line, visual
// class, red, green and blue masks, bits per RGB, colour map entries, colours, then the window's
// geometry), the window's name up to the header size, one 12-byte entry for each colour, the pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/picture_files.h"

namespace pv::test {
namespace detail {

constexpr size_t kXwdFields = 25;
constexpr uint32_t kXwdVersion = 7;
constexpr uint32_t kZPixmap = 2;
constexpr size_t kXwdColourBytes = 12;

inline bool ReadBe32(const std::string& bytes, size_t at, uint32_t* value) {
  if (at > bytes.size() || bytes.size() - at < 4) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
  *value = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  return true;
}

// The shift that brings an 8-bit mask down to bit 0; -1 for any other mask.
inline int MaskShift(uint32_t mask) {
  for (int shift = 0; shift <= 24; shift += 8) {
    if (mask == 0xFFu << shift) return shift;
  }
  return -1;
}

}  // namespace detail

inline BgrPicture ReadXwd(const std::string& path) {
  const std::string bytes = ReadText(path);
  uint32_t field[detail::kXwdFields];
  for (size_t i = 0; i < detail::kXwdFields; ++i) {
    if (!detail::ReadBe32(bytes, i * 4, &field[i])) return {};
  }
  const uint32_t headerSize = field[0], version = field[1], format = field[2], width = field[4], height = field[5];
  const uint32_t byteOrder = field[7], bitsPerPixel = field[11], bytesPerLine = field[12];
  const int redShift = detail::MaskShift(field[14]);
  const int greenShift = detail::MaskShift(field[15]);
  const int blueShift = detail::MaskShift(field[16]);
  const uint32_t colours = field[19];
  if (version != detail::kXwdVersion || format != detail::kZPixmap || bitsPerPixel != 32 || redShift < 0 ||
      greenShift < 0 || blueShift < 0 || width == 0 || height == 0 || width > 32767 || height > 32767 ||
      bytesPerLine / 4 < width || headerSize < detail::kXwdFields * 4 || colours > (1u << 24)) {
    return {};
  }
  const uint64_t pixelsAt = uint64_t(headerSize) + uint64_t(colours) * detail::kXwdColourBytes;
  const uint64_t pixelBytes = uint64_t(bytesPerLine) * height;  // both below 2^32: no overflow
  if (pixelsAt > bytes.size() || bytes.size() - pixelsAt < pixelBytes) return {};

  BgrPicture picture{int(width), int(height), std::vector<uint8_t>(size_t(width) * height * 3)};
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data() + pixelsAt);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = data + size_t(y) * bytesPerLine;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + size_t(x) * 4;
      // byte order 0: least significant byte first
      const uint32_t value = byteOrder == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                                            : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
      uint8_t* bgr = picture.At(int(x), int(y));
      bgr[0] = uint8_t(value >> blueShift);
      bgr[1] = uint8_t(value >> greenShift);
      bgr[2] = uint8_t(value >> redShift);
    }
  }
  return picture;
}

}  // namespace pv::test
