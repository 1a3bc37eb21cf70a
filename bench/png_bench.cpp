// LoadPNGFile of large and small pictures: the library's inflate and filtering, our conversion into
// the 24-bit buffer, and the frame (and, for RGBA, the mask) made from it. The inputs are written once
// into a temporary folder with libpng.
#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"

namespace {

namespace fs = std::filesystem;

// A photograph-like picture: smooth gradients with some noise, so that the file compresses as real
// pictures do rather than to nothing.
std::vector<uint8_t> Samples(int width, int height, int channels) {
  std::vector<uint8_t> samples(size_t(width) * height * channels);
  uint32_t noise = 12345;
  size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = int(noise >> 29);
      samples[i++] = uint8_t((x * 255 / width + n) & 0xFF);
      samples[i++] = uint8_t((y * 255 / height + n) & 0xFF);
      samples[i++] = uint8_t(((x + y) * 127 / (width + height) + n) & 0xFF);
      if (channels == 4) samples[i++] = uint8_t(255 - (x & 0x3F));
    }
  }
  return samples;
}

bool WriteTo(FILE* file, int width, int height, int colourType, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The input file for a size and colour type, written on first use.
const std::string& Input(int width, int height, int colourType) {
  static std::map<std::tuple<int, int, int>, std::string> files;
  auto& path = files[{width, height, colourType}];
  if (!path.empty()) return path;
  const int channels = colourType == PNG_COLOR_TYPE_RGBA ? 4 : 3;
  std::vector<uint8_t> samples = Samples(width, height, channels);
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; ++y) rows[y] = samples.data() + size_t(y) * width * channels;
  const fs::path dir = fs::temp_directory_path() / "pictavo-png-bench";
  fs::create_directories(dir);
  path = (dir / (std::to_string(width) + "x" + std::to_string(height) + (channels == 4 ? "-rgba" : "-rgb") +
                 ".png"))
             .string();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || !WriteTo(file, width, height, colourType, rows.data())) path.clear();
  if (file != nullptr) std::fclose(file);
  return path;
}

void LoadPng(benchmark::State& state, int colourType) {
  const int side = int(state.range(0));
  const std::string& path = Input(side, side, colourType);
  if (path.empty()) {
    state.SkipWithError("could not write the input");
    return;
  }
  for (auto _ : state) {
    CZBitmapUtil store;
    HBITMAP bitmap = store.LoadPNGFile(path.c_str(), 0, 0);
    if (bitmap == nullptr) {
      state.SkipWithError("LoadPNGFile failed");
      return;
    }
    benchmark::DoNotOptimize(bitmap);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
  state.counters["file_bytes"] = double(fs::file_size(path));
}

void BM_LoadPngRgb(benchmark::State& state) { LoadPng(state, PNG_COLOR_TYPE_RGB); }
void BM_LoadPngRgba(benchmark::State& state) { LoadPng(state, PNG_COLOR_TYPE_RGBA); }

BENCHMARK(BM_LoadPngRgb)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPngRgba)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
