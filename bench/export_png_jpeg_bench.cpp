// SavePNGFile and SaveJPEGFile of large frames: the frame buffer as the frame export hands it over
// (bottom row first, blue, green, red, rows padded to the stride) through the PNG writer, and through
// the JPEG writer (which takes the rows as they lie) at qualities 50 and 90, and SaveFrame's JPEG of a
// frame's bitmap. The files go to a temporary folder; the frame is made once per size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"

namespace {

namespace fs = std::filesystem;

// A frame's buffer and a table of the store's layout that describes it; no bitmap is needed, since
// the writers read only the buffer and the table.
struct Frame {
  std::vector<uint8_t> buffer;
  std::unique_ptr<FrameTable> table;
  ~Frame() {
    if (table != nullptr) FreeImageHeader(table->header);
  }
};

// Photograph-like pixels: smooth gradients with some noise, so that the files compress as real
// pictures do rather than to nothing.
const Frame& FrameOf(int width, int height) {
  static std::map<std::pair<int, int>, Frame> frames;
  Frame& frame = frames[{width, height}];
  if (frame.table != nullptr) return frame;
  frame.table = std::make_unique<FrameTable>();
  FrameTable& table = *frame.table;
  table.header = AllocateImageHeader(1);
  table.header->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  table.header->bmiHeader.biWidth = width;
  table.header->bmiHeader.biHeight = height;
  table.header->bmiHeader.biPlanes = 1;
  table.header->bmiHeader.biBitCount = 24;
  if (!MeasureTable(width, height, &table.stride, &table.imageSize)) return frame;
  frame.buffer.assign(size_t(table.imageSize), 0);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = frame.buffer.data() + size_t(y) * size_t(table.stride);
    for (int x = 0; x < width; ++x, p += 3) {
      noise = noise * 1103515245u + 12345u;
      const int n = int(noise >> 29);
      p[0] = uint8_t((((x + y) * 127) / (width + height) + n) & 0xFF);
      p[1] = uint8_t((y * 255 / height + n) & 0xFF);
      p[2] = uint8_t((x * 255 / width + n) & 0xFF);
    }
  }
  return frame;
}

std::string OutputPath(const char* name) {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "pictavo-export-bench";
    fs::create_directories(d);
    return d;
  }();
  return (dir / name).string();
}

void BM_SavePNGFile(benchmark::State& state) {
  const Frame& frame = FrameOf(int(state.range(0)), int(state.range(1)));
  CZBitmapUtil store;
  const std::string path = OutputPath("frame.png");
  int size = 0;
  for (auto _ : state) {
    size = store.SavePNGFile(frame.buffer.data(), frame.table.get(), path.c_str());
    benchmark::DoNotOptimize(size);
  }
  if (size == 0) state.SkipWithError("SavePNGFile failed");
  state.counters["file_bytes"] = size;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.buffer.size()));
}
BENCHMARK(BM_SavePNGFile)->Args({4096, 4096})->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: width, height, quality.
void BM_SaveJPEGFile(benchmark::State& state) {
  const Frame& frame = FrameOf(int(state.range(0)), int(state.range(1)));
  CZBitmapUtil store;
  store.SetJPEGQuality(int32_t(state.range(2)));
  const std::string path = OutputPath("frame.jpg");
  int size = 0;
  for (auto _ : state) {
    size = store.SaveJPEGFile(frame.buffer.data(), frame.table.get(), path.c_str());
    benchmark::DoNotOptimize(size);
  }
  if (size == 0) state.SkipWithError("SaveJPEGFile failed");
  state.counters["file_bytes"] = size;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.buffer.size()));
}
BENCHMARK(BM_SaveJPEGFile)
    ->Args({4096, 4096, 50})
    ->Args({4096, 4096, 90})
    ->Args({4000, 3000, 50})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// SaveFrame's JPEG of a loaded photo: the frame's rows read out of its bitmap a band at a time and
// written as they come, without the frame buffer. The frame is the picture written as a BMP and
// loaded again, a screen-compatible bitmap as a conversion has it. Arguments: width, height, quality.
void BM_SaveFrameJpeg(benchmark::State& state) {
  const Frame& frame = FrameOf(int(state.range(0)), int(state.range(1)));
  CZBitmapUtil store;
  const std::string bmp = OutputPath("frame.bmp");
  if (store.WriteBMPFile(frame.buffer.data(), frame.table.get(), bmp.c_str()) == 0 ||
      store.LoadImageFile(bmp.c_str(), 0, 0) == nullptr) {
    state.SkipWithError("the frame could not be loaded");
    return;
  }
  store.SetJPEGQuality(int32_t(state.range(2)));
  const std::string path = OutputPath("frame.jpg");
  int size = 0;
  for (auto _ : state) {
    size = store.SaveFrame(path.c_str(), kSaveJPEG, 0, 0);
    benchmark::DoNotOptimize(size);
  }
  if (size == 0) state.SkipWithError("SaveFrame failed");
  state.counters["file_bytes"] = size;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.buffer.size()));
}
BENCHMARK(BM_SaveFrameJpeg)->Args({4000, 3000, 50})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
