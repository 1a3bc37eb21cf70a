// The byte-wise blend of the compositing: each result byte is the background and the image weighted by
// the mask byte, (background * mask + image * (255 - mask)) >> 8. The two weights add up to 255, so
// every sum fits in 16 bits; the packed form works on 16-bit lanes and gives the same bytes as the
// scalar loop.
#pragma once

#include <cstddef>
#include <cstdint>

// Blends `count` bytes; the four buffers may be of any alignment, and `result` may be any one of the
// inputs.
void BlendComposeScalar(const uint8_t* image, const uint8_t* mask, const uint8_t* background, uint8_t* result,
                        size_t count);
// The same with the processor's packed 16-bit multiply where it has one (SSE2), else the scalar loop.
void BlendComposePacked(const uint8_t* image, const uint8_t* mask, const uint8_t* background, uint8_t* result,
                        size_t count);
// True when BlendComposePacked has a packed form on this build.
bool HasPackedComposeBlend();
