// Reading the host window back: what the player has drawn in its client area, as the screen would
// show it.
#pragma once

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

// The width x height block at the top-left of the window's client area, copied with GetDC + BitBlt
// into a 32-bit DIB section. False when the window cannot be read or the size does not fit in memory.
bool ReadClientArea(HWND window, int width, int height, RgbPicture* picture);

}  // namespace pictavo
