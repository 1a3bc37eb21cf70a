// The GIF export's frame image: its block, its pixel access, the standard palettes and the reduction
// of 24-bit frames to the standard 256 colours.
#include "bitmaputil/export/PaletteImage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "bitmaputil/store/Simd.h"

#include "bitmaputil/store/ByteReader.h"
#include "bitmaputil/store/Guards.h"

namespace {

constexpr int kInfoHeaderBytes = 40;
constexpr int kTrueColourBits = 24;
constexpr int kPalettedBits = 8;
// More than the largest distance of two colours (3 * 255^2 = 195075): any entry beats it.
constexpr int kNoDistanceYet = 200000;

struct Rgb {
  BYTE red, green, blue;
};

// The 16 colours of 4-bit frames: black and the six mixes of the primaries at half strength, light
// grey; then dark grey and the six mixes at full strength, white.
constexpr std::array<Rgb, 16> BuildStd16() {
  std::array<Rgb, 16> palette{};
  for (int i = 0; i < 16; ++i) {
    const int mix = i & 7;
    const BYTE level = i < 8 ? 128 : 255;
    palette[i] = {BYTE(mix & 1 ? level : 0), BYTE(mix & 2 ? level : 0), BYTE(mix & 4 ? level : 0)};
  }
  palette[7] = {192, 192, 192};
  palette[8] = {128, 128, 128};
  return palette;
}
constexpr std::array<Rgb, 16> kStd16 = BuildStd16();

// One channel of a hue group's tint k (1 to 6, palest first) from its value v in the pure colour.
constexpr BYTE TintChannel(int v, int k) {
  if (v >= 254) return 255;
  if (v == 170) return BYTE(170 + 14 * (6 - k));
  if (v == 85) return BYTE(87 + 28 * (6 - k));
  return BYTE(247 - 35 * k);
}
// One channel of a hue group's shade k (1 to 5, the pure colour darkened k steps).
constexpr BYTE ShadeChannel(int v, int k) {
  if (v >= 254) return BYTE(255 - 35 * k);
  if (v == 170) return BYTE(170 - 24 * k);
  if (v == 85) return BYTE(85 - 12 * k);
  return 0;
}

// The 256 colours of 8-bit frames: the eight dark system colours and two pale ones, eighteen hue
// groups of six tints, the pure colour and five shades, twenty greys, and ten system colours.
constexpr std::array<Rgb, 256> BuildStd256() {
  constexpr Rgb kPures[18] = {{255, 170, 0}, {255, 85, 0},  {254, 0, 0},   {255, 0, 85},   {255, 0, 170},
                              {254, 0, 254}, {170, 0, 255}, {85, 0, 255},  {0, 0, 254},    {0, 85, 255},
                              {0, 170, 255}, {0, 254, 254}, {0, 255, 170}, {0, 255, 85},   {0, 254, 0},
                              {85, 255, 0},  {170, 255, 0}, {254, 254, 0}};
  constexpr int kFirstGroupEntry = 10;
  constexpr int kGroupEntries = 12;
  constexpr int kTints = 6;
  constexpr int kFirstGrey = 226;
  constexpr int kGreys = 20;
  std::array<Rgb, 256> palette{};
  for (int i = 0; i < 8; ++i) palette[i] = kStd16[i];
  palette[8] = {192, 220, 192};
  palette[9] = {166, 202, 240};
  for (int g = 0; g < 18; ++g) {
    const Rgb pure = kPures[g];
    const int first = kFirstGroupEntry + kGroupEntries * g;
    for (int k = 1; k <= kTints; ++k) {
      palette[first + k - 1] = {TintChannel(pure.red, k), TintChannel(pure.green, k), TintChannel(pure.blue, k)};
    }
    palette[first + kTints] = pure;
    for (int k = 1; k < kGroupEntries - kTints; ++k) {
      palette[first + kTints + k] = {ShadeChannel(pure.red, k), ShadeChannel(pure.green, k), ShadeChannel(pure.blue, k)};
    }
  }
  for (int i = 0; i < kGreys; ++i) {
    const BYTE grey = BYTE(242 - 12 * i);
    palette[kFirstGrey + i] = {grey, grey, grey};
  }
  palette[246] = {255, 251, 240};
  palette[247] = {160, 160, 164};
  palette[248] = {128, 128, 128};
  for (int i = 249; i < 256; ++i) palette[i] = kStd16[i - 249 + 9];
  return palette;
}
constexpr std::array<Rgb, 256> kStd256 = BuildStd256();

constexpr Rgb kStd2[2] = {{0, 0, 0}, {255, 255, 255}};

// GetNearestIndex's rule over a palette: the first entry with a smaller distance than the best so far
// wins, and an exact match ends the scan.
BYTE NearestByScan(const RGBQUAD* palette, int entries, int red, int green, int blue) {
  int best = kNoDistanceYet;
  int bestIndex = 0;
  for (int i = 0; i < entries; ++i) {
    const int db = blue - palette[i].rgbBlue;
    const int dg = green - palette[i].rgbGreen;
    const int dr = red - palette[i].rgbRed;
    const int distance = db * db + dg * dg + dr * dr;
    if (distance < best) {
      best = distance;
      bestIndex = i;
      if (distance == 0) break;
    }
  }
  return BYTE(bestIndex);
}

// A chosen palette entry and the colour's differences to it (colour - entry) by channel.
struct NearestChoice {
  int index;
  int red, green, blue;
};

// The nearest standard colour through a table of colour boxes of 4 levels a channel. For each box we
// keep the entries that can be nearest to some colour in it: if e is nearest to a colour c of the box
// (a nearest, when several tie), then for any entry f, least(e) <= dist(e, c) <= dist(f, c) <=
// greatest(f), the least and greatest distances to the box. So an entry whose least distance exceeds
// some greatest distance is never nearest in the box, and the entries that remain, scanned in index
// order with the plain rule, give exactly the plain scan's answer: they include every entry that ties
// for nearest, and the lowest index among those wins in both.
//
// Built from the top down: the whole colour space, then its eight halves, and so on down to the
// boxes, each against the entries kept for the box around it. A box inside another can keep no entry
// that the outer one dropped, and a bound taken over fewer entries is a looser one, which drops
// nothing that can be nearest.
class CStdNearestTable {
 public:
  static constexpr int kBoxShift = 2;
  static constexpr int kBoxLevels = 1 << kBoxShift;
  static constexpr int kBoxesPerAxis = 256 >> kBoxShift;
  static constexpr int kBoxes = kBoxesPerAxis * kBoxesPerAxis * kBoxesPerAxis;

  // Null when there is no memory; callers then scan.
  static const CStdNearestTable* Get() {
    // Built once, on first use; C++ makes the initialisation safe when two threads save at once.
    static const CStdNearestTable* const table = Build();
    return table;
  }

  BYTE Nearest(int red, int green, int blue) const {
    const uint32_t entry = boxes_[BoxOf(red, green, blue)];
    // Distance and index in one key: the least key is the least distance at the lowest index.
    if ((entry & kListed) == 0) {
      const int a = Key(red, green, blue, entries_[entry & 0xFF]);
      const int b = Key(red, green, blue, entries_[(entry >> 8) & 0xFF]);
      const int c = Key(red, green, blue, entries_[(entry >> 16) & 0xFF]);
      return BYTE(std::min(a, std::min(b, c)));
    }
    const BYTE* candidate = candidates_ + (entry & kOffsetMask);
    const BYTE* const end = candidate + ((entry >> kCountShift) & kCountMask);
    int best = kNoDistanceYet << 8;
    for (; candidate != end; ++candidate) best = std::min(best, Key(red, green, blue, entries_[*candidate]));
    return BYTE(best);
  }

  // The nearest entry with the differences of the colour to it, which are the error to diffuse.
  // Those of a held candidate are the ones its distance was made of: no look-up of the chosen
  // entry follows its choice.
  void Choose(int red, int green, int blue, NearestChoice& choice) const {
    const uint32_t entry = boxes_[BoxOf(red, green, blue)];
    if ((entry & kListed) == 0) {
      const Entry& a = entries_[entry & 0xFF];
      const Entry& b = entries_[(entry >> 8) & 0xFF];
      const Entry& c = entries_[(entry >> 16) & 0xFF];
      int dr = red - a.red, dg = green - a.green, db = blue - a.blue;
      // Distance and index in one key: the least key is the least distance at the lowest index.
      int best = ((dr * dr + dg * dg + db * db) << 8) | a.index;
      const int brd = red - b.red, bgd = green - b.green, bbd = blue - b.blue;
      const int bKey = ((brd * brd + bgd * bgd + bbd * bbd) << 8) | b.index;
      const int crd = red - c.red, cgd = green - c.green, cbd = blue - c.blue;
      const int cKey = ((crd * crd + cgd * cgd + cbd * cbd) << 8) | c.index;
      if (bKey < best) {
        best = bKey;
        dr = brd;
        dg = bgd;
        db = bbd;
      }
      if (cKey < best) {
        best = cKey;
        dr = crd;
        dg = cgd;
        db = cbd;
      }
      choice = {best & 0xFF, dr, dg, db};
      return;
    }
    const BYTE* candidate = candidates_ + (entry & kOffsetMask);
    const BYTE* const end = candidate + ((entry >> kCountShift) & kCountMask);
    int best = kNoDistanceYet << 8;
    for (; candidate != end; ++candidate) best = std::min(best, Key(red, green, blue, entries_[*candidate]));
    const Entry& chosen = entries_[best & 0xFF];
    choice = {best & 0xFF, red - chosen.red, green - chosen.green, blue - chosen.blue};
  }

 private:
  // A box entry holds up to three candidates itself, the first repeated where there are fewer (a
  // repeated entry changes no least key); a box of more has kListed with the count and offset of its
  // candidates in candidates_.
  static constexpr int kHeldCandidates = 3;
  static constexpr uint32_t kListed = 0x80000000u;
  static constexpr int kCountShift = 24;
  static constexpr uint32_t kCountMask = 0x7F;
  static constexpr uint32_t kOffsetMask = 0x00FFFFFF;

  // A palette entry as the distances use it: its channels and index side by side in one line.
  struct Entry {
    int red, green, blue, index;
  };

  // The squared distance to the entry above 8 bits, its index below.
  static int Key(int red, int green, int blue, const Entry& e) {
    const int dr = red - e.red;
    const int dg = green - e.green;
    const int db = blue - e.blue;
    return ((dr * dr + dg * dg + db * db) << 8) | e.index;
  }

  static int BoxOf(int red, int green, int blue) {
    return ((blue >> kBoxShift) * kBoxesPerAxis + (green >> kBoxShift)) * kBoxesPerAxis + (red >> kBoxShift);
  }

  // Least and greatest squared distance of a channel value to the levels [low, low + size).
  static int Least(int v, int low, int size) {
    const int high = low + size - 1;
    const int outside = v < low ? low - v : (v > high ? v - high : 0);
    return outside * outside;
  }
  static int Greatest(int v, int low, int size) {
    const int farthest = std::max(v - low, low + size - 1 - v);
    return farthest * farthest;
  }

  // Of `count` entries, those that can be nearest within the box of `size` levels at (r, g, b) into
  // `kept`, in the order given; their number.
  int Narrow(const BYTE* entries, int count, int r, int g, int b, int size, BYTE* kept) const {
    int least[256];
    int bound = kNoDistanceYet;
    for (int k = 0; k < count; ++k) {
      const int i = entries[k];
      const Entry& e = entries_[i];
      least[k] = Least(e.red, r, size) + Least(e.green, g, size) + Least(e.blue, b, size);
      bound = std::min(bound, Greatest(e.red, r, size) + Greatest(e.green, g, size) + Greatest(e.blue, b, size));
    }
    int n = 0;
    for (int k = 0; k < count; ++k) {
      if (least[k] <= bound) kept[n++] = entries[k];
    }
    return n;
  }

  static const CStdNearestTable* Build() {
    auto* table = new (std::nothrow) CStdNearestTable;
    if (table == nullptr) return nullptr;
    if (!table->Fill()) {
      delete table;
      return nullptr;
    }
    return table;
  }

  // Lays out every box's entry; lists go into a buffer that grows as needed. False without memory.
  bool Fill() {
    for (int i = 0; i < 256; ++i) {
      entries_[i] = {kStd256[i].red, kStd256[i].green, kStd256[i].blue, i};
    }
    BYTE all[256];
    for (int i = 0; i < 256; ++i) all[i] = BYTE(i);
    capacity_ = size_t(1) << 19;
    candidates_ = new (std::nothrow) BYTE[capacity_];
    if (candidates_ == nullptr) return false;
    return Refine(all, 256, 0, 0, 0, 256);
  }

  // Narrows `entries` to the box of `size` levels at (r, g, b) and goes on into its eight halves, or
  // records the box's entry once it has the size of one.
  bool Refine(const BYTE* entries, int count, int r, int g, int b, int size) {
    BYTE kept[256];
    const int n = Narrow(entries, count, r, g, b, size, kept);
    // Never empty: the entry of the least greatest distance passes its own bound.
    if (n == 0) return false;
    if (size > kBoxLevels) {
      const int half = size / 2;
      for (int k = 0; k < 8; ++k) {
        if (!Refine(kept, n, r + (k & 1) * half, g + (k >> 1 & 1) * half, b + (k >> 2) * half, half)) return false;
      }
      return true;
    }
    uint32_t& entry = boxes_[BoxOf(r, g, b)];
    if (n <= kHeldCandidates) {
      const uint32_t first = kept[0];
      const uint32_t second = n > 1 ? kept[1] : first;
      const uint32_t third = n > 2 ? kept[2] : first;
      entry = first | second << 8 | third << 16;
      return true;
    }
    if (used_ + size_t(n) > capacity_) {
      BYTE* larger = new (std::nothrow) BYTE[capacity_ * 2];
      if (larger == nullptr) return false;
      std::copy(candidates_, candidates_ + used_, larger);
      delete[] candidates_;
      candidates_ = larger;
      capacity_ *= 2;
    }
    // The fields of the entry hold every count and offset that this palette needs.
    if (uint32_t(n) > kCountMask || used_ + size_t(n) > kOffsetMask) return false;
    std::copy(kept, kept + n, candidates_ + used_);
    entry = kListed | (uint32_t(n) << kCountShift) | uint32_t(used_);
    used_ += size_t(n);
    return true;
  }

  CStdNearestTable() = default;
  ~CStdNearestTable() { delete[] candidates_; }

  Entry entries_[256];
  uint32_t boxes_[kBoxes];
  BYTE* candidates_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

// The nearest standard colour: through the table, or by the plain scan when it could not be built.
class CStdNearest {
 public:
  explicit CStdNearest(const RGBQUAD* palette) : table_(CStdNearestTable::Get()), palette_(palette) {}
  BYTE operator()(int red, int green, int blue) const {
    return table_ != nullptr ? table_->Nearest(red, green, blue) : NearestByScan(palette_, 256, red, green, blue);
  }
  void Choose(int red, int green, int blue, NearestChoice& choice) const {
    if (table_ != nullptr) {
      table_->Choose(red, green, blue, choice);
      return;
    }
    const int index = NearestByScan(palette_, 256, red, green, blue);
    const RGBQUAD& chosen = palette_[index];
    choice = {index, red - chosen.rgbRed, green - chosen.rgbGreen, blue - chosen.rgbBlue};
  }

 private:
  const CStdNearestTable* table_;
  const RGBQUAD* palette_;
};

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
// Diffused rows are visited two at a time, the upper one some pixels behind: pixel x of the upper
// row is visited once the lower row has gone past x + 2, when every share from below has reached
// both it and its right neighbour, in the order the rule gives them. Each pixel thus sees exactly
// what visiting one row after the other shows it, while the two rows' chains of work overlap.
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
  const int lead = std::min(kLag, width);
  for (int y = 0; y < height; y += 2) {
    // The top row of an odd height goes alone.
    const int rowCount = std::min(2, height - y);
    DiffusedRow rows[2] = {rowAt(y), rowCount > 1 ? rowAt(y + 1) : DiffusedRow{}};
    // One visit written once, for the lead, the pair and the tail.
    for (int t = 0; t < width + lead; ++t) {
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

PaletteImage::~PaletteImage() { Free(); }

void PaletteImage::Free() {
  std::free(block_);
  block_ = nullptr;
  palette_ = nullptr;
  rows_ = nullptr;
  width_ = height_ = bitsPerPixel_ = paletteSize_ = 0;
  stride_ = 0;
}

bool PaletteImage::Create(int width, int height, int bitsPerPixel) {
  Free();
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != kPalettedBits && bitsPerPixel != kTrueColourBits) {
    return false;
  }
  if (width <= 0 || height <= 0) return false;
  size_t rowBits = 0;
  size_t imageBytes = 0;
  if (!CheckedMul(size_t(width), size_t(bitsPerPixel), &rowBits) || rowBits > SIZE_MAX - 31) return false;
  const size_t stride = (rowBits + 31) / 32 * 4;
  if (!CheckedMul(stride, size_t(height), &imageBytes)) return false;
  // The header records the size of the rows in 32 bits.
  if (imageBytes > 0xFFFFFFFFu) return false;
  const int paletteSize = bitsPerPixel <= kPalettedBits ? 1 << bitsPerPixel : 0;
  const size_t headerBytes = kInfoHeaderBytes + sizeof(RGBQUAD) * size_t(paletteSize);
  if (imageBytes > SIZE_MAX - headerBytes) return false;
  // Zeroed: black rows and a zeroed palette.
  block_ = static_cast<BYTE*>(std::calloc(headerBytes + imageBytes, 1));
  if (block_ == nullptr) return false;

  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block_);
  header->biSize = kInfoHeaderBytes;
  header->biWidth = width;
  header->biHeight = height;  // positive: bottom row first
  header->biPlanes = 1;
  header->biBitCount = WORD(bitsPerPixel);
  header->biCompression = BI_RGB;
  header->biSizeImage = DWORD(imageBytes);
  header->biClrUsed = DWORD(paletteSize);
  palette_ = paletteSize > 0 ? reinterpret_cast<RGBQUAD*>(block_ + kInfoHeaderBytes) : nullptr;
  rows_ = block_ + headerBytes;
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel;
  paletteSize_ = paletteSize;
  stride_ = stride;
  return true;
}

bool PaletteImage::CreateFromBitmap(HBITMAP bitmap) {
  Free();
  BITMAP description{};
  if (bitmap == nullptr || GetObjectA(bitmap, sizeof description, &description) == 0) return false;
  const int depth = description.bmBitsPixel;
  const int bits = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= kPalettedBits ? kPalettedBits : kTrueColourBits;
  if (!Create(description.bmWidth, description.bmHeight, bits)) return false;
  CWindowDc screen(nullptr);
  const int lines = screen.Get() == nullptr ? 0
                                            : GetDIBits(screen.Get(), bitmap, 0, UINT(height_), rows_,
                                                        reinterpret_cast<BITMAPINFO*>(block_), DIB_RGB_COLORS);
  if (lines == 0) {
    Free();
    return false;
  }
  return true;
}

BYTE PaletteImage::GetPixelIndex(int x, int y) const {
  if (!Contains(x, y)) return 0;
  const BYTE* byte = GetRow(y) + size_t(x) * size_t(bitsPerPixel_) / 8;
  switch (bitsPerPixel_) {
    case 4:
      return x % 2 == 0 ? BYTE(*byte >> 4) : BYTE(*byte & 0x0F);
    case 1:
      return BYTE((*byte >> (7 - x % 8)) & 1);
    default:
      return *byte;
  }
}

void PaletteImage::SetPixelIndex(int x, int y, BYTE index) {
  if (!Contains(x, y)) return;
  BYTE* byte = GetRow(y) + size_t(x) * size_t(bitsPerPixel_) / 8;
  switch (bitsPerPixel_) {
    case 4:
      *byte = x % 2 == 0 ? BYTE((*byte & 0x0F) | ((index & 0x0F) << 4)) : BYTE((*byte & 0xF0) | (index & 0x0F));
      break;
    case 1: {
      const BYTE bit = BYTE(0x80 >> (x % 8));
      *byte = (index & 1) != 0 ? BYTE(*byte | bit) : BYTE(*byte & ~bit);
      break;
    }
    default:
      *byte = index;
      break;
  }
}

COLORREF PaletteImage::GetPixelColor(int x, int y) const {
  if (!Contains(x, y)) return 0;
  if (palette_ != nullptr) {
    const RGBQUAD& entry = palette_[GetPixelIndex(x, y)];
    return RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
  }
  const BYTE* pixel = GetRow(y) + size_t(x) * 3;
  return RGB(pixel[2], pixel[1], pixel[0]);
}

void PaletteImage::SetPixelColor(int x, int y, COLORREF colour) {
  if (!Contains(x, y)) return;
  if (palette_ != nullptr) {
    SetPixelIndex(x, y, GetNearestIndex(colour));
    return;
  }
  BYTE* pixel = GetRow(y) + size_t(x) * 3;
  pixel[0] = GetBValue(colour);
  pixel[1] = GetGValue(colour);
  pixel[2] = GetRValue(colour);
}

BYTE PaletteImage::GetNearestIndex(COLORREF colour) const {
  return NearestByScan(palette_, paletteSize_, GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

void PaletteImage::SetStdPalette() {
  const Rgb* colours = paletteSize_ == 256 ? kStd256.data() : paletteSize_ == 16 ? kStd16.data() : kStd2;
  for (int i = 0; i < paletteSize_; ++i) {
    palette_[i] = RGBQUAD{colours[i].blue, colours[i].green, colours[i].red, 0};
  }
}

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

void PaletteImage::Transfer(PaletteImage& other) {
  if (&other == this) return;
  Free();
  block_ = other.block_;
  palette_ = other.palette_;
  rows_ = other.rows_;
  width_ = other.width_;
  height_ = other.height_;
  bitsPerPixel_ = other.bitsPerPixel_;
  paletteSize_ = other.paletteSize_;
  stride_ = other.stride_;
  other.block_ = nullptr;
  other.palette_ = nullptr;
  other.rows_ = nullptr;
  other.Free();
}

BYTE PaletteImage::GetNearestStdIndex(int red, int green, int blue) {
  static const std::array<RGBQUAD, 256> kQuads = [] {
    std::array<RGBQUAD, 256> quads{};
    for (int i = 0; i < 256; ++i) quads[i] = RGBQUAD{kStd256[i].blue, kStd256[i].green, kStd256[i].red, 0};
    return quads;
  }();
  return CStdNearest(kQuads.data())(red, green, blue);
}
