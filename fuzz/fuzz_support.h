// What every fuzz target shares: the split of an input into the bytes under test and the mode byte at
// its end, the checks that end a run when an invariant breaks, and the census of live GDI objects.
//
// An input is the picture's bytes followed by one mode byte. Taking the mode from the end keeps the
// format's own first bytes (its signature) where the decoder looks for them, and lets the fuzzer reach
// every mode from every seed by changing one byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace pvfuzz {

// Each bitmap stays below this, so that a picture announcing a huge size fails at once instead of
// spending the run on a large allocation; the total leaves room for a few such bitmaps at a time.
constexpr size_t kFuzzBitmapCeiling = size_t(64) << 20;
constexpr size_t kFuzzTotalCeiling = size_t(256) << 20;

// For the targets whose every run fills whole bitmaps of the size the input announces: the animation
// loader clears and composes a canvas of the logical screen for each frame, and libjpeg decodes every
// row of the picture even when the data ends early. At the ceiling above a run would spend its time
// writing memory; a few MB still take every picture of the seeds and every path of the code.
constexpr size_t kFuzzCanvasCeiling = size_t(8) << 20;
constexpr size_t kFuzzCanvasTotalCeiling = size_t(32) << 20;

struct FuzzInput {
  const uint8_t* bytes;  // the picture's bytes: everything before the mode byte
  size_t size;
  uint8_t mode;          // the last byte; 0 for an empty input
};

FuzzInput SplitInput(const uint8_t* data, size_t size);

// The `count` bits of the mode byte from bit `shift` upward.
inline unsigned ModeBits(uint8_t mode, unsigned shift, unsigned count) {
  return (unsigned(mode) >> shift) & ((1u << count) - 1u);
}

// The setup that every picture target's LLVMFuzzerInitialize makes: the bitmap ceiling.
void InitializeFuzzing(size_t bitmapCeiling = kFuzzBitmapCeiling, size_t totalCeiling = kFuzzTotalCeiling);

// Ends the run with a message naming the broken invariant when `holds` is false. A fuzzer reports the
// abort as a crash with its input; the corpus replay fails the test.
void Require(bool holds, const char* invariant);

// The GDI objects and bitmap bytes alive at one moment. Taken before a run and compared after it, it
// proves that the run left nothing behind.
class CGdiCensus {
 public:
  CGdiCensus();
  // Requires that every count and the bitmap bytes are what they were when the census was taken.
  void RequireUnchanged(const char* after) const;

 private:
  static constexpr int kTypeCount = 8;
  unsigned live_[kTypeCount];
  size_t bitmapBytes_;
};

}  // namespace pvfuzz
