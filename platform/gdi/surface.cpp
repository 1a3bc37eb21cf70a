// The one factory of pixel memory, the bitmaps' allocation account and the default palettes.
#include "platform/gdi/surface.h"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>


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

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

}  // namespace

// A fresh page costs its first writer a fault: for a surface of 48 MB, 12 000 of them, as much time as
// decoding a photo into it. Every large surface is written whole soon after it is made (a decoder
// fills it row by row, a picture or a blit covers it), so a second thread asks the kernel for its pages
// in order from the start, a block at a time, while the writer works; the writer then finds them
// there. Asking only maps pages in: it never writes, so it cannot race with the writer, and the memory
// stays zero until written. A kernel without the request (before 5.14) refuses it and the thread ends.
class Prefault {
 public:
  static std::shared_ptr<Prefault> Start(uint8_t* memory, size_t bytes) {
    auto job = std::make_shared<Prefault>();
    try {
      job->thread_ = std::thread([job = job.get(), memory, bytes] { job->Run(memory, bytes); });
    } catch (const std::system_error&) {
      return nullptr;  // no thread to spare: the writer faults its pages in itself
    }
    return job;
  }

  ~Prefault() { Stop(); }

  // Waits for the thread, which ends after the block it is at; the mapping may then go.
  void Stop() noexcept {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
  }

 private:
  static constexpr size_t kBlockBytes = size_t(2) << 20;

  void Run(uint8_t* memory, size_t bytes) {
    for (size_t at = 0; at < bytes && !stop_.load(std::memory_order_relaxed); at += kBlockBytes) {
      const size_t length = bytes - at < kBlockBytes ? bytes - at : kBlockBytes;
      if (madvise(memory + at, length, MADV_POPULATE_WRITE) != 0) return;
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

namespace {

// Surfaces of at least this many bytes get a mapping of their own, which MovePixels can hand on and
// whose pages the second thread maps in: a 2000 x 2000 frame of an animation (16 MB), written whole
// by the copy of the frame before it, then finds most of its pages there (ten such frames loaded in
// 0.156 s, were 0.170 s). Below this size starting the thread costs about what it saves (800 x 600
// frames, 1.9 MB, loaded no faster with it), and the C library's heap serves them.
constexpr size_t kOwnMappingBytes = size_t(8) << 20;

// How a surface's memory is had: from the heap or a mapping by its size, with the mapping's pages
// faulted in ahead of the writer; or, for the permanent surfaces, which nothing may ever draw on (the
// screen's 1920 x 1080), a mapping of their own whose pages cost nothing until they are touched.
enum class Backing { kBySize, kLazyMapping };

// A permanent surface smaller than this comes from the heap all the same.
constexpr size_t kLazyMappingBytes = size_t(64) << 10;

uint8_t* ZeroedMemory(size_t bytes, Backing backing, FreeDeleter* deleter) {
  const bool lazy = backing == Backing::kLazyMapping;
  if (bytes < (lazy ? kLazyMappingBytes : kOwnMappingBytes)) return static_cast<uint8_t*>(std::calloc(bytes, 1));
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  deleter->mappedBytes = bytes;
  if (!lazy) deleter->prefault = Prefault::Start(static_cast<uint8_t*>(p), bytes);
  return static_cast<uint8_t*>(p);
}

// Surface memory is zeroed memory, with no advice to the kernel. Huge pages made a first touch
// cheaper on an idle machine, but a huge page is taken whole from the free lists, often memory that
// nothing has used for long (in a virtual machine, possibly memory the host has yet to back), and the
// kernel initialises it at the fault, 2 MB at a time: on a machine doing other things that time varied
// from run to run by a factor of four. Ordinary pages come from recently freed memory and cost about
// the same every run.
// Memory and palette without touching the account; the callers charge it.
std::unique_ptr<Surface> Allocate(int width, int height, int bpp, bool bottomUp, const RGBQUAD* palette,
                                  size_t paletteCount, size_t bytes, size_t stride, Backing backing) {
  auto surface = std::make_unique<Surface>();
  FreeDeleter deleter;
  uint8_t* memory = ZeroedMemory(bytes, backing, &deleter);
  if (!memory) return nullptr;
  surface->memory = std::unique_ptr<uint8_t[], FreeDeleter>(memory, deleter);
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

void FreeDeleter::operator()(uint8_t* p) const noexcept {
  if (mappedBytes) {
    if (prefault) prefault->Stop();
    munmap(p, mappedBytes);
  } else {
    std::free(p);
  }
}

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
  auto surface = Allocate(width, height, bpp, bottomUp, palette, paletteCount, bytes, stride, Backing::kBySize);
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
  auto surface = Allocate(width, height, bpp, false, nullptr, 0, bytes, stride, Backing::kLazyMapping);
  if (!surface) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return surface;
}

Surface::~Surface() { ReleaseSurfaceBytes(*this); }

void ReleaseSurfaceBytes(Surface& surface) {
  if (surface.chargedBytes) Refund(surface.chargedBytes);
  surface.chargedBytes = 0;
}

bool MovePixels(Surface& from, Surface& to) {
  const size_t bytes = from.memory.get_deleter().mappedBytes;
  if (&from == &to || !from.memory || !to.memory || bytes == 0 || to.memory.get_deleter().mappedBytes != bytes ||
      from.width != to.width || from.height != to.height || from.bpp != to.bpp || from.stride != to.stride ||
      from.bottomUp != to.bottomUp) {
    return false;
  }
  for (Surface* s : {&from, &to}) {
    if (s->memory.get_deleter().prefault) s->memory.get_deleter().prefault->Stop();
  }
  // The move replaces the target's pages by the source's in one step; the target's address, which
  // callers may hold (a DIB section's bits), stays what it was.
  if (mremap(from.memory.get(), bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, to.memory.get()) == MAP_FAILED) {
    return false;
  }
  (void)from.memory.release();  // its mapping is now the target's
  ReleaseSurfaceBytes(from);
  return true;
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
