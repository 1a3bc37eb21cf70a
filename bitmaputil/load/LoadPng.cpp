// The PNG decoder: libpng reads the file with no transformation, and our own conversion turns each
// row into blue, green, red. A converted row goes straight into the frame's 24-bit DIB section and, for
// a picture of 4 bytes a pixel loaded into slot 0, 255 - alpha into the section of slot 1's frame, so a
// non-interlaced picture is never held whole anywhere but in its frames. An interlaced one is read
// whole first, as its passes come back to every row.
//
// The sections are made before the first row is read and go into the store only after the last chunk
// has been read: a file that fails halfway leaves the store as it was.
#include <png.h>

#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "bitmaputil/store/ByteReader.h"
#include "bitmaputil/store/CountedBlock.h"
#include "bitmaputil/store/FrameSection.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

// The first four bytes of the signature tell a PNG from the other formats of the load chain; the
// library checks all eight itself.
constexpr uint8_t kSignatureStart[] = {0x89, 0x50, 0x4E, 0x47};

// Policy limit: the largest side of a picture that becomes a frame, refused by the library as it reads
// the header (code 24). The number of pixels has no limit of its own: the frames, and the rows of an
// interlaced picture, are memory under the platform's bitmap ceiling, which refuses what it does not
// allow before any row is read (code 3), so that what the writers write, the loader reads.
constexpr uint32_t kMaxPngSide = 65535;
// The largest ancillary chunk (text, profile) that the library may decompress into memory.
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t{8} << 20;
// The ancillary chunks whose data the library would keep in memory for a caller, and which the module
// never reads: skipped unread (past their bytes, their CRC unchecked), so that one that declares a
// length of 2^31 - 1 costs nothing. Names as the PNG specification gives them, 11.3.
constexpr png_byte kSkippedChunks[] = {
    'i', 'C', 'C', 'P', '\0',  // embedded profile
    'i', 'T', 'X', 't', '\0',  // text
    't', 'E', 'X', 't', '\0',  //
    'z', 'T', 'X', 't', '\0',  //
    's', 'P', 'L', 'T', '\0',  // suggested palettes
    'e', 'X', 'I', 'f', '\0',  // Exif
    'h', 'I', 'S', 'T', '\0',  // palette histogram
    'p', 'C', 'A', 'L', '\0',  // pixel calibration
    's', 'C', 'A', 'L', '\0',  // physical scale
};
constexpr int kSkippedChunkCount = int(sizeof kSkippedChunks / 5);
// Of the chunks that are kept, at most this many (text chunks and unknown ones each count).
constexpr png_uint_32 kMaxCachedChunks = 128;
// The file's read buffer: the library asks for a few kilobytes at a time, and the stream's own small
// buffer would make every one of those a read of the file system.
constexpr size_t kFileBufferBytes = size_t{256} << 10;

constexpr size_t kBytesPerPixel = 3;
constexpr int kBitsPerByte = 8;
constexpr int kSampleValues = 256;
constexpr BYTE kMaskOpaque = 255;
constexpr int kMaskSlot = 1;
constexpr int kPictureSlot = 0;
constexpr int kMaskedBytesPerPixel = 4;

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

// Header chunks up to the image data, with the rows de-interlaced into their final layout. zlib checks
// the Adler-32 of the image data as the library's default read does: the chunk CRCs cover the
// compressed bytes only, not what inflating them gives.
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
  png_set_chunk_cache_max(png, kMaxCachedChunks);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, kSkippedChunkCount);
  png_init_io(png, file);
  png_set_sig_bytes(png, 0);
  png_read_info(png, info);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *pngOut = png;
  *infoOut = info;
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

// Turns one library row of `width` pixels into blue, green, red at `out` and, for the rules with a
// mask, 255 - alpha three times at `mask`.
using ConvertRow = void (*)(const BYTE* in, size_t width, const Tables& tables, BYTE* out, BYTE* mask);

// Four converted pixels are twelve bytes, stored as three little-endian words.
static_assert(std::endian::native == std::endian::little, "the row conversion stores little-endian words");

inline void StoreWord(BYTE* out, uint32_t word) { std::memcpy(out, &word, sizeof word); }

// Red, green, blue samples at byte offsets R, G and B of pixels of S bytes, through the curve; with
// alpha at offset A (when A >= 0), 255 - alpha into the mask row. Four pixels at a time, the rest
// one by one.
template <size_t S, size_t R, size_t G, size_t B, int A>
void CurveRow(const BYTE* in, size_t width, const Tables& tables, BYTE* out, BYTE* mask) {
  const BYTE* curve = tables.curve;
  size_t x = 0;
  for (; x + 4 <= width; x += 4, in += 4 * S, out += 4 * kBytesPerPixel) {
    const auto c = [&](size_t offset) { return uint32_t{curve[in[offset]]}; };
    StoreWord(out, c(B) | c(G) << 8 | c(R) << 16 | c(S + B) << 24);
    StoreWord(out + 4, c(S + G) | c(S + R) << 8 | c(2 * S + B) << 16 | c(2 * S + G) << 24);
    StoreWord(out + 8, c(2 * S + R) | c(3 * S + B) << 8 | c(3 * S + G) << 16 | c(3 * S + R) << 24);
    if constexpr (A >= 0) {
      const auto m = [&](size_t pixel) { return uint32_t{BYTE(kMaskOpaque - in[pixel * S + A])}; };
      StoreWord(mask, m(0) * 0x00010101u | m(1) << 24);
      StoreWord(mask + 4, m(1) * 0x00000101u | m(2) * 0x01010000u);
      StoreWord(mask + 8, m(2) | m(3) * 0x01010100u);
      mask += 4 * kBytesPerPixel;
    }
  }
  for (; x < width; ++x, in += S, out += kBytesPerPixel) {
    if constexpr (A >= 0) {
      mask[0] = mask[1] = mask[2] = BYTE(kMaskOpaque - in[A]);
      mask += kBytesPerPixel;
    }
    out[0] = curve[in[B]];
    out[1] = curve[in[G]];
    out[2] = curve[in[R]];
  }
}

// Gray (or palette) samples in the first byte of pixels of S bytes, through the lookup table; with
// alpha at offset A (when A >= 0), 255 - alpha into the mask row.
template <size_t S, int A>
void LookupRow(const BYTE* in, size_t width, const Tables& tables, BYTE* out, BYTE* mask) {
  for (size_t x = 0; x < width; ++x, in += S, out += kBytesPerPixel) {
    if constexpr (A >= 0) {
      mask[0] = mask[1] = mask[2] = BYTE(kMaskOpaque - in[A]);
      mask += kBytesPerPixel;
    }
    const BYTE* colour = tables.lookup[in[0]];
    out[0] = colour[0];
    out[1] = colour[1];
    out[2] = colour[2];
  }
}

// Pictures below 8 bits a pixel are read to the end, for the library's checks, and not converted.
void SkipRow(const BYTE*, size_t, const Tables&, BYTE*, BYTE*) {}

// The conversion of the rule, with the mask written only when `masked`.
ConvertRow ConverterFor(PixelRule rule, int bytesPerPixel, bool masked) {
  switch (rule) {
    case PixelRule::kLookup:
      return bytesPerPixel == 1 ? LookupRow<1, -1> : LookupRow<2, -1>;
    case PixelRule::kGrayAlpha16:
      return masked ? LookupRow<4, 2> : LookupRow<4, -1>;
    case PixelRule::kRgb8:
      return CurveRow<3, 0, 1, 2, -1>;
    case PixelRule::kRgba8:
      return masked ? CurveRow<4, 0, 1, 2, 3> : CurveRow<4, 0, 1, 2, -1>;
    case PixelRule::kRgb16:
      return CurveRow<6, 0, 2, 4, -1>;
    case PixelRule::kRgba16:
      return CurveRow<8, 0, 2, 4, -1>;
    case PixelRule::kNone:
      break;
  }
  return SkipRow;
}

// Where picture row y goes: `first` is row 0, each next row `step` bytes on (the negative stride of a
// bottom-up section, or 0 for the one spare row that takes the colour of a frame without a section).
struct RowPlace {
  BYTE* first = nullptr;
  ptrdiff_t step = 0;
  BYTE* At(size_t y) const { return first + ptrdiff_t(y) * step; }
};

RowPlace PlaceOf(const CFrameSection& section) {
  return RowPlace{section.Row(0), -ptrdiff_t(section.Stride())};
}

// Each library row, converted, into its place in the frames.
struct RowTarget {
  ConvertRow convert;
  const Tables* tables;
  size_t width;
  RowPlace colour;
  RowPlace mask;  // first null: no mask
  void Put(const BYTE* in, size_t y) const {
    convert(in, width, *tables, colour.At(y), mask.first != nullptr ? mask.At(y) : nullptr);
  }
};

// The library's rows that the conversion reads: one row, used again for every row of a non-interlaced
// picture, or every row of an interlaced one, whose passes come back to each row several times.
struct ReadRows {
  std::unique_ptr<BYTE[]> row;
  // Every row of an interlaced picture is held at once: memory that counts against the bitmap ceiling,
  // as the frames do.
  CCountedBlock allRows;
  std::unique_ptr<png_bytep[]> rows;
  bool whole = false;
};

// One row of rowBytes, or `height` of them for an interlaced picture; false when the size does not fit
// or there is no memory.
[[nodiscard]] bool MakeReadRows(size_t rowBytes, size_t height, bool interlaced, ReadRows* read) {
  const size_t count = interlaced ? height : 1;
  size_t bytes = 0;
  if (!CheckedMul(rowBytes, count, &bytes) || count > SIZE_MAX / sizeof(png_bytep)) return false;
  read->rows.reset(new (std::nothrow) png_bytep[count == 0 ? 1 : count]);
  BYTE* first = nullptr;
  if (interlaced) {
    if (read->allRows.Allocate(bytes)) first = read->allRows.Get();
  } else {
    read->row.reset(new (std::nothrow) BYTE[bytes == 0 ? 1 : bytes]);
    first = read->row.get();
  }
  if (first == nullptr || read->rows == nullptr) return false;
  for (size_t y = 0; y < count; ++y) read->rows[y] = first + y * rowBytes;
  read->whole = interlaced;
  return true;
}

// Every row of the image into the target, then the rest of the file.
ReadStatus ReadImage(png_structp png, png_infop info, const ReadRows& read, uint32_t height,
                     const RowTarget& target) {
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return ReadStatus::kLibraryError;
  }
  if (read.whole) {
    png_read_image(png, read.rows.get());
    png_read_end(png, info);
    for (uint32_t y = 0; y < height; ++y) target.Put(read.rows[y], y);
  } else {
    png_bytep row = read.rows[0];
    for (uint32_t y = 0; y < height; ++y) {
      png_read_row(png, row, nullptr);
      target.Put(row, y);
    }
    png_read_end(png, info);
  }
  return ReadStatus::kOk;
}

}  // namespace

HBITMAP CZBitmapUtil::LoadPNGFile(const char* path, int slot, int index) {
  if (path == nullptr) {
    lastError = kErrorCannotOpen;
    return nullptr;
  }
  // Made before the file, so that it outlives the stream that reads through it.
  std::unique_ptr<char[]> fileBuffer(new (std::nothrow) char[kFileBufferBytes]);
  CFile file = OpenToRead(path, fileBuffer.get(), kFileBufferBytes);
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
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  ReadRows rows;
  if (!MakeReadRows(png_get_rowbytes(png, info), height, interlaced, &rows)) {
    lastError = kErrorNotMine;
    return nullptr;
  }

  // The frames are made now and filled as the rows come; they reach the store only once the whole file
  // has been read. A frame that cannot be made is told of when it would have been stored, as
  // CreateBitmapFromData tells of it: its colour goes to a spare row meanwhile, for the mask's sake.
  const bool wantsMask = slot == kPictureSlot && bytesPerPixel == kMaskedBytesPerPixel;
  std::optional<CFrameSection> colour;
  std::optional<CFrameSection> mask;
  std::unique_ptr<BYTE[]> spareRow;
  Tables tables;
  RowTarget target{SkipRow, &tables, width, {}, {}};
  if (rule != PixelRule::kNone) {
    colour.emplace(nullptr, int(width), int(height));
    if (wantsMask) mask.emplace(nullptr, int(width), int(height));
    if (colour->Bitmap() != nullptr) {
      target.colour = PlaceOf(*colour);
    } else {
      size_t spareBytes = 0;
      if (CheckedMul(kBytesPerPixel, width, &spareBytes)) spareRow.reset(new (std::nothrow) BYTE[spareBytes]);
      if (spareRow == nullptr) {
        lastError = kErrorNotMine;
        return nullptr;
      }
      target.colour = RowPlace{spareRow.get(), 0};
    }
    const bool masked = mask.has_value() && mask->Bitmap() != nullptr;
    if (masked) target.mask = PlaceOf(*mask);
    target.convert = ConverterFor(rule, bytesPerPixel, masked);
    BuildCurve(&tables);
    if (rule == PixelRule::kLookup || rule == PixelRule::kGrayAlpha16) {
      BuildLookup(png, info, rule == PixelRule::kLookup, &tables);
    }
  }
  if (ReadImage(png, info, rows, height, target) != ReadStatus::kOk) {
    read.Forget();
    lastError = kErrorPngLibrary;
    return nullptr;
  }
  read.Release();

  // The size decides the table before the depth is judged: a picture refused below has still
  // replaced a table of another size, as the WBMP and OTA bitmap decoders do.
  FrameTable* table = TableForFrameOfSize(slot, int(width), int(height));
  if (table == nullptr || rule == PixelRule::kNone) {
    lastError = kErrorNotMine;
    return nullptr;
  }
  HBITMAP result = nullptr;
  if (StoreFrameSection(&*colour, table, index) == 1) result = table->frames[index];
  if (wantsMask && StoreFrameSection(&*mask, TableWithEntryEmptied(kMaskSlot, index), index) != 1) {
    lastError = kErrorNotMine;
  }
  return result;
}
