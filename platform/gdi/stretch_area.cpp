// HALFTONE: the area average, separable. Along each axis a target pixel covers an interval of the
// source; the exact integer overlaps of that interval with the source pixels become weights that sum
// to exactly 1 << bits, so a target pixel that covers whole source pixels in equal parts comes out as
// their exact mean. Per target row the covered source rows are summed with their weights (a plain
// multiply-add over the whole row span, which vectorises), then each target pixel sums the covered
// columns of that row sum; the result is rounded to nearest. Summing the rows first means the
// horizontal gather runs once per target row rather than once per source row, which is what makes a
// large reduction cheap.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/gdi/pixels24.h"
#include "platform/gdi/rows.h"
#include "platform/gdi/stretch_plan.h"

namespace pv::gdi {
namespace {

// Weight precision per axis. 12 bits keep the rounding error of any reduction up to about 1:6 below
// half a level; stronger reductions take more bits, up to the most two axes can share in 64 bits.
constexpr int kMinWeightBits = 12;
constexpr int kMaxWeightBits = 24;
// Two axes of 12 bits and 8-bit samples fill exactly 32 bits: 255 << 24 plus the rounding half fits.
constexpr int kNarrowAccumulatorBits = 32;

// The source pixels [first, first + count) that one target pixel covers along an axis; their
// weights are weights[weightAt ...].
struct Cover {
  int32_t first;
  int32_t count;
  size_t weightAt;
};

// Covers of at most this many source pixels are stored padded to one length with zero weights, so
// that the per-pixel loop has a fixed trip count (which the compiler unrolls and the branch predictor
// never misses). Longer covers, from strong reductions, keep their own lengths: padding them could
// take more memory than the pictures.
constexpr int kMaxFixedTaps = 8;

struct AxisCover {
  std::unique_ptr<Cover[]> covers;  // one per visible target pixel, in target order
  std::unique_ptr<uint32_t[]> weights;
  int bits = 0;                     // the weights of every cover sum to 1 << bits
  int lo = 0;                       // source pixels [lo, hi] are all that any cover touches
  int hi = 0;
  int taps = 0;                     // the padded length of every cover, or 0 when they are not padded
};

int WeightBits(const StretchAxis& a) {
  const int64_t ratio = (a.srcLen + a.dstLen - 1) / a.dstLen;
  int bits = kMinWeightBits;
  while (bits < kMaxWeightBits && (int64_t(1) << bits) < (ratio + 2) * 512) ++bits;
  return bits;
}

// Target index i covers [i * srcLen, (i + 1) * srcLen) in units of 1 / dstLen source pixel, counted
// from the start of the source extent; source pixel j covers [(j - src) * dstLen, ...) of the same.
bool BuildCover(const StretchAxis& a, AxisCover* out) {
  const int n = a.visEnd - a.visFirst;
  out->covers = TryAllocate<Cover>(size_t(n));
  if (!out->covers) return false;
  const int64_t last = a.srcSize - 1;
  size_t total = 0;
  int32_t longest = 0;
  out->lo = a.srcSize;
  out->hi = -1;
  for (int k = 0; k < n; ++k) {
    const int64_t lo = a.Index(a.visFirst + k) * a.srcLen;
    const int64_t first = std::clamp<int64_t>(a.src + lo / a.dstLen, 0, last);
    const int64_t end = std::clamp<int64_t>(a.src + (lo + a.srcLen - 1) / a.dstLen, 0, last) + 1;
    out->covers[k] = Cover{int32_t(first), int32_t(end - first), total};
    total += size_t(end - first);
    longest = std::max(longest, int32_t(end - first));
    out->lo = std::min(out->lo, int(first));
    out->hi = std::max(out->hi, int(end - 1));
  }
  if (longest <= kMaxFixedTaps) {
    out->taps = longest;
    total = size_t(n) * size_t(longest);
    for (int k = 0; k < n; ++k) out->covers[k].weightAt = size_t(k) * size_t(longest);
  }
  out->weights = TryAllocate<uint32_t>(total);
  if (!out->weights) return false;
  std::fill_n(out->weights.get(), total, 0u);
  out->bits = WeightBits(a);

  for (int k = 0; k < n; ++k) {
    const Cover& c = out->covers[k];
    const int64_t lo = a.Index(a.visFirst + k) * a.srcLen;
    const int64_t hi = lo + a.srcLen;
    int64_t covered = 0, given = 0;
    for (int32_t j = c.first; j < c.first + c.count; ++j) {
      // The edge pixels of the source surface stand for everything beyond them.
      const int64_t cellLo = j == 0 ? lo : (j - a.src) * a.dstLen;
      const int64_t cellHi = j == last ? hi : (j - a.src + 1) * a.dstLen;
      covered += std::min(hi, cellHi) - std::max(lo, cellLo);
      // Rounding the running total, not each share, makes the shares sum to exactly 1 << bits.
      const int64_t upTo = ((covered << out->bits) + a.srcLen / 2) / a.srcLen;
      out->weights[c.weightAt + size_t(j - c.first)] = uint32_t(upTo - given);
      given = upTo;
    }
  }
  return true;
}

// Fixed-length blocks let the compiler turn these loops into vector code at every optimisation level.
// With 12-bit weights the narrow sums take their weights as 16-bit numbers, which lets the product of
// a sample and a weight be a 16 x 16 -> 32-bit multiply (two instructions for eight lanes in SSE2)
// instead of a full 32-bit one.
constexpr size_t kBlock = 16;

template <typename Acc, typename Weight>
void SetWeighted(Acc* __restrict acc, const uint8_t* __restrict s, Weight w, size_t m) {
  size_t i = 0;
  for (; i + kBlock <= m; i += kBlock) {
    for (size_t k = 0; k < kBlock; ++k) acc[i + k] = Acc(Weight(s[i + k]) * w);
  }
  for (; i < m; ++i) acc[i] = Acc(Weight(s[i]) * w);
}

template <typename Acc, typename Weight>
void AddWeighted(Acc* __restrict acc, const uint8_t* __restrict s, Weight w, size_t m) {
  size_t i = 0;
  for (; i + kBlock <= m; i += kBlock) {
    for (size_t k = 0; k < kBlock; ++k) acc[i + k] += Acc(Weight(s[i + k]) * w);
  }
  for (; i < m; ++i) acc[i] += Acc(Weight(s[i]) * w);
}

#if defined(__SSE2__)
// Narrow sums, two rows at a time: the bytes of both rows, interleaved and widened to 16 bits, meet
// their two weights, interleaved the same way, in one multiply-add of pairs (pmaddwd): a * wa + b * wb
// for four samples an instruction. Samples (at most 255) and narrow row weights (at most 1 << 12)
// are well inside its signed 16-bit operands.
template <bool First>
void AddTwoRows(uint32_t* __restrict acc, const uint8_t* __restrict a, const uint8_t* __restrict b, uint32_t wa,
                uint32_t wb, size_t m) {
  const __m128i weights = _mm_set1_epi32(int(wa | wb << 16));
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i lo = _mm_unpacklo_epi8(va, vb);
    const __m128i hi = _mm_unpackhi_epi8(va, vb);
    __m128i p[4] = {_mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), weights),
                    _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), weights),
                    _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), weights),
                    _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), weights)};
    for (int q = 0; q < 4; ++q) {
      __m128i* at = reinterpret_cast<__m128i*>(acc + i + 4 * q);
      if constexpr (!First) p[q] = _mm_add_epi32(p[q], _mm_loadu_si128(at));
      _mm_storeu_si128(at, p[q]);
    }
  }
  for (; i < m; ++i) {
    const uint32_t v = a[i] * wa + b[i] * wb;
    acc[i] = First ? v : acc[i] + v;
  }
}
#endif

// Elements of a row sum done at a time, so that the partial sums stay in the first-level cache while
// every covered source row is added in.
constexpr size_t kStrip = 1024;

// sum = the weighted sum of `count` rows of m samples each.
template <typename Acc, typename Weight>
void SumRows(Acc* sum, const uint8_t* const* rows, const uint32_t* weights, int32_t count, size_t m) {
  for (size_t at = 0; at < m; at += kStrip) {
    const size_t len = std::min(kStrip, m - at);
    int32_t j = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(Acc) == 4) {
      for (; j + 1 < count; j += 2) {
        if (j == 0) {
          AddTwoRows<true>(sum + at, rows[0] + at, rows[1] + at, weights[0], weights[1], len);
        } else {
          AddTwoRows<false>(sum + at, rows[j] + at, rows[j + 1] + at, weights[j], weights[j + 1], len);
        }
      }
    }
#endif
    if (j == 0) {
      SetWeighted<Acc, Weight>(sum + at, rows[0] + at, Weight(weights[0]), len);
      j = 1;
    }
    for (; j < count; ++j) AddWeighted<Acc, Weight>(sum + at, rows[j] + at, Weight(weights[j]), len);
  }
}

// Calls f(0) ... f(Taps - 1), unrolled; or f(0) ... f(count - 1) in a loop when Taps is 0.
template <int Taps, typename F>
inline void ForEachTap(int32_t count, F&& f) {
  if constexpr (Taps > 0) {
    [&]<int... J>(std::integer_sequence<int, J...>) { (f(J), ...); }(std::make_integer_sequence<int, Taps>{});
  } else {
    for (int32_t j = 0; j < count; ++j) f(j);
  }
}

// One target row from the weighted row sum `sum` (Ch samples a source pixel, starting at cover.lo):
// OutCh bytes a target pixel, the fourth one 0. Taps is the padded cover length, or 0 for covers of
// their own lengths.
template <typename Acc, int Ch, int OutCh, int Taps>
void ReduceRow(uint8_t* __restrict out, const Acc* __restrict sum, const AxisCover& cover, int n, int shift) {
  for (int k = 0; k < n; ++k, out += OutCh) {
    const Cover& c = cover.covers[k];
    const Acc* v = sum + size_t(c.first - cover.lo) * Ch;
    const uint32_t* w = &cover.weights[c.weightAt];
    uint32_t b, g, r;
    if constexpr (sizeof(Acc) == 4) {
      // Every partial sum of a narrow channel stays below 2^32 (kNarrowAccumulatorBits), so blue and
      // green share one 64-bit multiply-add: (b + g * 2^32) * w = b * w + g * w * 2^32, no carry
      // crossing from one half into the other. Two multiplies a tap instead of three.
      const uint64_t half = uint64_t(1) << (shift - 1);
      uint64_t bg = half | half << 32;
      uint32_t red = uint32_t(half);
      ForEachTap<Taps>(c.count, [&](int j) {
        const Acc* p = v + j * Ch;
        bg += (uint64_t(p[0]) | uint64_t(p[1]) << 32) * w[j];
        red += p[2] * w[j];
      });
      b = uint32_t(bg) >> shift;
      g = uint32_t(bg >> 32) >> shift;
      r = red >> shift;
    } else {
      const Acc half = Acc(1) << (shift - 1);
      Acc sb = half, sg = half, sr = half;
      ForEachTap<Taps>(c.count, [&](int j) {
        const Acc* p = v + j * Ch;
        sb += p[0] * w[j];
        sg += p[1] * w[j];
        sr += p[2] * w[j];
      });
      b = uint32_t(sb >> shift);
      g = uint32_t(sg >> shift);
      r = uint32_t(sr >> shift);
    }
    out[0] = uint8_t(b);
    out[1] = uint8_t(g);
    out[2] = uint8_t(r);
    if constexpr (OutCh == 4) out[3] = 0;
  }
}

template <typename Acc, int Ch, int OutCh>
void Reduce(uint8_t* out, const Acc* sum, const AxisCover& cover, int n, int shift) {
  switch (cover.taps) {
    case 1: return ReduceRow<Acc, Ch, OutCh, 1>(out, sum, cover, n, shift);
    case 2: return ReduceRow<Acc, Ch, OutCh, 2>(out, sum, cover, n, shift);
    case 3: return ReduceRow<Acc, Ch, OutCh, 3>(out, sum, cover, n, shift);
    case 4: return ReduceRow<Acc, Ch, OutCh, 4>(out, sum, cover, n, shift);
    case 5: return ReduceRow<Acc, Ch, OutCh, 5>(out, sum, cover, n, shift);
    case 6: return ReduceRow<Acc, Ch, OutCh, 6>(out, sum, cover, n, shift);
    case 7: return ReduceRow<Acc, Ch, OutCh, 7>(out, sum, cover, n, shift);
    case 8: return ReduceRow<Acc, Ch, OutCh, 8>(out, sum, cover, n, shift);
    default: return ReduceRow<Acc, Ch, OutCh, 0>(out, sum, cover, n, shift);
  }
}
static_assert(kMaxFixedTaps == 8, "Reduce has one case for each fixed cover length");

void UnpackBgra(uint8_t* to, const uint32_t* words, size_t n) {
  for (size_t i = 0; i < n; ++i, to += 4) {
    to[0] = uint8_t(words[i]);
    to[1] = uint8_t(words[i] >> 8);
    to[2] = uint8_t(words[i] >> 16);
    to[3] = 0;
  }
}

void PackBgra(uint32_t* words, const uint8_t* from, size_t n) {
  for (size_t i = 0; i < n; ++i, from += 4) {
    words[i] = uint32_t(from[0]) | uint32_t(from[1]) << 8 | uint32_t(from[2]) << 16;
  }
}

// The whole stretch for one accumulator width and one source and target layout. Ch is 3 for a
// 24-bit source and 4 for a 32-bit one or any other depth read as BGRA; OutCh is 3 for a 24-bit
// target and 4 for a 32-bit one or any other depth written from BGRA.
template <typename Acc, int Ch, int OutCh>
bool Run(const StretchPlan& plan, const AxisCover& cx, const AxisCover& cy) {
  const SourceView& src = plan.src;
  Surface& dst = *plan.dst;
  const bool readBgra = src.bpp != 24 && src.bpp != 32;
  const bool writeBgra = dst.bpp != 24 && dst.bpp != 32;
  const size_t span = size_t(cx.hi - cx.lo + 1);
  const size_t m = span * Ch;
  const int n = plan.x.visEnd - plan.x.visFirst;

  // Narrow sums have row weights of at most 1 << 12 (see kNarrowAccumulatorBits), which fit 16 bits.
  using Weight = std::conditional_t<sizeof(Acc) == 4, uint16_t, Acc>;
  // Padded covers may read up to taps - 1 pixels past the last one covered, with zero weights; the
  // sum buffer has that many zero pixels more.
  const size_t slack = size_t(cx.taps) * Ch;
  auto sum = TryAllocate<Acc>(m + slack);
  int32_t tallest = 1;
  for (int k = 0; k < plan.y.visEnd - plan.y.visFirst; ++k) tallest = std::max(tallest, cy.covers[k].count);
  auto rows = TryAllocate<const uint8_t*>(size_t(tallest));
  std::unique_ptr<uint32_t[]> words;
  std::unique_ptr<uint8_t[]> bytes;
  if (readBgra || writeBgra) {
    words = TryAllocate<uint32_t>(std::max(span, size_t(n)));
    bytes = TryAllocate<uint8_t>(std::max(m, size_t(n) * 4));
    if (!words || !bytes) return false;
  }
  if (!sum || !rows) return false;
  std::fill_n(sum.get() + m, slack, Acc(0));
  NearestColour nearest(dst.palette.data(), int(dst.palette.size()));
  const int shift = cx.bits + cy.bits;

  for (int k = 0; k < plan.y.visEnd - plan.y.visFirst; ++k) {
    const Cover& c = cy.covers[k];
    const uint32_t* w = &cy.weights[c.weightAt];
    if (readBgra) {
      // Rows of other depths are widened one at a time into the one BGRA buffer.
      for (int32_t j = 0; j < c.count; ++j) {
        ReadRowBgra(src.RowAt(c.first + j), src.bpp, src.palette, cx.lo, int(span), words.get());
        UnpackBgra(bytes.get(), words.get(), span);
        if (j == 0) {
          SetWeighted<Acc, Weight>(sum.get(), bytes.get(), Weight(w[j]), m);
        } else {
          AddWeighted<Acc, Weight>(sum.get(), bytes.get(), Weight(w[j]), m);
        }
      }
    } else {
      for (int32_t j = 0; j < c.count; ++j) rows[j] = src.RowAt(c.first + j) + size_t(cx.lo) * Ch;
      SumRows<Acc, Weight>(sum.get(), rows.get(), w, c.count, m);
    }
    uint8_t* to = dst.Row(plan.y.visFirst + k);
    if (writeBgra) {
      Reduce<Acc, Ch, OutCh>(bytes.get(), sum.get(), cx, n, shift);
      PackBgra(words.get(), bytes.get(), size_t(n));
      WriteRowBgra(to, dst.bpp, &nearest, plan.x.visFirst, n, words.get());
    } else {
      Reduce<Acc, Ch, OutCh>(to + size_t(plan.x.visFirst) * OutCh, sum.get(), cx, n, shift);
    }
  }
  return true;
}

template <typename Acc>
bool RunFor(const StretchPlan& plan, const AxisCover& cx, const AxisCover& cy) {
  const bool in3 = plan.src.bpp == 24, out3 = plan.dst->bpp == 24;
  if (in3 && out3) return Run<Acc, 3, 3>(plan, cx, cy);
  if (in3) return Run<Acc, 3, 4>(plan, cx, cy);
  if (out3) return Run<Acc, 4, 3>(plan, cx, cy);
  return Run<Acc, 4, 4>(plan, cx, cy);
}

// True when every target pixel of the axis covers two source pixels in equal parts, the pairs lying
// side by side in target order (`ascending`: no mirror), as in an exact reduction to half the size.
bool IsHalving(const AxisCover& a, int n, bool ascending) {
  if (a.taps != 2 || n < 1) return false;
  const uint32_t half = uint32_t(1) << (a.bits - 1);
  for (int k = 0; k < n; ++k) {
    const Cover& c = a.covers[k];
    if (c.count != 2 || a.weights[c.weightAt] != half || a.weights[c.weightAt + 1] != half) return false;
    if (ascending && c.first != a.covers[0].first + 2 * k) return false;
  }
  return true;
}

// Exact halving of 32-bit pixels into 32-bit pixels: each target pixel is the mean of a 2 x 2 block,
// (a + b + c + d + 2) / 4 per channel, which is what the weighted sums give for equal weights, and its
// fourth byte is 0. `top` and `bottom` are the two source rows from the block's first pixel; n target
// pixels.
void HalveRow32(uint8_t* __restrict out, const uint8_t* __restrict top, const uint8_t* __restrict bottom, int n) {
  int k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  for (; k + 4 <= n; k += 4, top += 32, bottom += 32, out += 16) {
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 16));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 16));
    // Source pixels 0 1 | 2 3 | 4 5 | 6 7, each as four 16-bit channels, the two rows added.
    const __m128i p01 = _mm_add_epi16(_mm_unpacklo_epi8(t0, zero), _mm_unpacklo_epi8(b0, zero));
    const __m128i p23 = _mm_add_epi16(_mm_unpackhi_epi8(t0, zero), _mm_unpackhi_epi8(b0, zero));
    const __m128i p45 = _mm_add_epi16(_mm_unpacklo_epi8(t1, zero), _mm_unpacklo_epi8(b1, zero));
    const __m128i p67 = _mm_add_epi16(_mm_unpackhi_epi8(t1, zero), _mm_unpackhi_epi8(b1, zero));
    // Pairs of neighbours: (0 + 1, 2 + 3) and (4 + 5, 6 + 7).
    const __m128i s0 = _mm_add_epi16(_mm_unpacklo_epi64(p01, p23), _mm_unpackhi_epi64(p01, p23));
    const __m128i s1 = _mm_add_epi16(_mm_unpacklo_epi64(p45, p67), _mm_unpackhi_epi64(p45, p67));
    const __m128i m0 = _mm_srli_epi16(_mm_add_epi16(s0, two), 2);
    const __m128i m1 = _mm_srli_epi16(_mm_add_epi16(s1, two), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(_mm_packus_epi16(m0, m1), colour));
  }
#endif
  for (; k < n; ++k, top += 8, bottom += 8, out += 4) {
    for (int ch = 0; ch < 3; ++ch) out[ch] = uint8_t((top[ch] + top[4 + ch] + bottom[ch] + bottom[4 + ch] + 2) >> 2);
    out[3] = 0;
  }
}

// The same for 24-bit pixels into 24-bit pixels: (a + b + c + d + 2) / 4 per channel, four target
// pixels a step. A pair of source pixels of both rows is widened to 16-bit samples and summed, and the
// second pixel's samples, three lanes on, are added to the first's; the four sums are then packed from
// 32-bit places back into 3-byte pixels.
#if defined(__SSE2__)
// Lanes 0 to 2: the sums of the 2 x 2 block whose pixels start the low six bytes of `top` and `bottom`.
inline __m128i BlockSum24(__m128i top, __m128i bottom) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
  return _mm_add_epi16(v, _mm_srli_si128(v, 6));
}
#endif

void HalveRow24(uint8_t* __restrict out, const uint8_t* __restrict top, const uint8_t* __restrict bottom, int n) {
  int k = 0;
#if defined(__SSE2__)
  const __m128i two = _mm_set1_epi16(2);
  // A step reads 28 bytes of each row, four more than its four blocks: a fifth block must follow.
  for (; k + 5 <= n; k += 4, top += 24, bottom += 24, out += 12) {
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 12));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 12));
    const __m128i s0 = BlockSum24(t0, b0);
    const __m128i s1 = BlockSum24(_mm_srli_si128(t0, 6), _mm_srli_si128(b0, 6));
    const __m128i s2 = BlockSum24(t1, b1);
    const __m128i s3 = BlockSum24(_mm_srli_si128(t1, 6), _mm_srli_si128(b1, 6));
    const __m128i m01 = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(s0, s1), two), 2);
    const __m128i m23 = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(s2, s3), two), 2);
    Store12(out, Pack24(_mm_packus_epi16(m01, m23)));
  }
#endif
  for (; k < n; ++k, top += 6, bottom += 6, out += 3) {
    for (int ch = 0; ch < 3; ++ch) out[ch] = uint8_t((top[ch] + top[3 + ch] + bottom[ch] + bottom[3 + ch] + 2) >> 2);
  }
}

// Every visible target row from its two source rows, with the row halving for kBytes-byte pixels.
template <int kBytes>
void Halve(const StretchPlan& plan, const AxisCover& cx, const AxisCover& cy) {
  const int n = plan.x.visEnd - plan.x.visFirst;
  const size_t from = size_t(cx.covers[0].first) * kBytes;
  for (int k = 0; k < plan.y.visEnd - plan.y.visFirst; ++k) {
    const Cover& c = cy.covers[k];
    uint8_t* out = plan.dst->Row(plan.y.visFirst + k) + size_t(plan.x.visFirst) * kBytes;
    const uint8_t* top = plan.src.RowAt(c.first) + from;
    const uint8_t* bottom = plan.src.RowAt(c.first + 1) + from;
    if constexpr (kBytes == 4) {
      HalveRow32(out, top, bottom, n);
    } else {
      HalveRow24(out, top, bottom, n);
    }
  }
}

}  // namespace

bool StretchAreaAverage(const StretchPlan& plan) {
  AxisCover cx, cy;
  if (!BuildCover(plan.x, &cx) || !BuildCover(plan.y, &cy)) return false;
  const bool sameTrueColour = plan.src.bpp == plan.dst->bpp && (plan.src.bpp == 24 || plan.src.bpp == 32);
  if (sameTrueColour && IsHalving(cx, plan.x.visEnd - plan.x.visFirst, true) &&
      IsHalving(cy, plan.y.visEnd - plan.y.visFirst, false)) {
    if (plan.src.bpp == 32) {
      Halve<4>(plan, cx, cy);
    } else {
      Halve<3>(plan, cx, cy);
    }
    return true;
  }
  if (8 + cx.bits + cy.bits <= kNarrowAccumulatorBits) return RunFor<uint32_t>(plan, cx, cy);
  return RunFor<uint64_t>(plan, cx, cy);
}

}  // namespace pv::gdi
