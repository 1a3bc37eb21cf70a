// The PNG decoder: libpng reads the whole file with no transformation, then our own conversion turns
// its rows into the 24-bit buffer that CreateBitmapFromData takes. For an 8-bit RGBA picture loaded
// into slot 0, the inverted alpha channel becomes the same frame of slot 1.
//
// The read is libpng's high-level sequence (header, image, rest of the file) in two steps, so that the
// size that the library has parsed is judged before any row exists, and so that the rows land in one
// block of ours that the conversion then reuses in place: a picture is held once by its rows (which
// become the colour buffer) and, for a mask, once more.
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "bitmaputil/ByteReader.h"
#include "bitmaputil/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

// The first four bytes of the signature tell a PNG from the other formats of the load chain; the
// library checks all eight itself.
constexpr uint8_t kSignatureStart[] = {0x89, 0x50, 0x4E, 0x47};

// Policy limits: the largest picture that becomes a frame. A side over kMaxPngSide is refused by the
// library as it reads the header (code 24); a picture of more than kMaxPngPixels pixels right after
// it, before any row is allocated, as a frame that cannot be made (code 3).
constexpr uint32_t kMaxPngSide = 65535;
constexpr uint64_t kMaxPngPixels = uint64_t{1} << 27;  // 11585 x 11585, or 16384 x 8192
// The largest ancillary chunk (text, profile) that the library may decompress into memory.
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t{8} << 20;

constexpr size_t kBytesPerPixel = 3;
constexpr int kBitsPerByte = 8;
constexpr int kSampleValues = 256;
constexpr BYTE kMaskOpaque = 255;
constexpr int kMaskSlot = 1;
constexpr int kPictureSlot = 0;

// The colour curve 255 * (v * k)^gamma, truncated. k is the double nearest 1/255, which lies just below
// it, so a value whose product falls just short of a whole number comes back one lower.
constexpr double kCurveScale = 1.0 / 255.0;
constexpr double kCurveGamma = 1.0;
constexpr double kCurveRange = 255.0;

// The library's error return is a longjmp into the frame that armed it. The two functions that arm it
// hold nothing with a destructor, destroy both structures themselves when an error comes back, and make
// no call that can fail after they return until the next one has armed it again.
enum class ReadStatus { kOk, kNoReadStruct, kNoInfoStruct, kLibraryError };

// Failures are results, not messages: the library's errors return through its longjmp without printing,
// and its warnings are dropped.
[[noreturn]] void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void SilentWarning(png_structp, png_const_charp) {}

// Header chunks up to the image data, with the rows de-interlaced into their final layout.
ReadStatus ReadHeader(std::FILE* file, png_structp* pngOut, png_infop* infoOut) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
  if (png == nullptr) return ReadStatus::kNoReadStruct;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return ReadStatus::kNoInfoStruct;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return ReadStatus::kLibraryError;
  }
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
  // Every chunk's CRC already covers the compressed data; zlib's own checksum of the inflated bytes
  // would be a second pass over the whole picture for nothing more.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_init_io(png, file);
  png_set_sig_bytes(png, 0);
  png_read_info(png, info);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *pngOut = png;
  *infoOut = info;
  return ReadStatus::kOk;
}

// The whole image into `rows`, then the rest of the file.
ReadStatus ReadImage(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return ReadStatus::kLibraryError;
  }
  png_set_rows(png, info, rows);
  png_read_image(png, rows);
  png_read_end(png, info);
  return ReadStatus::kOk;
}

// Owns both library structures between the two reads and after them.
class CPngRead {
 public:
  CPngRead(png_structp png, png_infop info) : png_(png), info_(info) {}
  ~CPngRead() { Release(); }
  CPngRead(const CPngRead&) = delete;
  CPngRead& operator=(const CPngRead&) = delete;
  // The structures are gone already (a failed read destroys them).
  void Forget() {
    png_ = nullptr;
    info_ = nullptr;
  }
  void Release() {
    if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
    Forget();
  }

 private:
  png_structp png_;
  png_infop info_;
};

// How the pixels of one image turn into blue, green, red. Chosen once a picture, never per pixel.
enum class PixelRule {
  kNone,          // fewer than 8 bits a pixel: not converted
  kLookup,        // 1 or 2 bytes: the first byte through the palette, or as gray
  kRgb8,          // red, green, blue through the curve
  kRgba8,         // as kRgb8, and 255 - alpha into the mask
  kGrayAlpha16,   // the high bytes of gray (as gray) and of alpha (into the mask)
  kRgb16,         // the high bytes of red, green, blue through the curve
  kRgba16,        // as kRgb16, alpha ignored
};

PixelRule RuleFor(int bytesPerPixel, int colourType) {
  switch (bytesPerPixel) {
    case 1:
    case 2:
      return PixelRule::kLookup;
    case 3:
      return PixelRule::kRgb8;
    case 4:
      // Four bytes are also 16-bit gray with alpha; read as red, green, blue, alpha they would mix the
      // two halves of each sample, so they are read as what they are.
      return colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? PixelRule::kGrayAlpha16 : PixelRule::kRgba8;
    case 6:
      return PixelRule::kRgb16;
    case 8:
      return PixelRule::kRgba16;
    default:
      return PixelRule::kNone;
  }
}

struct Tables {
  BYTE curve[kSampleValues];
  BYTE lookup[kSampleValues][kBytesPerPixel];  // blue, green, red of a palette index or gray value
};

void BuildCurve(Tables* tables) {
  for (int v = 0; v < kSampleValues; ++v) {
    tables->curve[v] = BYTE(kCurveRange * std::pow(v * kCurveScale, kCurveGamma));
  }
}

// Palette entries where the library reports a palette (asked only for pictures of 1 or 2 bytes a
// pixel); an index past its entries reads black. Gray values otherwise.
void BuildLookup(png_structp png, png_infop info, bool askPalette, Tables* tables) {
  png_colorp palette = nullptr;
  int entries = 0;
  const bool hasPalette = askPalette && png_get_PLTE(png, info, &palette, &entries) != 0 && palette != nullptr;
  for (int v = 0; v < kSampleValues; ++v) {
    BYTE* out = tables->lookup[v];
    if (!hasPalette) {
      out[0] = out[1] = out[2] = BYTE(v);
    } else if (v < entries) {
      out[0] = palette[v].blue;
      out[1] = palette[v].green;
      out[2] = palette[v].red;
    } else {
      out[0] = out[1] = out[2] = 0;
    }
  }
}

// The block that the library reads the rows into and that the conversion then turns, in place, into
// the colour buffer: `height` slots of `slotBytes`, each holding one source row at its end. Output row
// y is the first 3 * width bytes from slot y * 3 * width on. Every pixel is read whole before its
// output is written, and no output byte lies past a source byte still to be read: for pixels of 3 or
// more bytes the slots are the rows themselves and the output runs behind the input; for 1 or 2 bytes
// each slot is one output row wide and its source row is right-aligned inside it.
struct RowBlock {
  std::unique_ptr<BYTE[]> bytes;
  std::unique_ptr<png_bytep[]> rows;
};

// One row of red, green, blue samples at byte offsets R, G and B of pixels of S bytes, through the
// curve; with alpha at offset A (when A >= 0), 255 - alpha into the mask row.
template <size_t S, size_t R, size_t G, size_t B, int A>
void CurveRow(const BYTE* in, size_t width, const BYTE* curve, BYTE* out, BYTE* mask) {
  for (size_t x = 0; x < width; ++x, in += S, out += kBytesPerPixel) {
    const BYTE red = in[R];
    const BYTE green = in[G];
    const BYTE blue = in[B];
    if constexpr (A >= 0) {
      const BYTE alpha = in[A];
      if (mask != nullptr) {
        mask[0] = mask[1] = mask[2] = BYTE(kMaskOpaque - alpha);
        mask += kBytesPerPixel;
      }
    }
    out[0] = curve[blue];
    out[1] = curve[green];
    out[2] = curve[red];
  }
}

// One row of gray (or palette) samples in the first byte of pixels of `step` bytes; with alpha at
// `alphaOffset` (when the mask row is given), 255 - alpha into the mask row.
void LookupRow(const BYTE* in, size_t width, size_t step, const Tables& tables, BYTE* out, size_t alphaOffset,
               BYTE* mask) {
  for (size_t x = 0; x < width; ++x, in += step, out += kBytesPerPixel) {
    const BYTE* colour = tables.lookup[in[0]];
    if (mask != nullptr) {
      mask[0] = mask[1] = mask[2] = BYTE(kMaskOpaque - in[alphaOffset]);
      mask += kBytesPerPixel;
    }
    out[0] = colour[0];
    out[1] = colour[1];
    out[2] = colour[2];
  }
}

// Converts every row, from the top, in place into the colour buffer at the start of the block.
void ConvertRows(PixelRule rule, int bytesPerPixel, const png_bytep* rows, size_t width, size_t height,
                 const Tables& tables, BYTE* colour, BYTE* mask) {
  const size_t rowBytes = width * kBytesPerPixel;  // within the checked block size
  for (size_t y = 0; y < height; ++y) {
    const BYTE* in = rows[y];
    BYTE* out = colour + y * rowBytes;
    BYTE* maskRow = mask != nullptr ? mask + y * rowBytes : nullptr;
    switch (rule) {
      case PixelRule::kLookup:
        LookupRow(in, width, size_t(bytesPerPixel), tables, out, 0, nullptr);
        break;
      case PixelRule::kGrayAlpha16:
        LookupRow(in, width, 4, tables, out, 2, maskRow);
        break;
      case PixelRule::kRgb8:
        CurveRow<3, 0, 1, 2, -1>(in, width, tables.curve, out, nullptr);
        break;
      case PixelRule::kRgba8:
        CurveRow<4, 0, 1, 2, 3>(in, width, tables.curve, out, maskRow);
        break;
      case PixelRule::kRgb16:
        CurveRow<6, 0, 2, 4, -1>(in, width, tables.curve, out, nullptr);
        break;
      case PixelRule::kRgba16:
        CurveRow<8, 0, 2, 4, -1>(in, width, tables.curve, out, nullptr);
        break;
      case PixelRule::kNone:
        return;
    }
  }
}

// Makes the block for `height` rows of `rowBytes` library bytes, and tells the size of the colour (and
// mask) buffer; false when a size does not fit or there is no memory.
[[nodiscard]] bool MakeRowBlock(size_t width, size_t height, size_t rowBytes, bool converted, RowBlock* block,
                                size_t* colourBytes) {
  size_t outputRowBytes = 0;
  if (!CheckedMul(width, kBytesPerPixel, &outputRowBytes) || !CheckedMul(outputRowBytes, height, colourBytes)) {
    return false;
  }
  const size_t slotBytes = converted && outputRowBytes > rowBytes ? outputRowBytes : rowBytes;
  size_t blockBytes = 0;
  if (!CheckedMul(slotBytes, height, &blockBytes) || height > SIZE_MAX / sizeof(png_bytep)) return false;
  block->bytes.reset(new (std::nothrow) BYTE[blockBytes == 0 ? 1 : blockBytes]);
  block->rows.reset(new (std::nothrow) png_bytep[height == 0 ? 1 : height]);
  if (block->bytes == nullptr || block->rows == nullptr) return false;
  for (size_t y = 0; y < height; ++y) block->rows[y] = block->bytes.get() + y * slotBytes + (slotBytes - rowBytes);
  return true;
}

}  // namespace

HBITMAP CZBitmapUtil::LoadPNGFile(const char* path, int slot, int index) {
  if (path == nullptr) {
    lastError = kErrorCannotOpen;
    return nullptr;
  }
  CFile file = OpenToRead(path);
  if (file == nullptr) {
    lastError = kErrorCannotOpen;
    return nullptr;
  }
  uint8_t head[sizeof kSignatureStart] = {};
  CByteReader signature(head, std::fread(head, 1, sizeof head, file.get()));
  if (!signature.ReadTag(kSignatureStart, sizeof kSignatureStart)) return nullptr;
  // The library reads the whole signature itself from the start.
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
    lastError = kErrorPngLibrary;
    return nullptr;
  }

  png_structp png = nullptr;
  png_infop info = nullptr;
  const ReadStatus header = ReadHeader(file.get(), &png, &info);
  if (header == ReadStatus::kNoReadStruct) return nullptr;
  if (header != ReadStatus::kOk) {
    lastError = kErrorPngLibrary;
    return nullptr;
  }
  CPngRead read(png, info);
  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  const int bytesPerPixel = png_get_bit_depth(png, info) * png_get_channels(png, info) / kBitsPerByte;
  const PixelRule rule = RuleFor(bytesPerPixel, png_get_color_type(png, info));
  RowBlock block;
  size_t colourBytes = 0;
  if (uint64_t{width} * height > kMaxPngPixels ||
      !MakeRowBlock(width, height, png_get_rowbytes(png, info), rule != PixelRule::kNone, &block, &colourBytes)) {
    lastError = kErrorNotMine;
    return nullptr;
  }
  if (ReadImage(png, info, block.rows.get()) != ReadStatus::kOk) {
    read.Forget();
    lastError = kErrorPngLibrary;
    return nullptr;
  }

  // The size decides the table before the depth is judged: a picture refused below has still
  // replaced a table of another size, as the WBMP and OTA bitmap decoders do.
  FrameTable* table = TableForFrameOfSize(slot, int(width), int(height));
  if (table == nullptr || rule == PixelRule::kNone) {
    lastError = kErrorNotMine;
    return nullptr;
  }
  const bool wantsMask = slot == kPictureSlot && bytesPerPixel == 4;
  std::unique_ptr<BYTE[]> mask;
  if (wantsMask) {
    mask.reset(new (std::nothrow) BYTE[colourBytes]);
    if (mask == nullptr) {
      lastError = kErrorNotMine;
      return nullptr;
    }
  }

  Tables tables;
  BuildCurve(&tables);
  if (rule == PixelRule::kLookup || rule == PixelRule::kGrayAlpha16) {
    BuildLookup(png, info, rule == PixelRule::kLookup, &tables);
  }
  BYTE* colour = block.bytes.get();
  ConvertRows(rule, bytesPerPixel, block.rows.get(), width, height, tables, colour, mask.get());
  read.Release();

  HBITMAP result = nullptr;
  if (CreateBitmapFromData(int(width), int(height), colour, table, index) == 1) result = table->frames[index];
  if (wantsMask && SetFrameFromData(int(width), int(height), mask.get(), kMaskSlot, index) != 1) {
    lastError = kErrorNotMine;
  }
  return result;
}
