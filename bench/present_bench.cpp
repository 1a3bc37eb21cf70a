// Presentation: the full redraw (a 1920 x 1080 frame stretched to 1280 x 720, then copied into the
// window) against the cached redraw (the copy alone).
#include <benchmark/benchmark.h>

#include <vector>

#include "bitmaputil/ZBitmapUtil.h"

namespace {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;

LRESULT CALLBACK BenchWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeWindow() {
  static const bool registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = BenchWindowProcedure;
    windowClass.lpszClassName = "PresentBenchWindow";
    return RegisterClassA(&windowClass) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExA(0, "PresentBenchWindow", "bench", WS_OVERLAPPED, 0, 0, kWindowWidth, kWindowHeight, nullptr,
                         nullptr, nullptr, nullptr);
}

// A store with one full-HD frame in slot 0, and a window of the destination's size.
struct Scene {
  CZBitmapUtil store;
  HWND window = nullptr;

  Scene() {
    std::vector<BYTE> pixels(size_t(3) * kFrameWidth * kFrameHeight);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE((i * 7) ^ (i / 5791));
    if (store.SetFrameFromData(kFrameWidth, kFrameHeight, pixels.data(), 0, 0) != 1) return;
    window = MakeWindow();
  }
  ~Scene() {
    if (window != nullptr) DestroyWindow(window);
  }
};

// Smoothing is what a redraw asks for whenever the picture is not made wider (arg 1); arg 0 is the
// single-pixel stretch.
void BM_ScaleAndDraw(benchmark::State& state) {
  Scene scene;
  if (scene.window == nullptr) {
    state.SkipWithError("no scene");
    return;
  }
  const int smooth = int(state.range(0));
  for (auto _ : state) {
    if (scene.store.ScaleFrame(0, 0, kWindowWidth, kWindowHeight, smooth) != 1 ||
        scene.store.DrawFrame(scene.window, 0, 0, kWindowWidth, kWindowHeight, 4, 0, 0, 0) != 1) {
      state.SkipWithError("redraw failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ScaleAndDraw)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_DrawCached(benchmark::State& state) {
  Scene scene;
  if (scene.window == nullptr || scene.store.ScaleFrame(0, 0, kWindowWidth, kWindowHeight, 1) != 1) {
    state.SkipWithError("no scene");
    return;
  }
  for (auto _ : state) {
    if (scene.store.DrawFrame(scene.window, 0, 0, kWindowWidth, kWindowHeight, 4, 0, 0, 0) != 1) {
      state.SkipWithError("DrawFrame failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DrawCached)->Unit(benchmark::kMillisecond);

}  // namespace
