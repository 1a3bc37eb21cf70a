// SSE2 steps between 3-byte pixels (B, G, R) and 4-byte pixels (B, G, R, X), four pixels a vector,
// for the row paths of 24-bit surfaces: pixel k of four lies at byte 3k in one form and 4k in the
// other, so each direction is a byte shift and a mask per pixel.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace pv::gdi {

// Four 3-byte pixels (the low twelve bytes) as four 4-byte pixels, fourth bytes 0.
inline __m128i Spread24(__m128i v) {
  const __m128i m0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0);
  const __m128i m1 = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0);
  const __m128i m2 = _mm_setr_epi32(0, 0, 0x00FFFFFF, 0);
  const __m128i m3 = _mm_setr_epi32(0, 0, 0, 0x00FFFFFF);
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(v, m0), _mm_and_si128(_mm_slli_si128(v, 1), m1)),
                      _mm_or_si128(_mm_and_si128(_mm_slli_si128(v, 2), m2), _mm_and_si128(_mm_slli_si128(v, 3), m3)));
}

// Four 4-byte pixels, whatever their fourth bytes, as four 3-byte pixels in the low twelve bytes (the
// other four 0).
inline __m128i Pack24(__m128i v) {
  const __m128i m0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0);
  const __m128i m1 = _mm_setr_epi32(int(0xFF000000u), 0x0000FFFF, 0, 0);
  const __m128i m2 = _mm_setr_epi32(0, int(0xFFFF0000u), 0x000000FF, 0);
  const __m128i m3 = _mm_setr_epi32(0, 0, int(0xFFFFFF00u), 0);
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(v, m0), _mm_and_si128(_mm_srli_si128(v, 1), m1)),
                      _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), m2), _mm_and_si128(_mm_srli_si128(v, 3), m3)));
}

// The low twelve bytes of `v`, and nothing after them.
inline void Store12(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  const int last = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
  std::memcpy(p + 8, &last, 4);
}

// Sixteen 4-byte pixels (64 bytes at `src`) as sixteen 3-byte pixels (48 bytes at `dst`).
inline void PackSixteen24(uint8_t* dst, const uint8_t* src) {
  const __m128i q0 = Pack24(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
  const __m128i q1 = Pack24(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)));
  const __m128i q2 = Pack24(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32)));
  const __m128i q3 = Pack24(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
}

}  // namespace pv::gdi
#endif
