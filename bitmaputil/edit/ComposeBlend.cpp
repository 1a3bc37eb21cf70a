/*
 * Blends three byte rows into one, with a scalar loop as the reference and an SSE2 form that must
 * match it byte for byte. The build picks one body for BlendComposePacked, and both end in the
 * scalar loop, for the tail or for the whole row. No state is kept between calls.
 */
#include "bitmaputil/edit/ComposeBlend.h"

#include "bitmaputil/store/Simd.h"

namespace {

constexpr unsigned kFullWeight = 255;
constexpr unsigned kWeightShift = 8;

// The shift divides by 256, not 255, so even full weight lowers a nonzero byte by one: background
// 200 under mask 255 gives 51000 >> 8 = 199.
inline uint8_t BlendByte(unsigned image, unsigned mask, unsigned background) {
  return uint8_t((background * mask + image * (kFullWeight - mask)) >> kWeightShift);
}

}  // namespace

void BlendComposeScalar(const uint8_t* image, const uint8_t* mask, const uint8_t* background, uint8_t* result,
                        size_t count) {
  for (size_t k = 0; k < count; ++k) result[k] = BlendByte(image[k], mask[k], background[k]);
}

#if defined(PICTAVO_HAS_SSE2)

namespace {

// Eight bytes of each input, widened to 16-bit lanes: background * mask + image * (255 - mask), at most
// 255 * 255, then >> 8.
inline __m128i BlendLanes(__m128i image, __m128i mask, __m128i background, __m128i full) {
  const __m128i weighted = _mm_add_epi16(_mm_mullo_epi16(background, mask),
                                         _mm_mullo_epi16(image, _mm_sub_epi16(full, mask)));
  // The shift must be logical: sums above 32767 set the lane's top bit, which an arithmetic shift
  // would smear into the result.
  return _mm_srli_epi16(weighted, kWeightShift);
}

}  // namespace

void BlendComposePacked(const uint8_t* image, const uint8_t* mask, const uint8_t* background, uint8_t* result,
                        size_t count) {
  constexpr size_t kLanes = 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(short(kFullWeight));
  size_t k = 0;
  // Each group is loaded from all inputs before its store, which lets result be one of them.
  for (; k + kLanes <= count; k += kLanes) {
    const __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + k));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(background + k));
    const __m128i low = BlendLanes(_mm_unpacklo_epi8(i, zero), _mm_unpacklo_epi8(m, zero),
                                   _mm_unpacklo_epi8(b, zero), full);
    const __m128i high = BlendLanes(_mm_unpackhi_epi8(i, zero), _mm_unpackhi_epi8(m, zero),
                                    _mm_unpackhi_epi8(b, zero), full);
    // Every lane is at most 254, so the saturating pack keeps it as it is.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(result + k), _mm_packus_epi16(low, high));
  }
  // With count 40, two groups run and the last 8 bytes go here.
  BlendComposeScalar(image + k, mask + k, background + k, result + k, count - k);
}

bool HasPackedComposeBlend() { return true; }

#else

void BlendComposePacked(const uint8_t* image, const uint8_t* mask, const uint8_t* background, uint8_t* result,
                        size_t count) {
  BlendComposeScalar(image, mask, background, result, count);
}

// BlendComposePacked remains callable when this is false.
bool HasPackedComposeBlend() { return false; }

#endif
