// The pixel memory behind a bitmap or a window's client area, and the one factory that makes it.
//
// After MakeSurface succeeds, code that draws may assume:
//  - width and height are at least 1 and bpp is one of 1, 4, 8, 24, 32;
//  - stride is the DIB stride ((width * bpp + 31) / 32 * 4) and stride * height bytes are allocated;
//  - palette has exactly 1 << bpp entries when bpp <= 8 and is empty otherwise;
//  - Row(y) for 0 <= y < height is the first byte of picture row y counted from the top, whatever the
//    order of the rows in memory.
// Pixels are stored as in a DIB: 24 bits = B, G, R; 32 bits = B, G, R, X; 1/4/8 bits = palette
// indices, the leftmost pixel in the most significant bits of a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32.h"

namespace pv::gdi {

class Prefault;

// The screen's pixel format, and so that of every bitmap made compatible with the screen (frames,
// canvases, bitmap resources) and of the pictures the system decoder hands over: B, G, R without a
// fourth byte, a quarter less memory to fault in, clear and free than 32 bits. A window's client
// surface stays 32 bits (B, G, R, 0), the format that the displays and the terminal view take as it is.
constexpr int kScreenBpp = 24;

// Surface memory is calloc memory, or for the largest surfaces a mapping of its own (`mappedBytes`
// long), which MovePixels can hand from one surface to another without a copy, and whose pages a
// second thread faults in ahead of the writer (`prefault`, stopped before the mapping goes).
struct FreeDeleter {
  size_t mappedBytes = 0;
  std::shared_ptr<Prefault> prefault;
  void operator()(uint8_t* p) const noexcept;
};

struct Surface {
  Surface() = default;
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int width = 0;
  int height = 0;
  int bpp = 0;
  size_t stride = 0;
  bool bottomUp = false;  // memory holds the bottom row first (a DIB section of positive height)
  std::unique_ptr<uint8_t[], FreeDeleter> memory;
  std::vector<RGBQUAD> palette;
  size_t chargedBytes = 0;  // what this surface holds of the allocation ceiling; refunded when it dies

  uint8_t* Row(int y) { return memory.get() + size_t(bottomUp ? height - 1 - y : y) * stride; }
  const uint8_t* Row(int y) const { return memory.get() + size_t(bottomUp ? height - 1 - y : y) * stride; }
  size_t Bytes() const { return stride * size_t(height); }
};

// The stride of a DIB row: width * bpp bits rounded up to whole 32-bit words. False on overflow.
[[nodiscard]] bool DibStride(int width, int bpp, size_t* stride);

// Makes zero-filled pixel memory under the allocation ceiling (PvSetBitmapCeiling). The palette, for
// paletted depths, is `palette` (paletteCount entries, the rest black) or, when null, the default
// palette of that depth (black and white for 1 bit). Null on a bad size, an overflow, the ceiling or no
// memory; SetLastError tells which.
std::unique_ptr<Surface> MakeSurface(int width, int height, int bpp, bool bottomUp,
                                     const RGBQUAD* palette = nullptr, size_t paletteCount = 0);

// Gives the surface's bytes back to the ceiling's account ahead of its destruction (which does the
// same). Calling it more than once is harmless.
void ReleaseSurfaceBytes(Surface& surface);

// Moves the pixels of `from` into `to` as they lie in memory, without copying them, when both have
// the same width, height, depth, stride and row order and both own a mapping of their own (the
// largest surfaces do). `to` then holds exactly what `from` held, and `from` has no memory left (its
// bytes go back to the ceiling's account). False, with both untouched, when the two do not qualify or
// the system refuses; the caller then copies.
[[nodiscard]] bool MovePixels(Surface& from, Surface& to);

}  // namespace pv::gdi
