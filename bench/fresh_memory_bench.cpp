// Fresh memory for large surfaces, as an animation load asks for it: a 2000 x 2000 screen-compatible
// bitmap made, written whole and deleted, ten at a time as the frames of one load. Run alone and while
// another thread churns memory (maps, touches and unmaps 64 MB blocks), which is how a user's machine
// that runs anything else looks to the kernel. The figure is what first touch of the surfaces costs;
// a way of getting memory that stalls on a busy machine shows as a churn median far above the idle
// one, and a wide spread between repetitions. Read the median of repetitions
// (--benchmark_repetitions=9), not the minimum.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/win32.h"

namespace {

constexpr int kSide = 2000;
constexpr int kFramesPerLoad = 10;
constexpr size_t kChurnBytes = size_t(64) << 20;

// Maps, writes and unmaps blocks until told to stop.
class CMemoryChurn {
 public:
  explicit CMemoryChurn(bool on) {
    if (on) thread_ = std::thread([this] { Run(); });
  }
  ~CMemoryChurn() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    while (!stop_) {
      void* block = mmap(nullptr, kChurnBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (block == MAP_FAILED) continue;
      std::memset(block, 0x5A, kChurnBytes);
      munmap(block, kChurnBytes);
    }
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void BM_FreshFrames(benchmark::State& state) {
  const CMemoryChurn churn(state.range(0) != 0);
  HDC screen = GetDC(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
  std::vector<HBITMAP> frames(kFramesPerLoad);
  BITMAP description{};
  for (auto _ : state) {
    for (HBITMAP& frame : frames) {
      frame = CreateCompatibleBitmap(screen, kSide, kSide);
      if (frame == nullptr || GetObjectA(frame, sizeof description, &description) == 0) {
        state.SkipWithError("the bitmap could not be made");
        break;
      }
      // Written whole, as a canvas is by the copy of the previous frame.
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ previous = SelectObject(dc, frame);
      const RECT all{0, 0, kSide, kSide};
      FillRect(dc, &all, brush);
      SelectObject(dc, previous);
      DeleteDC(dc);
    }
    for (HBITMAP& frame : frames) {
      if (frame != nullptr) DeleteObject(frame);
      frame = nullptr;
    }
  }
  DeleteObject(brush);
  ReleaseDC(nullptr, screen);
  state.SetBytesProcessed(int64_t(state.iterations()) * kFramesPerLoad * kSide * kSide * 4);
}
BENCHMARK(BM_FreshFrames)->ArgName("churn")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
