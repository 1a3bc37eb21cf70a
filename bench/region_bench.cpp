// Window regions from a key colour: a 1920 x 1080 frame that is mostly the key (73 percent), with a
// few opaque shapes (discs, a border, bars; 4341 runs, three batches), read, scanned and handed to the
// system in batches.
#include <benchmark/benchmark.h>

#include <vector>

#include "bitmaputil/ZBitmapUtil.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr COLORREF kKey = 0x00FF00FF;

struct Disc {
  int x, y, radius;
};

std::vector<BYTE> Picture() {
  std::vector<BYTE> pixels(size_t(3) * kWidth * kHeight);
  const Disc discs[] = {{300, 300, 180}, {960, 540, 260}, {1600, 800, 150}, {1500, 250, 90}, {400, 850, 120}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // A border, bars along the bottom and the discs.
      bool shape = x < 12 || y < 12 || x >= kWidth - 12 || y >= kHeight - 12;
      shape = shape || (y >= 1000 && y < 1040 && x >= 600 && x < 1800 && (x / 40) % 2 == 0);
      for (const Disc& d : discs) {
        const int dx = x - d.x, dy = y - d.y;
        shape = shape || dx * dx + dy * dy <= d.radius * d.radius;
      }
      const COLORREF colour = shape ? COLORREF(0x00203040 + (x & 0x0F)) : kKey;
      BYTE* p = &pixels[(size_t(y) * kWidth + x) * 3];
      p[0] = BYTE(colour);
      p[1] = BYTE(colour >> 8);
      p[2] = BYTE(colour >> 16);
    }
  }
  return pixels;
}

// The picture at index 0 of slot 0; false, with the benchmark skipped, when it cannot be made.
bool StorePicture(CZBitmapUtil& store, benchmark::State& state) {
  const std::vector<BYTE> pixels = Picture();
  if (store.SetFrameFromData(kWidth, kHeight, pixels.data(), 0, 0) == 1) return true;
  state.SkipWithError("SetFrameFromData failed");
  return false;
}

void BM_RegionFromColor(benchmark::State& state) {
  const COLORREF tolerance = COLORREF(state.range(0));
  CZBitmapUtil store;
  if (!StorePicture(store, state)) return;
  for (auto _ : state) {
    HRGN region = store.RegionFromColor(0, 0, kKey, tolerance);
    if (region == nullptr) {
      state.SkipWithError("RegionFromColor failed");
      break;
    }
    state.PauseTiming();
    DeleteObject(region);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
// Exact key, and a tolerance of 2 in every channel.
BENCHMARK(BM_RegionFromColor)->Arg(0)->Arg(0x020202)->Unit(benchmark::kMillisecond);

// The padded read alone, which RegionFromColor begins with: the part of its figure that is not the
// scan and the regions.
void BM_GetFramePixelsPadded(benchmark::State& state) {
  CZBitmapUtil store;
  if (!StorePicture(store, state)) return;
  for (auto _ : state) {
    BYTE* block = store.GetFramePixelsPadded(0, 0);
    benchmark::DoNotOptimize(block);
    delete[] block;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_GetFramePixelsPadded)->Unit(benchmark::kMillisecond);

}  // namespace
