// Writes small uncompressed 24-bit BMP files for tests that need a picture on disk that the system
// picture decoder reads exactly (no colour curve, no palette).
//
// Header-only: tests/support/*.cpp go into every test executable.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace pv::test {

// The colour of pixel (x, y), top row first, as a COLORREF (red in the low byte).
using PixelAt = std::function<uint32_t(int x, int y)>;

inline void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

// The bytes of a bottom-up 24-bit BI_RGB file of width x height pixels.
inline std::vector<uint8_t> Bmp24(int width, int height, const PixelAt& pixel) {
  const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
  const uint32_t imageBytes = stride * uint32_t(height);
  std::vector<uint8_t> out;
  // BITMAPFILEHEADER
  out.push_back('B');
  out.push_back('M');
  PutLe32(out, 14 + 40 + imageBytes);  // bfSize
  PutLe32(out, 0);                     // bfReserved1, bfReserved2
  PutLe32(out, 14 + 40);               // bfOffBits
  // BITMAPINFOHEADER
  PutLe32(out, 40);               // biSize
  PutLe32(out, uint32_t(width));  // biWidth
  PutLe32(out, uint32_t(height)); // biHeight: positive, rows bottom-up
  PutLe16(out, 1);                // biPlanes
  PutLe16(out, 24);               // biBitCount
  PutLe32(out, 0);                // biCompression: BI_RGB
  PutLe32(out, imageBytes);       // biSizeImage
  PutLe32(out, 3780);             // biXPelsPerMeter (96 dpi)
  PutLe32(out, 3780);             // biYPelsPerMeter
  PutLe32(out, 0);                // biClrUsed
  PutLe32(out, 0);                // biClrImportant
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = pixel(x, y);
      out.push_back(uint8_t(c >> 16));  // blue
      out.push_back(uint8_t(c >> 8));   // green
      out.push_back(uint8_t(c));        // red
    }
    for (uint32_t pad = uint32_t(width) * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

// Writes `bytes` to `path`; false when the file cannot be written.
inline bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(file);
}

}  // namespace pv::test
