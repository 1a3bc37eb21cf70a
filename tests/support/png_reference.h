// Reads a reference PNG with libpng into 8-bit R, G, B, A pixels, top row first, for comparing a
// decoder's output with an independent decoding. Every colour type and depth is expanded; 16-bit
// samples are scaled (not cut) to 8 bits; no gamma or colour transformation is applied.
//
// Header-only on purpose: tests/support/*.cpp go into every test, and only tests that read references
// link libpng.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"

namespace pv::test {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4

  const uint8_t* At(int x, int y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
};

namespace detail {

// Kept free of objects with destructors: libpng reports errors by longjmp back into this frame.
inline bool ReadPngInto(FILE* file, RgbaImage* out, std::vector<png_bytep>* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->width = int(png_get_image_width(png, info));
  out->height = int(png_get_image_height(png, info));
  if (png_get_rowbytes(png, info) != size_t(out->width) * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  out->rgba.assign(size_t(out->width) * out->height * 4, 0);
  rows->resize(out->height);
  for (int y = 0; y < out->height; ++y) (*rows)[y] = out->rgba.data() + size_t(y) * out->width * 4;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace detail

inline bool ReadPngReference(const std::string& path, RgbaImage* out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<png_bytep> rows;
  const bool ok = detail::ReadPngInto(file, out, &rows);
  std::fclose(file);
  return ok;
}

// A PNG file as a 24-bit picture (its alpha dropped); empty when it cannot be read.
inline BgrPicture PngAsBgr(const std::string& path) {
  RgbaImage image;
  if (!ReadPngReference(path, &image)) return {};
  BgrPicture picture{image.width, image.height, std::vector<uint8_t>(size_t(image.width) * image.height * 3)};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* rgba = image.At(x, y);
      uint8_t* bgr = picture.At(x, y);
      bgr[0] = rgba[2];
      bgr[1] = rgba[1];
      bgr[2] = rgba[0];
    }
  }
  return picture;
}

}  // namespace pv::test
