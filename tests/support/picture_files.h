// Small picture files made by the tests themselves: a temporary directory, and writers for 24-bit BMP,
// one-image GIF, PNG (libpng; RGB, or RGBA with an alpha given a pixel), JPEG (libjpeg), WBMP and OTA
// bitmap files of a picture given as blue, green, red bytes, rows of 3 * width bytes, top row first.
//
// Header-only on purpose: tests/support/*.cpp go into every test, and only tests that write these
// files link libpng and libjpeg.
#pragma once

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace pv::test {

// Blue, green, red, rows of 3 * width bytes, top row first: the layout of the module's pixel buffers.
struct BgrPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;

  const uint8_t* At(int x, int y) const { return &bgr[(size_t(y) * width + x) * 3]; }
  uint8_t* At(int x, int y) { return &bgr[(size_t(y) * width + x) * 3]; }
};

// A picture whose pixel (x, y) is colour(x, y), a 0xRRGGBB value.
template <class Colour>
BgrPicture Painted(int width, int height, Colour colour) {
  BgrPicture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t rgb = colour(x, y);
      uint8_t* p = picture.At(x, y);
      p[0] = uint8_t(rgb);
      p[1] = uint8_t(rgb >> 8);
      p[2] = uint8_t(rgb >> 16);
    }
  }
  return picture;
}

// What a viewer shows of `picture` in an area of width x height when the picture has been fitted to
// it with its shape kept: the picture in the middle, the rest the viewer's dark grey bands.
constexpr uint32_t kViewerBand = 0x202020;
inline BgrPicture OnBands(const BgrPicture& picture, int width, int height) {
  BgrPicture shown = Painted(width, height, [](int, int) { return kViewerBand; });
  const int left = (width - picture.width) / 2;
  const int top = (height - picture.height) / 2;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* from = picture.At(x, y);
      std::copy(from, from + 3, shown.At(left + x, top + y));
    }
  }
  return shown;
}

class CTempDir {
 public:
  explicit CTempDir(const std::string& tag) {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("pictavo-" + tag + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~CTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

namespace detail {

inline void PutU16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}
inline void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// LZW codes packed least significant bit first into data sub-blocks.
class CGifCodeWriter {
 public:
  void Put(unsigned code, int bits) {
    accumulator_ |= uint32_t(code) << count_;
    count_ += bits;
    while (count_ >= 8) {
      bytes_.push_back(uint8_t(accumulator_));
      accumulator_ >>= 8;
      count_ -= 8;
    }
  }
  std::vector<uint8_t> Blocks() {
    if (count_ > 0) bytes_.push_back(uint8_t(accumulator_));
    count_ = 0;
    std::vector<uint8_t> out;
    for (size_t at = 0; at < bytes_.size(); at += 255) {
      const size_t n = std::min<size_t>(255, bytes_.size() - at);
      out.push_back(uint8_t(n));
      out.insert(out.end(), bytes_.begin() + at, bytes_.begin() + at + n);
    }
    out.push_back(0);  // block terminator
    return out;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t accumulator_ = 0;
  int count_ = 0;
};

inline void PngWriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
inline void PngFlushNothing(png_structp) {}

// Kept free of objects with destructors: libpng reports errors by longjmp back into this frame.
// `samples` holds 3 (RGB) or 4 (RGBA) bytes a pixel.
inline bool EncodePng(const uint8_t* samples, int channels, int width, int height, png_bytep* rows,
                      std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, out, PngWriteToVector, PngFlushNothing);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(samples + size_t(y) * width * channels);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

inline std::vector<uint8_t> ToRgb(const BgrPicture& picture) {
  std::vector<uint8_t> rgb(picture.bgr.size());
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = picture.bgr[i + 2];
    rgb[i + 1] = picture.bgr[i + 1];
    rgb[i + 2] = picture.bgr[i];
  }
  return rgb;
}

}  // namespace detail

// A 24-bit bottom-up BMP with a 40-byte information header.
inline std::vector<uint8_t> BmpBytes(const BgrPicture& picture) {
  const uint32_t stride = (uint32_t(picture.width) * 3 + 3) & ~3u;
  const uint32_t pixelBytes = stride * uint32_t(picture.height);
  std::vector<uint8_t> out{'B', 'M'};
  detail::PutU32(&out, 14 + 40 + pixelBytes);  // file size
  detail::PutU32(&out, 0);                     // reserved
  detail::PutU32(&out, 14 + 40);               // offset of the pixels
  detail::PutU32(&out, 40);                    // biSize
  detail::PutU32(&out, uint32_t(picture.width));
  detail::PutU32(&out, uint32_t(picture.height));  // positive: bottom row first
  detail::PutU16(&out, 1);                         // planes
  detail::PutU16(&out, 24);                        // bits a pixel
  detail::PutU32(&out, 0);                         // BI_RGB
  detail::PutU32(&out, pixelBytes);
  detail::PutU32(&out, 2835);  // 72 dots per inch, which the picture decoder ignores
  detail::PutU32(&out, 2835);
  detail::PutU32(&out, 0);  // colours used
  detail::PutU32(&out, 0);  // colours important
  for (int y = picture.height - 1; y >= 0; --y) {
    const uint8_t* row = picture.At(0, y);
    out.insert(out.end(), row, row + size_t(picture.width) * 3);
    out.resize(out.size() + (stride - uint32_t(picture.width) * 3), 0);
  }
  return out;
}

// A GIF89a file of one image that covers the logical screen, with a 256-entry global table made of
// the picture's own colours (at most 256) and codes of 9 bits: a clear code every 200 pixels keeps the
// code table from growing. `signature` replaces "GIF" (to make a look-alike).
inline std::vector<uint8_t> GifBytes(const BgrPicture& picture, const char* signature = "GIF") {
  std::map<uint32_t, unsigned> indexOf;
  std::vector<unsigned> indices;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.At(x, y);
      const uint32_t rgb = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
      auto [it, added] = indexOf.try_emplace(rgb, unsigned(indexOf.size()));
      indices.push_back(it->second);
    }
  }
  if (indexOf.size() > 256) return {};
  std::vector<uint8_t> out(signature, signature + 3);
  out.insert(out.end(), {'8', '9', 'a'});
  detail::PutU16(&out, uint32_t(picture.width));  // logical screen
  detail::PutU16(&out, uint32_t(picture.height));
  out.push_back(0xF7);  // global table of 256 entries, 8 bits of colour resolution
  out.push_back(0);     // background index
  out.push_back(0);     // no aspect ratio
  std::vector<uint8_t> table(256 * 3, 0);
  for (const auto& [rgb, index] : indexOf) {
    table[index * 3] = uint8_t(rgb >> 16);
    table[index * 3 + 1] = uint8_t(rgb >> 8);
    table[index * 3 + 2] = uint8_t(rgb);
  }
  out.insert(out.end(), table.begin(), table.end());
  out.push_back(0x2C);  // image descriptor
  detail::PutU16(&out, 0);
  detail::PutU16(&out, 0);
  detail::PutU16(&out, uint32_t(picture.width));
  detail::PutU16(&out, uint32_t(picture.height));
  out.push_back(0);  // no local table, not interlaced
  constexpr unsigned kMinCodeSize = 8;
  constexpr unsigned kClear = 1u << kMinCodeSize;
  constexpr unsigned kEnd = kClear + 1;
  constexpr int kCodeBits = kMinCodeSize + 1;
  out.push_back(uint8_t(kMinCodeSize));
  detail::CGifCodeWriter codes;
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i % 200 == 0) codes.Put(kClear, kCodeBits);
    codes.Put(indices[i], kCodeBits);
  }
  codes.Put(kEnd, kCodeBits);
  const std::vector<uint8_t> blocks = codes.Blocks();
  out.insert(out.end(), blocks.begin(), blocks.end());
  out.push_back(0x3B);  // trailer
  return out;
}

// An 8-bit RGB PNG, not interlaced.
inline std::vector<uint8_t> PngBytes(const BgrPicture& picture) {
  const std::vector<uint8_t> rgb = detail::ToRgb(picture);
  std::vector<png_bytep> rows(size_t(picture.height));
  std::vector<uint8_t> out;
  if (!detail::EncodePng(rgb.data(), 3, picture.width, picture.height, rows.data(), &out)) return {};
  return out;
}

// An 8-bit RGBA PNG, not interlaced: the picture's colours with alpha(x, y) (0 transparent, 255
// opaque) as the fourth sample.
template <class Alpha>
std::vector<uint8_t> PngRgbaBytes(const BgrPicture& picture, Alpha alpha) {
  std::vector<uint8_t> rgba;
  rgba.reserve(size_t(picture.width) * picture.height * 4);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.At(x, y);
      rgba.insert(rgba.end(), {p[2], p[1], p[0], uint8_t(alpha(x, y))});
    }
  }
  std::vector<png_bytep> rows(size_t(picture.height));
  std::vector<uint8_t> out;
  if (!detail::EncodePng(rgba.data(), 4, picture.width, picture.height, rows.data(), &out)) return {};
  return out;
}

// A baseline JFIF without chroma subsampling, so that flat 8 x 8 blocks come back nearly exact.
inline std::vector<uint8_t> JpegBytes(const BgrPicture& picture, int quality = 100) {
  const std::vector<uint8_t> rgb = detail::ToRgb(picture);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(picture.width);
  cinfo.image_height = JDIMENSION(picture.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(cinfo.next_scanline) * picture.width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

// WBMP type 0: type 0, fixed header 0, width, height (one byte each), rows padded to whole bytes, a set
// bit white. Pixels other than white are written black.
inline std::vector<uint8_t> WbmpBytes(const BgrPicture& picture) {
  std::vector<uint8_t> out{0, 0, uint8_t(picture.width), uint8_t(picture.height)};
  const size_t rowBytes = (size_t(picture.width) + 7) / 8;
  for (int y = 0; y < picture.height; ++y) {
    std::vector<uint8_t> row(rowBytes, 0);
    for (int x = 0; x < picture.width; ++x) {
      if (picture.At(x, y)[0] == 255) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// OTA bitmap: info field 0, width, height, depth 1, then one bit stream without row padding, a set bit
// black. Pixels other than white are written black.
inline std::vector<uint8_t> OtaBytes(const BgrPicture& picture) {
  std::vector<uint8_t> out{0, uint8_t(picture.width), uint8_t(picture.height), 1};
  const size_t bits = size_t(picture.width) * picture.height;
  std::vector<uint8_t> stream((bits + 7) / 8, 0);
  for (size_t i = 0; i < bits; ++i) {
    if (picture.At(int(i % picture.width), int(i / picture.width))[0] != 255) stream[i / 8] |= uint8_t(0x80 >> (i % 8));
  }
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace pv::test
