// Reading the host window back: what the player has drawn in its client area, as the screen would
// show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace pictavo {

// A picture as rows of red, green, blue bytes, top row first, without padding.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// A copy of the top-left width x height block of a window's client area, made with GetDC + BitBlt
// into a 32-bit top-down DIB section that is kept from one read to the next while the size stays.
// Its rows hold blue, green, red and an unused byte for each pixel, without padding.
class ClientCopy {
 public:
  ClientCopy() = default;
  ~ClientCopy();
  ClientCopy(const ClientCopy&) = delete;
  ClientCopy& operator=(const ClientCopy&) = delete;

  // The pixels, or null when the window cannot be read or the size does not fit in memory. They
  // stay valid until the next Read or the end of the copy.
  const uint8_t* Read(HWND window, int width, int height);
  size_t Stride() const { return size_t(width) * 4; }

 private:
  bool Reserve(int newWidth, int newHeight);
  void Free();

  HDC memoryDc = nullptr;
  HBITMAP section = nullptr;
  HGDIOBJ previous = nullptr;
  void* bits = nullptr;
  int width = 0;
  int height = 0;
};

// The width x height block at the top-left of the window's client area as RGB rows. False when the
// window cannot be read or the size does not fit in memory.
bool ReadClientArea(HWND window, int width, int height, RgbPicture* picture);

}  // namespace pictavo
