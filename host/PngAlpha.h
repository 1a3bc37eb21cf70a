// PNG files with their transparency, read and written by the host with libpng: the store's PNG loader
// keeps alpha only as the mask of an 8-bit RGBA picture and its writer writes RGB, so pictavo convert
// reads every kind of PNG transparency (palette with a transparency chunk, grey with alpha, 16-bit
// samples, a transparent colour) into 8-bit RGBA here and writes RGBA files here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pictavo {

// Red, green, blue, alpha a pixel; rows of exactly 4 * width bytes; the top row first.
struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  bool hasAlpha = false;  // the file has an alpha channel or a transparency chunk
};

// The file as 8-bit RGBA: palettes and low depths expanded, 16-bit samples cut to their high byte
// (as the store's loader reads them), grey made RGB, a transparency chunk made alpha. A picture of
// more than `maxBytes` of RGBA is refused before its rows are made (kTooLarge). kFailed with the
// reason in the user's words ("the file is cut short", "the picture data is damaged", ...).
enum class PngRead { kRead, kTooLarge, kFailed };
[[nodiscard]] PngRead ReadPngRgba(const std::string& path, size_t maxBytes, RgbaPicture* picture, std::string* reason);

// Encodes rows of 8-bit RGB (3 bytes a pixel) or RGBA (4) samples, the top row first, as a PNG into an
// open file; -1 for libpng's default compression level. False when libpng failed.
[[nodiscard]] bool EncodePng(FILE* file, int width, int height, bool alpha, uint8_t* const* rows, int compressionLevel);

// Writes the picture as an 8-bit RGBA PNG into an open file. False with the errno of the failed write
// (0 when libpng refused for another cause).
[[nodiscard]] bool WritePngRgba(FILE* file, const RgbaPicture& picture, int* error);

}  // namespace pictavo
