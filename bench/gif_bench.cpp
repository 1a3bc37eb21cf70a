// Opening an animated GIF: LoadGIFAnimation, and the load chain from a file, of an 800 x 600
// animation of 120 frames, every frame decoded from its own stream and composed over a copy of the
// previous one. The file mixes what real animations hold: full frames, sprites with and without
// transparency, all four disposal methods and a local colour table every sixth frame.
//
// Counters: frames, file_bytes, and bitmap_bytes, the bitmap memory that the loaded animation holds
// (the high-water mark of a load, give or take the one decoded picture alive at a time).
//
// With PICTAVO_GIF_BENCH_FILE set, the generated file is also written there, for the peers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "platform/extensions.h"
#include "tests/support/gif_builder.h"

namespace {

using pv::test::CGifBuilder;
using pv::test::GifImage;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kFrames = 120;
constexpr uint8_t kTransparentIndex = 255;

// A smooth, photograph-like field of indices with some grain: it compresses about as real pictures
// do, so the decoder does a real animation's work.
uint8_t FieldIndex(int x, int y, int seed, std::minstd_rand& grain) {
  const int smooth = (x / 5 + y / 4 + seed * 17 + ((x * y) >> 11)) % 240;
  return uint8_t(smooth + int(grain() % 8));
}

std::vector<uint32_t> Palette(bool inverted) {
  std::vector<uint32_t> palette(256);
  for (int i = 0; i < 256; ++i) {
    const uint32_t rgb = (uint32_t(i) << 16) | (uint32_t((i * 7) & 0xFF) << 8) | uint32_t(255 - i);
    palette[size_t(i)] = inverted ? (~rgb & 0xFFFFFF) : rgb;
  }
  palette[kTransparentIndex] = 0xFF00FF;
  return palette;
}

std::vector<uint8_t> MakeAnimation() {
  std::minstd_rand random(12);
  std::minstd_rand grain(5);
  CGifBuilder gif(kWidth, kHeight, Palette(false), 3);
  gif.Loop(0);
  auto full = [&](int seed) {
    return pv::test::Indexed(0, 0, kWidth, kHeight, [&](int x, int y) { return FieldIndex(x, y, seed, grain); });
  };
  gif.Control(pv::test::kDisposalKeep, 4).Image(full(0));
  for (int k = 1; k < kFrames; ++k) {
    const int kind = k % 6;
    if (kind == 0) {
      gif.Control(pv::test::kDisposalKeep, 4).Image(full(k));
      continue;
    }
    const int w = kWidth / 5 + int(random() % (kWidth / 2 - kWidth / 5));
    const int h = kHeight / 5 + int(random() % (kHeight / 2 - kHeight / 5));
    const int left = int(random() % (kWidth - w));
    const int top = int(random() % (kHeight - h));
    static constexpr int kDisposalOfKind[] = {0, 1, 2, 3, 0, 1};
    const bool transparent = kind != 4;
    // An elliptic sprite: outside the ellipse the transparent index.
    GifImage sprite = pv::test::Indexed(left, top, w, h, [&](int x, int y) {
      const double dx = (x + 0.5) / w - 0.5;
      const double dy = (y + 0.5) / h - 0.5;
      if (transparent && dx * dx + dy * dy > 0.25) return kTransparentIndex;
      return FieldIndex(x + left, y + top, k, grain);
    });
    if (kind == 5) sprite = pv::test::WithLocalTable(sprite, Palette(true));
    gif.Control(kDisposalOfKind[kind], 4 + k % 3, transparent ? kTransparentIndex : pv::test::kNoTransparency)
        .Image(sprite);
  }
  return gif.Trailer().Bytes();
}

const std::vector<uint8_t>& Animation() {
  static const std::vector<uint8_t> file = MakeAnimation();  // made once for all repetitions
  return file;
}

// One load, timed but for the store's closing; the counters of the last.
template <typename Load>
void TimeLoads(benchmark::State& state, Load load) {
  size_t bitmapBytes = 0;
  int frames = 0;
  for (auto _ : state) {
    auto store = std::make_unique<CZBitmapUtil>();
    if (load(*store) == nullptr) {
      state.SkipWithError("the load failed");
      break;
    }
    state.PauseTiming();  // closing the file is not part of opening it
    frames = store->GetFrameCount(0);
    bitmapBytes = PvBitmapBytesInUse();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["frames"] = frames;
  state.counters["file_bytes"] = double(Animation().size());
  state.counters["bitmap_bytes"] = double(bitmapBytes);
}

void BM_LoadGifAnimation(benchmark::State& state) {
  const std::vector<uint8_t>& file = Animation();
  if (const char* out = std::getenv("PICTAVO_GIF_BENCH_FILE")) {
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  TimeLoads(state, [&](CZBitmapUtil& store) { return store.LoadGIFAnimation(file.data(), file.size(), 0); });
}
BENCHMARK(BM_LoadGifAnimation)->Unit(benchmark::kMillisecond);

// The same file through the load chain: walked from its bytes read whole, then read again frame by
// frame while the frames are made.
void BM_LoadGifFile(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "pictavo-gif-bench.gif").string();
  const std::vector<uint8_t>& file = Animation();
  if (!(std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                     std::streamsize(file.size())))) {
    state.SkipWithError("cannot write the file");
    return;
  }
  TimeLoads(state, [&](CZBitmapUtil& store) { return store.LoadImageFile(path.c_str(), 0, 0); });
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadGifFile)->Unit(benchmark::kMillisecond);

}  // namespace
