// The drawing hot paths as the module uses them: a 24-bit DIB frame stretched into a bitmap compatible
// with it (HALFTONE when shrinking, COLORONCOLOR otherwise), an animation's frame halved for a window
// of half its size, and the copy of a frame into another frame or into a 32-bit window surface.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "platform/win32.h"

namespace {

// A memory DC holding a bitmap of its own; released at the end of the benchmark.
struct BitmapDc {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;

  BitmapDc(HBITMAP b) : dc(CreateCompatibleDC(nullptr)), bitmap(b) {
    if (dc && bitmap) old = SelectObject(dc, bitmap);
  }
  ~BitmapDc() {
    if (dc) {
      if (old) SelectObject(dc, old);
      DeleteDC(dc);
    }
    if (bitmap) DeleteObject(bitmap);
  }
  bool Ok() const { return dc && bitmap && old; }
};

// A 24-bit (or 32-bit) DIB section as the module makes its frames, bottom row first, filled with a
// pattern that has detail at every scale.
HBITMAP MakeDib(int width, int height, int bpp) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = WORD(bpp);
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!b || !bits) return b;
  const size_t stride = (size_t(width) * bpp + 31) / 32 * 4;
  auto* p = static_cast<uint8_t*>(bits);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = p + size_t(y) * stride;
    for (size_t i = 0; i < size_t(width) * (bpp / 8); ++i) {
      seed = seed * 1664525u + 1013904223u;
      row[i] = uint8_t((i + size_t(y)) ^ (seed >> 27));
    }
  }
  return b;
}

void Stretch(benchmark::State& state, int srcSize, int dstSize, int mode, int bpp = 24) {
  BitmapDc src(MakeDib(srcSize, srcSize, bpp));
  if (!src.Ok()) {
    state.SkipWithError("no source bitmap");
    return;
  }
  BitmapDc dst(CreateCompatibleBitmap(src.dc, dstSize, dstSize));
  if (!dst.Ok()) {
    state.SkipWithError("no target bitmap");
    return;
  }
  SetStretchBltMode(dst.dc, mode);
  SetBrushOrgEx(dst.dc, 0, 0, nullptr);
  for (auto _ : state) {
    if (!StretchBlt(dst.dc, 0, 0, dstSize, dstSize, src.dc, 0, 0, srcSize, srcSize, SRCCOPY)) {
      state.SkipWithError("StretchBlt failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(srcSize) * srcSize);
}

void BM_StretchHalftone4096To1000(benchmark::State& state) { Stretch(state, 4096, 1000, HALFTONE); }
void BM_StretchColorOnColor4096To1000(benchmark::State& state) { Stretch(state, 4096, 1000, COLORONCOLOR); }
void BM_StretchColorOnColor512To2000(benchmark::State& state) { Stretch(state, 512, 2000, COLORONCOLOR); }
// Exact halving within one depth (an 800 x 600 animation played in a 400 x 300 window; squares here):
// frames compatible with the screen are 24 bits on our platform, 32 on most Windows displays.
void BM_StretchHalftoneHalving24(benchmark::State& state) { Stretch(state, 800, 400, HALFTONE, 24); }
void BM_StretchHalftoneHalving32(benchmark::State& state) { Stretch(state, 800, 400, HALFTONE, 32); }

// BitBlt of a 1920 x 1080 bitmap into one of `dstBpp` bits: 32 as a window's client surface, 24 as a
// frame compatible with the screen (an animation's canvas starts as a copy of the frame before it).
void Copy(benchmark::State& state, int srcBpp, int dstBpp) {
  constexpr int kWidth = 1920, kHeight = 1080;
  BitmapDc dst(MakeDib(kWidth, kHeight, dstBpp));
  BitmapDc src(MakeDib(kWidth, kHeight, srcBpp));
  if (!dst.Ok() || !src.Ok()) {
    state.SkipWithError("no bitmaps");
    return;
  }
  for (auto _ : state) {
    if (!BitBlt(dst.dc, 0, 0, kWidth, kHeight, src.dc, 0, 0, SRCCOPY)) {
      state.SkipWithError("BitBlt failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_BitBlt32To32(benchmark::State& state) { Copy(state, 32, 32); }
void BM_BitBlt24To32(benchmark::State& state) { Copy(state, 24, 32); }
void BM_BitBlt24To24(benchmark::State& state) { Copy(state, 24, 24); }

BENCHMARK(BM_StretchHalftone4096To1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchColorOnColor4096To1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchColorOnColor512To2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchHalftoneHalving24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StretchHalftoneHalving32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitBlt32To32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitBlt24To32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitBlt24To24)->Unit(benchmark::kMillisecond);

}  // namespace
