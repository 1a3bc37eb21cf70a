// What the files of the GDI piece share beyond the contract of surface.h and objects.h: the stock
// objects, the screen's dots per inch, the bitmaps' allocation account and the default palettes.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/gdi/surface.h"

namespace pv::gdi {

// Pixels converted at a time through a BGRA buffer on the stack, so that no drawing call allocates.
constexpr int kPixelChunk = 256;

// True for a live device context of any kind.
bool IsDc(const void* handle);

// The stock objects, made on first use and never deleted: the 1 x 1 monochrome bitmap that every new
// memory DC holds, and the white brush that every new DC has selected.
HBITMAP StockBitmap();
HBRUSH StockWhiteBrush();

// The screen's logical dots per inch (96 until a host sets another value).
int ScreenDpi();
void SetScreenDpi(int dpi);

// The bitmaps' allocation account behind PvSetBitmapCeiling / PvBitmapBytesInUse. Zero restores a
// default.
void SetBitmapCeiling(size_t perBitmapBytes, size_t totalBytes);
size_t BitmapBytesInUse();

// Pixel memory for objects that live as long as the process (the screen, the stock bitmap). It is not
// charged to the bitmaps' account: those objects are no pictures and are never released. A large one
// is a mapping of its own, whose pages take no memory until something draws on them.
std::unique_ptr<Surface> MakePermanentSurface(int width, int height, int bpp);

// The palette a paletted bitmap gets when nobody gives it one, 1 << bpp entries for bpp 1, 4 or 8:
// black and white; the 16 VGA colours; the 6 x 6 x 6 colour cube followed by 40 greys.
const RGBQUAD* DefaultPalette(int bpp);

// The word-aligned row of a device-dependent bitmap, as CreateBitmap takes its bits and GetObjectA
// reports bmWidthBytes. False on overflow.
[[nodiscard]] bool DdbRowBytes(int width, int bpp, size_t* bytes);

}  // namespace pv::gdi
