// The reduction of the GIF export's 24-bit frame images to 8 bits with the standard 256 colours:
// each pixel's nearest colour, or with error diffusion, its error shared out to the pixels not yet
// visited. The SSE2 step works the row above in 16-bit lanes; both steps give the same indices.
#include <algorithm>
#include <array>
#include <cstring>

#include "bitmaputil/export/PaletteImage.h"
#include "bitmaputil/export/StdNearest.h"
#include "bitmaputil/store/Simd.h"

namespace {

constexpr int kPalettedBits = 8;

// The shares of an error: error * weight / 16, truncated toward zero, for errors of -255 to 255.
constexpr int kLargestError = 255;
template <int kWeight>
constexpr std::array<int, 2 * kLargestError + 1> BuildShares() {
  std::array<int, 2 * kLargestError + 1> shares{};
  for (int e = -kLargestError; e <= kLargestError; ++e) shares[e + kLargestError] = e * kWeight / 16;
  return shares;
}
constexpr std::array<int, 2 * kLargestError + 1> kShare7 = BuildShares<7>();
constexpr std::array<int, 2 * kLargestError + 1> kShare4 = BuildShares<4>();
constexpr std::array<int, 2 * kLargestError + 1> kShare2 = BuildShares<2>();
constexpr std::array<int, 2 * kLargestError + 1> kShare1 = BuildShares<1>();

// A channel plus a share, clamped to 0 to 255, for every sum a share can make (no share reaches 128).
constexpr int kClampOffset = 128;
constexpr std::array<BYTE, 256 + 2 * kClampOffset> BuildClamp() {
  std::array<BYTE, 256 + 2 * kClampOffset> clamp{};
  for (int v = -kClampOffset; v < 256 + kClampOffset; ++v) clamp[v + kClampOffset] = BYTE(std::clamp(v, 0, 255));
  return clamp;
}
constexpr std::array<BYTE, 256 + 2 * kClampOffset> kClamp = BuildClamp();
static_assert(kShare7[0] > -kClampOffset && kShare7[2 * kLargestError] < kClampOffset, "shares stay within the clamp table");

inline int Clamp255(int value) { return kClamp[value + kClampOffset]; }
inline void AddClamped(BYTE* channel, int amount) { *channel = kClamp[*channel + amount + kClampOffset]; }

#if defined(PICTAVO_HAS_SSE2)
// One row of a reduction with error diffusion: its pixels, the row above that takes shares of its
// error, its indices, and the pixel being visited, carried in registers. The pixel to the right is
// read once, when it is visited, and never again, so it lives there with its share added.
//
// The row above is worked in 16-bit lanes (blue, green, red, unused): `window` holds pixels x - 1 and
// x of it, low half and high half, with the shares they have had so far. Pixel x - 1 takes its last
// share from x and is written then; pixel x + 1 is read when x is visited, with its first share.
struct DiffusedRow {
  const BYTE* row;
  BYTE* above;  // null for the top row
  BYTE* out;
  int blue, green, red;
  __m128i window;

  void Start() {
    blue = row[0];
    green = row[1];
    red = row[2];
    if (above != nullptr) window = _mm_unpacklo_epi64(_mm_setzero_si128(), LoadPixel(above));
  }

  // A pixel's three channels in the low three lanes, the fourth zero.
  static __m128i LoadPixel(const BYTE* p) {
    const int bytes = p[0] | p[1] << 8 | p[2] << 16;
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), _mm_setzero_si128());
  }
  // The same from four bytes, the fourth landing in the unused lane: for any pixel but a row's last.
  static __m128i LoadPixelAndNext(const BYTE* p) {
    int bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), _mm_setzero_si128());
  }
  // Writes the unused lane over the next pixel's first byte: for a pixel whose right neighbour is
  // written again later, with its own value.
  static void StorePixelAndNext(BYTE* p, __m128i pixel) {
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(pixel, pixel));
    std::memcpy(p, &bytes, sizeof bytes);
  }
  static void StorePixel(BYTE* p, __m128i pixel) {
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(pixel, pixel));
    p[0] = BYTE(bytes);
    p[1] = BYTE(bytes >> 8);
    p[2] = BYTE(bytes >> 16);
  }
};

// error * weight / 16 by lane, truncated toward zero: negative products are raised by 15 first.
inline __m128i Shares(__m128i error, __m128i weights) {
  const __m128i product = _mm_mullo_epi16(error, weights);
  const __m128i bias = _mm_and_si128(_mm_srai_epi16(product, 15), _mm_set1_epi16(15));
  return _mm_srai_epi16(_mm_add_epi16(product, bias), 4);
}

inline __m128i Clamp255(__m128i value) {
  return _mm_min_epi16(_mm_max_epi16(value, _mm_setzero_si128()), _mm_set1_epi16(255));
}
#else
// One row of a reduction with error diffusion: its pixels, the row above that takes shares of its
// error, its indices, and the pixel being visited, carried in registers. The pixel to the right is
// read once, when it is visited, and never again, so it lives there with its share added.
struct DiffusedRow {
  const BYTE* row;
  BYTE* above;  // null for the top row
  BYTE* out;
  int blue, green, red;

  void Start() {
    blue = row[0];
    green = row[1];
    red = row[2];
  }
};
#endif

// Visits pixel x of the row: its index, then its error shared out. The error goes 7/16 to the right,
// 2/16 above left, 4/16 above and 1/16 above right ("above" being the next storage row), each share
// truncated toward zero and each sum clamped to 0 to 255 as it is added; the weights
// add up to 14/16 on purpose.
#if defined(PICTAVO_HAS_SSE2)
inline void VisitDiffused(DiffusedRow& r, int x, int width, const CStdNearest& nearest) {
  NearestChoice error;
  nearest.Choose(r.red, r.green, r.blue, error);
  r.out[x] = BYTE(error.index);
  __m128i e = _mm_cvtsi32_si128((error.blue & 0xFFFF) | (error.green << 16));
  e = _mm_insert_epi16(e, error.red, 2);
  e = _mm_unpacklo_epi64(e, e);
  // 7/16 for the right in the low half, 1/16 for above right in the high half.
  const __m128i shares71 = Shares(e, _mm_setr_epi16(7, 7, 7, 0, 1, 1, 1, 0));
  const bool last = x + 1 == width;
  if (!last) {
    const BYTE* const source = r.row + 3 * size_t(x) + 3;
    const bool lastButOne = x + 2 == width;
    const __m128i pixel = lastButOne ? DiffusedRow::LoadPixel(source) : DiffusedRow::LoadPixelAndNext(source);
    const __m128i right = Clamp255(_mm_add_epi16(pixel, shares71));
    const int blueGreen = _mm_cvtsi128_si32(right);
    r.blue = blueGreen & 0xFFFF;
    r.green = blueGreen >> 16;
    r.red = _mm_extract_epi16(right, 2);
  }
  if (r.above != nullptr) {
    BYTE* up = r.above + 3 * size_t(x);
    // Pixel x - 1 takes 2/16 and x takes 4/16 in one step; at x = 0 the low half is a placeholder.
    const __m128i window = Clamp255(_mm_add_epi16(r.window, Shares(e, _mm_setr_epi16(2, 2, 2, 0, 4, 4, 4, 0))));
    // Pixel x's first byte, overwritten here, is written again when x is done.
    if (x > 0) DiffusedRow::StorePixelAndNext(up - 3, window);
    if (last) {
      DiffusedRow::StorePixel(up, _mm_unpackhi_epi64(window, window));
    } else {
      const __m128i above = x + 2 == width ? DiffusedRow::LoadPixel(up + 3) : DiffusedRow::LoadPixelAndNext(up + 3);
      const __m128i next = Clamp255(_mm_add_epi16(above, _mm_unpackhi_epi64(shares71, shares71)));
      r.window = _mm_unpackhi_epi64(window, _mm_unpacklo_epi64(next, next));
    }
  }
}
#else
inline void VisitDiffused(DiffusedRow& r, int x, int width, const CStdNearest& nearest) {
  NearestChoice error;
  nearest.Choose(r.red, r.green, r.blue, error);
  r.out[x] = BYTE(error.index);
  // Errors offset into the share tables.
  const int errorBlue = error.blue + kLargestError;
  const int errorGreen = error.green + kLargestError;
  const int errorRed = error.red + kLargestError;
  const bool last = x + 1 == width;
  if (!last) {
    const BYTE* right = r.row + 3 * size_t(x) + 3;
    r.blue = Clamp255(right[0] + kShare7[errorBlue]);
    r.green = Clamp255(right[1] + kShare7[errorGreen]);
    r.red = Clamp255(right[2] + kShare7[errorRed]);
  }
  if (r.above != nullptr) {
    BYTE* up = r.above + 3 * size_t(x);
    if (x > 0) {
      AddClamped(up - 3, kShare2[errorBlue]);
      AddClamped(up - 2, kShare2[errorGreen]);
      AddClamped(up - 1, kShare2[errorRed]);
    }
    AddClamped(up, kShare4[errorBlue]);
    AddClamped(up + 1, kShare4[errorGreen]);
    AddClamped(up + 2, kShare4[errorRed]);
    if (!last) {
      AddClamped(up + 3, kShare1[errorBlue]);
      AddClamped(up + 4, kShare1[errorGreen]);
      AddClamped(up + 5, kShare1[errorRed]);
    }
  }
}
#endif

// Reduces 24-bit rows to indices of the standard palette, storage row 0 first, each row from the
// left; with diffusion the source takes the error as it goes, so later pixels see it.
//
// Diffused rows are visited four at a time, each some pixels behind the one below it: pixel x of a
// row is visited once the row below has gone past x + 2, when every share from below has reached
// both it and its right neighbour, in the order the rule gives them. Each pixel thus sees exactly
// what visiting one row after the other shows it, while the rows' chains of work overlap (more
// than four gained nothing more on the machines measured).
template <bool kDiffuse>
void ReduceRows(PaletteImage& source, PaletteImage& target, const CStdNearest& nearest) {
  const int width = source.GetWidth();
  const int height = source.GetHeight();
  if constexpr (!kDiffuse) {
    for (int y = 0; y < height; ++y) {
      const BYTE* row = source.GetRow(y);
      BYTE* out = target.GetRow(y);
      for (int x = 0; x < width; ++x) out[x] = nearest(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
    return;
  }
  auto rowAt = [&](int y) {
    DiffusedRow row{};
    row.row = source.GetRow(y);
    row.above = y + 1 < height ? source.GetRow(y + 1) : nullptr;
    row.out = target.GetRow(y);
    return row;
  };
  // At least 3; more keeps the upper row's reads clear of the lower row's latest writes.
  constexpr int kLag = 8;
  constexpr int kChains = 4;
  const int lead = std::min(kLag, width);
  for (int y = 0; y < height; y += kChains) {
    // The top rows of a height that is no multiple of the chains go fewer at a time.
    const int rowCount = std::min(kChains, height - y);
    DiffusedRow rows[kChains] = {};
    for (int k = 0; k < rowCount; ++k) rows[k] = rowAt(y + k);
    // One visit written once, for the lead, the rows together and the tail.
    for (int t = 0; t < width + (rowCount - 1) * lead; ++t) {
      for (int k = 0; k < rowCount; ++k) {
        const int x = t - k * lead;
        if (x < 0 || x >= width) continue;
        if (x == 0) rows[k].Start();
        VisitDiffused(rows[k], x, width, nearest);
      }
    }
  }
}

}  // namespace

bool PaletteImage::DecreaseBpp(int bits, bool errorDiffusion) {
  if (rows_ == nullptr) return false;
  if (bitsPerPixel_ == kPalettedBits && bits == kPalettedBits) return true;
  if (bits != kPalettedBits || bitsPerPixel_ < kPalettedBits) return false;
  PaletteImage reduced;
  if (!reduced.Create(width_, height_, kPalettedBits)) return false;
  reduced.SetStdPalette();
  const CStdNearest nearest(reduced.GetPalette());
  if (errorDiffusion) {
    ReduceRows<true>(*this, reduced, nearest);
  } else {
    ReduceRows<false>(*this, reduced, nearest);
  }
  Transfer(reduced);
  return true;
}
