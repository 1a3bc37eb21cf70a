// Compositing a 1920 x 1080 frame: ComposeFrame with its kept buffers (the same index again over the
// background, as an animation over a changing background does) and without them (every buffer made
// and every slot read each time), and the blend alone, packed against scalar.
#include <benchmark/benchmark.h>

#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/edit/ComposeBlend.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kBytes = size_t(3) * kWidth * kHeight;

std::vector<BYTE> Pattern(unsigned seed) {
  std::vector<BYTE> pixels(kBytes);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE(i * seed + seed / 3);
  return pixels;
}

// Image, mask and background of one size in slots 0, 1 and 2.
bool FillSlots(CZBitmapUtil* store) {
  for (int slot = 0; slot < 3; ++slot) {
    const std::vector<BYTE> pixels = Pattern(unsigned(31 + slot * 14));
    if (store->SetFrameFromData(kWidth, kHeight, pixels.data(), slot, 0) != 1) return false;
  }
  return true;
}

void BM_ComposeFrame(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  CZBitmapUtil store;
  if (!FillSlots(&store)) {
    state.SkipWithError("frames could not be made");
    return;
  }
  // Mode 0 keeps the buffers; mode 2 releases them after every compose.
  const int mode = cached ? 0 : 2;
  store.ComposeFrame(mode, 0, 0);
  for (auto _ : state) {
    if (store.ComposeFrame(mode, 0, 0) != kHeight) {
      state.SkipWithError("ComposeFrame failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_ComposeFrame)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ComposeBlend(benchmark::State& state) {
  const bool packed = state.range(0) != 0;
  const std::vector<BYTE> image = Pattern(31), mask = Pattern(45), background = Pattern(59);
  std::vector<BYTE> result(kBytes);
  for (auto _ : state) {
    if (packed) {
      BlendComposePacked(image.data(), mask.data(), background.data(), result.data(), kBytes);
    } else {
      BlendComposeScalar(image.data(), mask.data(), background.data(), result.data(), kBytes);
    }
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_ComposeBlend)->ArgName("packed")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
