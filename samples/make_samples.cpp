// Writes the project's own sample pictures into a folder:
//
//   anim.gif    64 x 64, 8 frames: a full first frame, then partial frames with transparent pixels,
//               every disposal method the player distinguishes (keep, restore to background, restore
//               to previous), a frame with a local colour table, a loop block; 1350 ms in all
//   alpha.png   48 x 32 RGBA: colour ramps under an alpha ramp, with an opaque disc
//   mono.wbmp   40 x 24 WBMP (type 0)
//   logo.otb    72 x 28 OTA bitmap
//   photo.jpg   80 x 60 baseline JPEG, quality 90
//
// The pictures are drawn from formulas, so every run writes the same bytes (the JPEG: the same bytes
// for the same libjpeg). The committed copies in samples/ are this program's output; anim.gif is also
// the default picture of `pictavo play`.
//
// usage: make_samples OUTPUT_FOLDER
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <png.h>

namespace {

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& out, unsigned v) {
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t(v >> 8));
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// ---------------------------------------------------------------- GIF

// Variable-length-code LZW as GIF89a (appendix F) packs it: codes least significant bit first, the
// code width growing when the next free code no longer fits, a clear code first and whenever the
// table is full.
class LzwWriter {
 public:
  explicit LzwWriter(int minimumCodeSize) : minimum(minimumCodeSize) {}

  Bytes Encode(const std::vector<uint8_t>& indices) {
    const int clear = 1 << minimum;
    const int end = clear + 1;
    Reset();
    Emit(clear);
    int prefix = -1;
    for (uint8_t index : indices) {
      if (prefix < 0) {
        prefix = index;
        continue;
      }
      const auto found = table.find(Key(prefix, index));
      if (found != table.end()) {
        prefix = found->second;
        continue;
      }
      Emit(prefix);
      if (next < kMaxCodes) {
        table[Key(prefix, index)] = next++;
        if (next > (1 << width) && width < kMaxWidth) ++width;
      } else {
        Emit(clear);
        Reset();
      }
      prefix = index;
    }
    if (prefix >= 0) Emit(prefix);
    Emit(end);
    if (bitCount > 0) packed.push_back(uint8_t(bits));
    return packed;
  }

 private:
  static constexpr int kMaxCodes = 4096;
  static constexpr int kMaxWidth = 12;

  static int Key(int prefix, uint8_t index) { return (prefix << 8) | index; }

  void Reset() {
    table.clear();
    next = (1 << minimum) + 2;
    width = minimum + 1;
  }

  void Emit(int code) {
    bits |= uint32_t(code) << bitCount;
    bitCount += width;
    while (bitCount >= 8) {
      packed.push_back(uint8_t(bits & 0xFF));
      bits >>= 8;
      bitCount -= 8;
    }
  }

  int minimum;
  int width = 0;
  int next = 0;
  std::map<int, int> table;
  uint32_t bits = 0;
  int bitCount = 0;
  Bytes packed;
};

struct Rgb {
  uint8_t r, g, b;
};

// GIF89a, 23. Graphic Control Extension: disposal methods.
constexpr int kDisposeNone = 0;
constexpr int kDisposeKeep = 1;
constexpr int kDisposeBackground = 2;
constexpr int kDisposePrevious = 3;

constexpr uint8_t kTransparent = 15;  // the index that frames leave undrawn
constexpr int kScreen = 64;

// The global table: index 0 is the background colour, 15 the transparent index (a colour that never
// shows).
const std::vector<Rgb> kGlobalColours = {
    {16, 24, 48},   {255, 255, 255}, {220, 40, 40},  {240, 140, 30}, {250, 220, 40},  {50, 180, 70},
    {40, 200, 210}, {40, 80, 220},   {200, 60, 200}, {130, 130, 130}, {20, 90, 40},   {250, 160, 190},
    {120, 70, 30},  {150, 200, 250}, {0, 0, 0},      {255, 0, 255}};

// A local table of four colours for one frame: it must win over the global one for that frame only.
const std::vector<Rgb> kLocalColours = {{255, 0, 255}, {0, 255, 128}, {255, 255, 0}, {0, 0, 160}};

struct GifFrame {
  int left, top, width, height;
  int disposal;
  int delayHundredths;
  bool transparent;
  bool localTable;
  std::vector<uint8_t> indices;  // width * height, rows top first
};

std::vector<uint8_t> Pixels(int width, int height, uint8_t (*shade)(int x, int y, int w, int h)) {
  std::vector<uint8_t> indices;
  indices.reserve(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) indices.push_back(shade(x, y, width, height));
  }
  return indices;
}

bool InsideDisc(int x, int y, int w, int h) {
  const double dx = x + 0.5 - w / 2.0;
  const double dy = y + 0.5 - h / 2.0;
  return dx * dx + dy * dy <= (w / 2.0) * (h / 2.0);
}

std::vector<GifFrame> AnimationFrames() {
  std::vector<GifFrame> frames;
  // 0: the whole screen, a checkerboard of 8 x 8 squares with a diagonal band.
  frames.push_back({0, 0, kScreen, kScreen, kDisposeKeep, 20, false, false,
                    Pixels(kScreen, kScreen, [](int x, int y, int, int) -> uint8_t {
                      if (std::abs(x - y) < 3) return 4;
                      return ((x / 8 + y / 8) % 2) ? 9 : 13;
                    })});
  // 1: a red disc whose corners are transparent, kept.
  frames.push_back({4, 4, 24, 24, kDisposeKeep, 10, true, false,
                    Pixels(24, 24, [](int x, int y, int w, int h) -> uint8_t {
                      return InsideDisc(x, y, w, h) ? (InsideDisc(x - 4, y - 4, w - 8, h - 8) ? 3 : 2) : kTransparent;
                    })});
  // 2: a yellow square with a transparent hole, restored to the background afterwards.
  frames.push_back({36, 6, 20, 20, kDisposeBackground, 10, true, false,
                    Pixels(20, 20, [](int x, int y, int, int) -> uint8_t {
                      return (x >= 6 && x < 14 && y >= 6 && y < 14) ? kTransparent : 4;
                    })});
  // 3: a green triangle over transparency, "restore to previous" (which the player keeps).
  frames.push_back({10, 36, 16, 16, kDisposePrevious, 15, true, false,
                    Pixels(16, 16, [](int x, int y, int, int) -> uint8_t { return x <= y ? 5 : kTransparent; })});
  // 4: stripes in the colours of its own local table, with transparent gaps.
  frames.push_back({30, 44, 28, 10, kDisposeKeep, 10, true, true,
                    Pixels(28, 10, [](int x, int y, int, int) -> uint8_t {
                      return (x % 7 == 6) ? 0 : uint8_t(1 + (x / 7 + y / 4) % 3);
                    })});
  // 5: a magenta banner across the top, restored to the background afterwards.
  frames.push_back({0, 0, kScreen, 8, kDisposeBackground, 10, true, false,
                    Pixels(kScreen, 8, [](int x, int y, int, int) -> uint8_t {
                      return (y == 0 || y == 7 || x % 4 == 0) ? 8 : kTransparent;
                    })});
  // 6: an opaque blue block without transparency and without a disposal method.
  frames.push_back({48, 48, 12, 12, kDisposeNone, 20, false, false,
                    Pixels(12, 12, [](int x, int y, int, int) -> uint8_t { return (x + y) % 4 == 0 ? 1 : 7; })});
  // 7: a white outline whose inside is transparent.
  frames.push_back({16, 16, 32, 32, kDisposeKeep, 40, true, false,
                    Pixels(32, 32, [](int x, int y, int w, int h) -> uint8_t {
                      return (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) ? 1 : kTransparent;
                    })});
  return frames;
}

void PutColourTable(Bytes& out, const std::vector<Rgb>& colours) {
  for (const Rgb& c : colours) {
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }
}

// The table-size field n of a packed byte: the table has 2^(n+1) entries.
uint8_t TableSizeField(size_t entries) {
  uint8_t n = 0;
  while ((size_t(2) << n) < entries) ++n;
  return n;
}

Bytes AnimatedGif() {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  PutU16(out, kScreen);
  PutU16(out, kScreen);
  out.push_back(uint8_t(0x80 | (3 << 4) | TableSizeField(kGlobalColours.size())));  // global table, 4-bit colour
  out.push_back(0);  // background colour index
  out.push_back(0);  // no aspect ratio
  PutColourTable(out, kGlobalColours);
  // The loop block: play for ever (the player itself plays once).
  const char loop[] = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
  out.insert(out.end(), loop, loop + sizeof loop - 1);
  for (const GifFrame& f : AnimationFrames()) {
    out.insert(out.end(), {0x21, 0xF9, 0x04});
    out.push_back(uint8_t((f.disposal << 2) | (f.transparent ? 1 : 0)));
    PutU16(out, unsigned(f.delayHundredths));
    out.push_back(f.localTable ? 0 : kTransparent);
    out.push_back(0);
    out.push_back(0x2C);
    PutU16(out, unsigned(f.left));
    PutU16(out, unsigned(f.top));
    PutU16(out, unsigned(f.width));
    PutU16(out, unsigned(f.height));
    const std::vector<Rgb>& colours = f.localTable ? kLocalColours : kGlobalColours;
    out.push_back(f.localTable ? uint8_t(0x80 | TableSizeField(colours.size())) : 0);
    if (f.localTable) PutColourTable(out, colours);
    // The LZW minimum code size is at least 2, also for a table of four colours.
    const int minimumCodeSize = std::max(2, TableSizeField(colours.size()) + 1);
    out.push_back(uint8_t(minimumCodeSize));
    const Bytes data = LzwWriter(minimumCodeSize).Encode(f.indices);
    for (size_t at = 0; at < data.size(); at += 255) {
      const size_t length = std::min<size_t>(255, data.size() - at);
      out.push_back(uint8_t(length));
      out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + length));
    }
    out.push_back(0);
  }
  out.push_back(0x3B);
  return out;
}

// ---------------------------------------------------------------- PNG and JPEG

struct PngState {
  Bytes* out;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  state->out->insert(state->out->end(), data, data + length);
}

void PngFlush(png_structp) {}

// Kept free of objects with destructors between setjmp and the end: libpng reports errors by longjmp.
bool EncodeRgbaPng(const uint8_t* rgba, int width, int height, png_bytep* rows, Bytes* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  PngState state{out};
  png_set_write_fn(png, &state, PngWrite, PngFlush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgba + size_t(y) * size_t(width) * 4);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool AlphaPng(Bytes* out) {
  constexpr int kWidth = 48;
  constexpr int kHeight = 32;
  std::vector<uint8_t> rgba;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool disc = InsideDisc(x - 28, y - 8, 16, 16);
      rgba.push_back(disc ? 250 : uint8_t(x * 255 / (kWidth - 1)));
      rgba.push_back(disc ? 200 : uint8_t(y * 255 / (kHeight - 1)));
      rgba.push_back(disc ? 40 : uint8_t(255 - x * 255 / (kWidth - 1)));
      rgba.push_back(disc ? 255 : uint8_t(x * 255 / (kWidth - 1)));  // transparent at the left edge
    }
  }
  std::vector<png_bytep> rows(kHeight);
  return EncodeRgbaPng(rgba.data(), kWidth, kHeight, rows.data(), out);
}

bool PhotoJpeg(const std::string& path) {
  constexpr int kWidth = 80;
  constexpr int kHeight = 60;
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double wave = 0.5 + 0.5 * std::sin(x * 0.15) * std::cos(y * 0.2);
      rgb.push_back(uint8_t(60 + 190 * x / (kWidth - 1)));
      rgb.push_back(uint8_t(255 * wave));
      rgb.push_back(uint8_t(60 + 190 * (kHeight - 1 - y) / (kHeight - 1)));
    }
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);  // a library error exits: acceptable for a build tool
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rgb.data() + size_t(cinfo.next_scanline) * kWidth * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

// ---------------------------------------------------------------- WBMP and OTA bitmap

bool MonoPattern(int x, int y) { return ((x / 4) + (y / 4)) % 2 == 0 || x == y; }

// WBMP type 0: a set bit is white; rows padded to whole bytes. 40 is below 128, so the width and
// height fit in one byte each of the standard's multi-byte integers.
Bytes Wbmp() {
  constexpr int kWidth = 40;
  constexpr int kHeight = 24;
  Bytes out = {0, 0, kWidth, kHeight};
  for (int y = 0; y < kHeight; ++y) {
    for (int byte = 0; byte < (kWidth + 7) / 8; ++byte) {
      uint8_t bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = byte * 8 + bit;
        if (x < kWidth && MonoPattern(x, y)) bits |= uint8_t(0x80 >> bit);
      }
      out.push_back(bits);
    }
  }
  return out;
}

// OTA bitmap: info field 0, width, height, depth 1; then one bit stream without row padding, a set
// bit black. 72 x 28 is the size of an operator logo.
Bytes Ota() {
  constexpr int kWidth = 72;
  constexpr int kHeight = 28;
  Bytes out = {0, kWidth, kHeight, 1};
  uint8_t bits = 0;
  int count = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool black = InsideDisc(x - 4, y, 28, 28) || (x > 36 && (x + y) % 6 < 2);
      if (black) bits |= uint8_t(0x80 >> count);
      if (++count == 8) {
        out.push_back(bits);
        bits = 0;
        count = 0;
      }
    }
  }
  if (count > 0) out.push_back(bits);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  Bytes png;
  bool ok = WriteFile(folder + "/anim.gif", AnimatedGif());
  ok = AlphaPng(&png) && WriteFile(folder + "/alpha.png", png) && ok;
  ok = WriteFile(folder + "/mono.wbmp", Wbmp()) && ok;
  ok = WriteFile(folder + "/logo.otb", Ota()) && ok;
  ok = PhotoJpeg(folder + "/photo.jpg") && ok;
  if (!ok) {
    std::fprintf(stderr, "make_samples: cannot write the samples into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
