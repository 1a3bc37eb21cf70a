// Saving GIF files: SaveGIFFile of one 4096 x 4096 24-bit frame (error diffusion on and off) and of
// an animation of 60 frames of 800 x 600, each its own photograph-like picture, with diffusion. The
// time covers reading the frames out of their bitmaps, reducing them to the palette, coding and
// writing; the animation goes to its file a frame at a time, at a new path or beside an old file
// that it then replaces (`over`). BM_ReducePalette and BM_CompressImage time the colour reduction and the LZW coding of a
// 2048 x 2048 frame alone, BM_AddFrameReduced the reading and reduction of one 800 x 600 frame as the
// animation takes it.
//
// With PICTAVO_GIF_EXPORT_INPUT set to a picture file, two more cases: loading it into slot 0
// (LoadImageFile) and saving what was loaded, so that the save can be told apart from the load of a
// whole conversion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/export/GifAnimation.h"
#include "bitmaputil/export/GifWriter.h"
#include "bitmaputil/export/PaletteImage.h"

namespace {

// Smooth gradients of several scales with grain, shifted by `seed`: about as hard to reduce and to
// code as a photograph.
std::vector<BYTE> PhotoLike(int width, int height, int seed) {
  std::vector<BYTE> pixels(size_t(width) * height * 3);
  std::minstd_rand grain(uint32_t(seed) + 1);
  BYTE* p = pixels.data();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, p += 3) {
      const int noise = int(grain() % 24);
      p[0] = BYTE((x * 255 / width + seed * 7 + noise) & 0xFF);
      p[1] = BYTE(((x + y) * 255 / (width + height) + noise) & 0xFF);
      p[2] = BYTE((y * 255 / height + ((x * y) >> 12) + seed * 3 + noise) & 0xFF);
    }
  }
  return pixels;
}

std::string OutputPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("pictavo-bench-") + name)).string();
}

// With `fresh`, every save is to a path that names no file (the last one removed untimed); else
// after the first every save replaces the file of the one before.
void Save(benchmark::State& state, CZBitmapUtil& store, int frames, const std::string& path, bool fresh = false) {
  int size = 0;
  for (auto _ : state) {
    size = store.SaveGIFFile(store.GetFrameTable(0), path.c_str(), 0);
    if (size == 0) {
      state.SkipWithError("SaveGIFFile failed");
      break;
    }
    if (fresh) {
      state.PauseTiming();
      std::remove(path.c_str());
      state.ResumeTiming();
    }
  }
  std::remove(path.c_str());
  state.counters["frames"] = frames;
  state.counters["file_bytes"] = size;
}

void BM_SaveGifStill4096(benchmark::State& state) {
  constexpr int kSide = 4096;
  CZBitmapUtil store;
  const std::vector<BYTE> pixels = PhotoLike(kSide, kSide, 1);
  if (store.SetFrameFromData(kSide, kSide, pixels.data(), 0, 0) != 1) {
    state.SkipWithError("SetFrameFromData failed");
    return;
  }
  store.SetGIFDither(BYTE(state.range(0)));
  Save(state, store, 1, OutputPath("still.gif"));
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_SaveGifStill4096)->ArgName("dither")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SaveGifAnimation60(benchmark::State& state) {
  constexpr int kWidth = 800;
  constexpr int kHeight = 600;
  constexpr int kFrames = 60;
  CZBitmapUtil store;
  for (int i = 0; i < kFrames; ++i) {
    const std::vector<BYTE> pixels = PhotoLike(kWidth, kHeight, i);
    if (store.SetFrameFromData(kWidth, kHeight, pixels.data(), 0, i) != 1) {
      state.SkipWithError("SetFrameFromData failed");
      return;
    }
    store.GetFrameTable(0)->delays[i] = 40;
  }
  Save(state, store, kFrames, OutputPath("animation.gif"), state.range(0) == 0);
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight * kFrames);
}
BENCHMARK(BM_SaveGifAnimation60)->ArgName("over")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// GifAnimation::AddFrame of a 24-bit 800 x 600 frame: its pixels read out of the bitmap and reduced
// to the palette at once, with diffusion; the animation is emptied every 100 frames.
void BM_AddFrameReduced(benchmark::State& state) {
  constexpr int kWidth = 800;
  constexpr int kHeight = 600;
  CZBitmapUtil store;
  const std::vector<BYTE> pixels = PhotoLike(kWidth, kHeight, 1);
  if (store.SetFrameFromData(kWidth, kHeight, pixels.data(), 0, 0) != 1) {
    state.SkipWithError("SetFrameFromData failed");
    return;
  }
  GifAnimation animation;
  int added = 0;
  for (auto _ : state) {
    if (!animation.AddFrame(store.GetFrameBitmap(0, 0), added % GifAnimation::kFrameLimit == 0)) {
      state.SkipWithError("AddFrame failed");
      break;
    }
    ++added;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_AddFrameReduced)->Unit(benchmark::kMillisecond);

void BM_ReducePalette(benchmark::State& state) {
  constexpr int kSide = 2048;
  const std::vector<BYTE> pixels = PhotoLike(kSide, kSide, 1);
  for (auto _ : state) {
    state.PauseTiming();
    PaletteImage image;
    if (!image.Create(kSide, kSide, 24)) {
      state.SkipWithError("Create failed");
      break;
    }
    for (int y = 0; y < kSide; ++y) std::copy_n(&pixels[size_t(y) * kSide * 3], kSide * 3, image.GetRow(y));
    state.ResumeTiming();
    if (!image.DecreaseBpp(8, state.range(0) != 0)) {
      state.SkipWithError("DecreaseBpp failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_ReducePalette)->ArgName("dither")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CompressImage(benchmark::State& state) {
  constexpr int kSide = 2048;
  const std::vector<BYTE> pixels = PhotoLike(kSide, kSide, 1);
  PaletteImage image;
  if (!image.Create(kSide, kSide, 24)) {
    state.SkipWithError("Create failed");
    return;
  }
  for (int y = 0; y < kSide; ++y) std::copy_n(&pixels[size_t(y) * kSide * 3], kSide * 3, image.GetRow(y));
  image.DecreaseBpp(8, true);
  const std::string path = OutputPath("lzw.bin");
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    state.SkipWithError("no file");
    return;
  }
  auto writer = std::make_unique<GifWriter>();
  auto out = std::make_unique<CGifOutput>(file);
  for (auto _ : state) writer->CompressImage(*out, image);
  out->Flush();
  std::fclose(file);
  std::remove(path.c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_CompressImage)->Unit(benchmark::kMillisecond);

const char* InputFile() { return std::getenv("PICTAVO_GIF_EXPORT_INPUT"); }

void BM_LoadInput(benchmark::State& state) {
  if (InputFile() == nullptr) {
    state.SkipWithError("PICTAVO_GIF_EXPORT_INPUT is not set");
    return;
  }
  int frames = 0;
  for (auto _ : state) {
    auto store = std::make_unique<CZBitmapUtil>();
    if (store->LoadImageFile(InputFile(), 0, 0) == nullptr) {
      state.SkipWithError("LoadImageFile failed");
      break;
    }
    state.PauseTiming();  // destroying the store is no part of loading
    frames = store->GetFrameCount(0);
    store.reset();
    state.ResumeTiming();
  }
  state.counters["frames"] = frames;
}
BENCHMARK(BM_LoadInput)->Unit(benchmark::kMillisecond);

void BM_SaveInput(benchmark::State& state) {
  if (InputFile() == nullptr) {
    state.SkipWithError("PICTAVO_GIF_EXPORT_INPUT is not set");
    return;
  }
  CZBitmapUtil store;
  if (store.LoadImageFile(InputFile(), 0, 0) == nullptr) {
    state.SkipWithError("LoadImageFile failed");
    return;
  }
  Save(state, store, store.GetFrameCount(0), OutputPath("input.gif"));
}
BENCHMARK(BM_SaveInput)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
