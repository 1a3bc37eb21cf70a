// The generic layer of the drawing code, between the entry points (BitBlt, StretchBlt), which look up
// handles and check arguments, and the per-depth row primitives. It works on surfaces only.
//
// Both operations clip the target to the target surface and read only inside the source surface;
// no argument values make them read or write outside either.
#pragma once

#include "platform/gdi/surface.h"

namespace pv::gdi {

// The largest magnitude of a position or an extent that a stretch accepts. The graphics engine of the
// NT line also keeps device coordinates within 27 bits; here the limit keeps every product of a
// position and an extent well inside 64 bits.
constexpr int kMaxStretchCoordinate = (1 << 27) - 1;

// BitBlt SRCCOPY: copies the cx x cy block at (sx, sy) of `src` to (x, y) of `dst`, unscaled. A
// negative extent names the block that ends at the position (x + cx .. x) on both surfaces. Target
// pixels whose source pixel lies outside `src` are left as they are. `src` may be `dst`; overlapping
// blocks copy as if through a buffer.
void CopyBlock(Surface& dst, int x, int y, int cx, int cy, const Surface& src, int sx, int sy);

// How StretchBlock resamples.
enum class StretchFilter {
  kNearest,      // COLORONCOLOR (and the BLACKONWHITE / WHITEONBLACK modes, which behave like it)
  kAreaAverage,  // HALFTONE
};

// StretchBlt SRCCOPY: resamples the source rectangle (sx, sy, sw, sh) of `src` onto the target
// rectangle (x, y, w, h) of `dst`. A negative extent names the rectangle that ends at the position and
// mirrors that axis (mirrored twice is upright). False, drawing nothing, when an extent is 0 or a value
// exceeds kMaxStretchCoordinate or a working buffer cannot be had.
//
// Where the source rectangle reaches outside `src`: kNearest leaves the target pixels whose sample
// falls outside untouched; kAreaAverage extends the source surface's edge pixels outwards (each
// coverage outside counts as coverage of the nearest edge pixel). When the source rectangle and `src`
// do not overlap at all, nothing is drawn in either filter and the result is true.
//
// 32-bit target pixels get 0 in their fourth byte. `src` may be `dst`; the source is then read as it
// was before the call.
[[nodiscard]] bool StretchBlock(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy, int sw,
                                int sh, StretchFilter filter);

}  // namespace pv::gdi
