// The drawing hot paths as the module uses them: a 24-bit DIB frame stretched into a bitmap compatible
// with it (HALFTONE when shrinking, COLORONCOLOR otherwise), and the copy of a scaled frame into a
// 32-bit window surface.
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

void Stretch(benchmark::State& state, int srcSize, int dstSize, int mode) {
  BitmapDc src(MakeDib(srcSize, srcSize, 24));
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

// BitBlt of a 1920 x 1080 bitmap into a 32-bit one compatible with the screen.
void Copy(benchmark::State& state, int srcBpp) {
  constexpr int kWidth = 1920, kHeight = 1080;
  HDC screen = GetDC(nullptr);
  BitmapDc dst(CreateCompatibleBitmap(screen, kWidth, kHeight));
  BitmapDc src(srcBpp == 32 ? CreateCompatibleBitmap(screen, kWidth, kHeight) : MakeDib(kWidth, kHeight, srcBpp));
  ReleaseDC(nullptr, screen);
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

void BM_BitBlt32To32(benchmark::State& state) { Copy(state, 32); }
void BM_BitBlt24To32(benchmark::State& state) { Copy(state, 24); }

BENCHMARK(BM_StretchHalftone4096To1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchColorOnColor4096To1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchColorOnColor512To2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitBlt32To32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitBlt24To32)->Unit(benchmark::kMillisecond);

}  // namespace
