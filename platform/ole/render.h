// Drawing a decoded picture into a surface: the work behind IPicture::Render.
#pragma once

#include <cstdint>

#include "platform/gdi/surface.h"

namespace pv::ole {

// A decoded picture as Render sees it. `pixels` is 24 or 32 bits a pixel; `transparent` is null or holds
// width * height bytes, row by row from the top, nonzero where the picture is transparent. The
// HIMETRIC extents are at least 1.
struct PictureView {
  const gdi::Surface& pixels;
  const uint8_t* transparent;
  LONG himetricWidth;
  LONG himetricHeight;
};

// Target rectangle (x, y, cx, cy) in pixels of the target surface; source rectangle in HIMETRIC with
// y measured upward from the picture's bottom, as IPicture::Render takes them. No extent is 0.
struct RenderRect {
  LONG x, y, cx, cy;
  LONG xSrc, ySrc, cxSrc, cySrc;
};

// Draws the source rectangle of the picture scaled into the target rectangle by nearest sample: target
// pixel i of an axis takes the picture pixel under its centre, floor((i + 0.5) * srcW / dstW) from the
// source rectangle's start, and a negative extent mirrors. Clips to the target surface. Leaves target
// pixels untouched where the picture is transparent and where the sample falls outside the picture.
void RenderPicture(const PictureView& picture, const RenderRect& rect, gdi::Surface& target);

// True when RenderPicture would write every pixel of the target with the picture pixel at the same
// place, in the same memory layout: an opaque picture drawn whole, upright and unscaled into a target
// of its size, depth and row order. The target then ends up byte for byte what the picture holds.
bool RendersAsWholeCopy(const PictureView& picture, const RenderRect& rect, const gdi::Surface& target);

}  // namespace pv::ole
