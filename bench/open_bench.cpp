// Opening a file: LoadImageFile of a 4000 x 3000 JPEG and of a 4000 x 3000 24-bit BMP, through the GIF
// test, the system picture decoder and the render into a screen-compatible bitmap. The BMP is decoded
// as it is read, straight into the pixels that become the frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <jpeglib.h>

#include "bitmaputil/ZBitmapUtil.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kQuality = 90;

// A photograph-like picture: smooth gradients with a little noise, so that the file has the size and
// the entropy of a camera's picture rather than of a flat test card.
bool WriteJpeg(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::minstd_rand noise(7);
  std::vector<JSAMPLE> row(size_t(3) * kWidth);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = int(cinfo.next_scanline);
    for (int x = 0; x < kWidth; ++x) {
      const int n = int(noise() % 16);
      row[size_t(3) * x] = JSAMPLE((x * 255 / kWidth + n) & 0xFF);
      row[size_t(3) * x + 1] = JSAMPLE((y * 255 / kHeight + n) & 0xFF);
      row[size_t(3) * x + 2] = JSAMPLE(((x + y) / 32 * 17 + n) & 0xFF);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

// The same picture as a bottom-up 24-bit BMP.
bool WriteBmp(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const uint32_t stride = (uint32_t(kWidth) * 3 + 3) & ~3u;
  const uint32_t imageBytes = stride * uint32_t(kHeight);
  std::vector<uint8_t> head;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) head.push_back(uint8_t(v >> (8 * i)));
  };
  head.push_back('B');
  head.push_back('M');
  put(54 + imageBytes, 4);  // bfSize
  put(0, 4);                // bfReserved1, bfReserved2
  put(54, 4);               // bfOffBits
  put(40, 4);               // biSize
  put(kWidth, 4);
  put(kHeight, 4);          // bottom-up
  put(1, 2);                // biPlanes
  put(24, 2);               // biBitCount
  put(0, 4);                // BI_RGB
  put(imageBytes, 4);
  put(3780, 4);
  put(3780, 4);
  put(0, 4);
  put(0, 4);
  bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size();
  std::minstd_rand noise(7);
  std::vector<uint8_t> row(stride, 0);
  for (int y = kHeight - 1; y >= 0 && ok; --y) {
    for (int x = 0; x < kWidth; ++x) {
      const int n = int(noise() % 16);
      row[size_t(3) * x] = uint8_t(((x + y) / 32 * 17 + n) & 0xFF);
      row[size_t(3) * x + 1] = uint8_t((y * 255 / kHeight + n) & 0xFF);
      row[size_t(3) * x + 2] = uint8_t((x * 255 / kWidth + n) & 0xFF);
    }
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  return std::fclose(file) == 0 && ok;
}

void LoadRepeatedly(benchmark::State& state, const char* name, bool (*write)(const std::string&)) {
  std::error_code ignored;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pictavo-open-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir, ignored);
  const std::string path = (dir / name).string();
  if (!write(path)) {
    state.SkipWithError("cannot write the picture");
    return;
  }
  CZBitmapUtil store;
  for (auto _ : state) {
    // Each load deletes the frame that the previous one left at the index.
    if (store.LoadImageFile(path.c_str(), 0, 0) == nullptr) {
      state.SkipWithError("LoadImageFile failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["file_bytes"] = double(std::filesystem::file_size(path, ignored));
  std::filesystem::remove_all(dir, ignored);
}

void BM_LoadImageFileJpeg(benchmark::State& state) { LoadRepeatedly(state, "photo.jpg", WriteJpeg); }
BENCHMARK(BM_LoadImageFileJpeg)->Unit(benchmark::kMillisecond);

void BM_LoadImageFileBmp(benchmark::State& state) { LoadRepeatedly(state, "photo.bmp", WriteBmp); }
BENCHMARK(BM_LoadImageFileBmp)->Unit(benchmark::kMillisecond);

}  // namespace
