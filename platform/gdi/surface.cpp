// The one factory of pixel memory, the bitmaps' allocation account and the default palettes.
#include "platform/gdi/surface.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>


#include "platform/core/reader.h"
#include "platform/gdi/gdi_internal.h"

namespace pv::gdi {
namespace {

// A picture above a gigabyte is refused like one for which there is no memory; so is any bitmap that
// would bring all live bitmaps above four gigabytes (or the address space, on 32-bit targets).
constexpr size_t kDefaultPerBitmapCeiling = size_t(1) << 30;
constexpr size_t kDefaultTotalCeiling = sizeof(size_t) > 4 ? size_t(uint64_t(4) << 30) : SIZE_MAX;

struct Account {
  std::mutex mutex;
  size_t perBitmap = kDefaultPerBitmapCeiling;
  size_t total = kDefaultTotalCeiling;
  size_t inUse = 0;
};

Account& TheAccount() {
  static Account* account = new Account;  // never destroyed: bitmaps may be released during exit
  return *account;
}

bool Charge(size_t bytes) {
  Account& a = TheAccount();
  std::lock_guard lock(a.mutex);
  if (bytes > a.perBitmap || bytes > a.total || a.inUse > a.total - bytes) return false;
  a.inUse += bytes;
  return true;
}

void Refund(size_t bytes) {
  Account& a = TheAccount();
  std::lock_guard lock(a.mutex);
  a.inUse = bytes > a.inUse ? 0 : a.inUse - bytes;
}

bool IsSurfaceDepth(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32; }

RGBQUAD Quad(int r, int g, int b) { return RGBQUAD{BYTE(b), BYTE(g), BYTE(r), 0}; }

struct DefaultPalettes {
  std::array<RGBQUAD, 2> mono{};
  std::array<RGBQUAD, 16> vga{};
  std::array<RGBQUAD, 256> cube{};

  DefaultPalettes() {
    mono = {Quad(0, 0, 0), Quad(255, 255, 255)};
    // The VGA colours in the order of the 4-bit palette of Win32: the dark colours, the two greys,
    // then the bright colours.
    vga = {Quad(0, 0, 0),       Quad(128, 0, 0),   Quad(0, 128, 0),   Quad(128, 128, 0),
           Quad(0, 0, 128),     Quad(128, 0, 128), Quad(0, 128, 128), Quad(192, 192, 192),
           Quad(128, 128, 128), Quad(255, 0, 0),   Quad(0, 255, 0),   Quad(255, 255, 0),
           Quad(0, 0, 255),     Quad(255, 0, 255), Quad(0, 255, 255), Quad(255, 255, 255)};
    // Entry 36 r + 6 g + b of the cube has the levels 51 r, 51 g, 51 b; then 40 greys lie evenly
    // between black and white, so that grey pictures keep some of their shades.
    size_t i = 0;
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) cube[i++] = Quad(51 * r, 51 * g, 51 * b);
    for (int k = 1; i < cube.size(); ++k) {
      const int level = (k * 255 + 20) / 41;
      cube[i++] = Quad(level, level, level);
    }
  }
};

const DefaultPalettes& Palettes() {
  static const DefaultPalettes palettes;
  return palettes;
}

// Surface memory is plain calloc memory, with no advice to the kernel. Huge pages made a first touch
// cheaper on an idle machine, but a huge page is taken whole from the free lists, often memory that
// nothing has used for long (in a virtual machine, possibly memory the host has yet to back), and the
// kernel initialises it at the fault, 2 MB at a time: on a machine doing other things that time varied
// from run to run by a factor of four. Ordinary pages come from recently freed memory and cost about
// the same every run.
// Memory and palette without touching the account; the callers charge it.
std::unique_ptr<Surface> Allocate(int width, int height, int bpp, bool bottomUp, const RGBQUAD* palette,
                                  size_t paletteCount, size_t bytes, size_t stride) {
  auto surface = std::make_unique<Surface>();
  surface->memory.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
  if (!surface->memory) return nullptr;
  surface->width = width;
  surface->height = height;
  surface->bpp = bpp;
  surface->stride = stride;
  surface->bottomUp = bottomUp;
  if (bpp <= 8) {
    const size_t entries = size_t(1) << bpp;
    surface->palette.assign(entries, RGBQUAD{0, 0, 0, 0});
    if (!palette) {
      palette = DefaultPalette(bpp);
      paletteCount = entries;
    }
    std::memcpy(surface->palette.data(), palette, sizeof(RGBQUAD) * (paletteCount < entries ? paletteCount : entries));
  }
  return surface;
}

// Checks the arguments and computes the size; sets the error and returns false when refused.
bool SurfaceSize(int width, int height, int bpp, size_t* stride, size_t* bytes) {
  if (width < 1 || height < 1 || !IsSurfaceDepth(bpp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!DibStride(width, bpp, stride) || !CheckedMul(*stride, size_t(height), bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

}  // namespace

void FreeDeleter::operator()(uint8_t* p) const noexcept { std::free(p); }

bool DibStride(int width, int bpp, size_t* stride) {
  if (width < 1 || bpp < 1) return false;
  size_t bits;
  if (!CheckedMul(size_t(width), size_t(bpp), &bits) || !CheckedAdd(bits, 31, &bits)) return false;
  *stride = bits / 32 * 4;
  return true;
}

bool DdbRowBytes(int width, int bpp, size_t* bytes) {
  if (width < 1 || bpp < 1) return false;
  size_t bits;
  if (!CheckedMul(size_t(width), size_t(bpp), &bits) || !CheckedAdd(bits, 15, &bits)) return false;
  *bytes = bits / 16 * 2;
  return true;
}

std::unique_ptr<Surface> MakeSurface(int width, int height, int bpp, bool bottomUp, const RGBQUAD* palette,
                                     size_t paletteCount) {
  size_t stride, bytes;
  if (!SurfaceSize(width, height, bpp, &stride, &bytes)) return nullptr;
  if (!Charge(bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto surface = Allocate(width, height, bpp, bottomUp, palette, paletteCount, bytes, stride);
  if (!surface) {
    Refund(bytes);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  surface->chargedBytes = bytes;
  return surface;
}

std::unique_ptr<Surface> MakePermanentSurface(int width, int height, int bpp) {
  size_t stride, bytes;
  if (!SurfaceSize(width, height, bpp, &stride, &bytes)) return nullptr;
  auto surface = Allocate(width, height, bpp, false, nullptr, 0, bytes, stride);
  if (!surface) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return surface;
}

Surface::~Surface() { ReleaseSurfaceBytes(*this); }

void ReleaseSurfaceBytes(Surface& surface) {
  if (surface.chargedBytes) Refund(surface.chargedBytes);
  surface.chargedBytes = 0;
}

void SetBitmapCeiling(size_t perBitmapBytes, size_t totalBytes) {
  Account& a = TheAccount();
  std::lock_guard lock(a.mutex);
  a.perBitmap = perBitmapBytes ? perBitmapBytes : kDefaultPerBitmapCeiling;
  a.total = totalBytes ? totalBytes : kDefaultTotalCeiling;
}

size_t BitmapBytesInUse() {
  Account& a = TheAccount();
  std::lock_guard lock(a.mutex);
  return a.inUse;
}

const RGBQUAD* DefaultPalette(int bpp) {
  switch (bpp) {
    case 1:
      return Palettes().mono.data();
    case 4:
      return Palettes().vga.data();
    case 8:
      return Palettes().cube.data();
    default:
      return nullptr;
  }
}

}  // namespace pv::gdi
