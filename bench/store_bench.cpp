// Frames from pixel data: the row-by-row copy of a large top-down buffer into a new DIB section.
#include <benchmark/benchmark.h>

#include <vector>

#include "bitmaputil/ZBitmapUtil.h"

namespace {

void BM_CreateBitmapFromData(benchmark::State& state) {
  const int side = int(state.range(0));
  std::vector<BYTE> pixels(size_t(3) * side * side);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE(i * 31 + 7);
  CZBitmapUtil store;
  FrameTable* table = store.GetFrameTable(0);
  for (auto _ : state) {
    if (store.CreateBitmapFromData(side, side, pixels.data(), table, 0) != 1) {
      state.SkipWithError("CreateBitmapFromData failed");
      break;
    }
    state.PauseTiming();
    store.DeleteFrame(table, 0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_CreateBitmapFromData)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
