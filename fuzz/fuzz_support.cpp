/*
 * Backs the fuzz targets' checks with the platform layer's own counts of live objects and bitmap
 * bytes. A census reads them when constructed and again in RequireUnchanged, so it must be built
 * before a run creates its first object and compared once the last is released. A broken check
 * prints to stderr and aborts.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "platform/extensions.h"

namespace pvfuzz {
namespace {

// Every object type that the platform's handle table counts.
constexpr DWORD kCountedTypes[] = {OBJ_PEN, OBJ_BRUSH, OBJ_DC, OBJ_PAL, OBJ_FONT, OBJ_BITMAP, OBJ_REGION, OBJ_MEMDC};
// Same order as kCountedTypes: index i here names the type counted at index i there.
constexpr const char* kTypeNames[] = {"pen", "brush", "DC", "palette", "font", "bitmap", "region", "memory DC"};

}  // namespace

FuzzInput SplitInput(const uint8_t* data, size_t size) {
  // Without this, size - 1 would wrap around and the mode would be read outside the input.
  if (size == 0) return FuzzInput{data, 0, 0};
  // Ten bytes give size 9 and mode data[9]; a single byte gives an empty picture with that mode.
  // The bytes are not copied, so data must outlive the result.
  return FuzzInput{data, size - 1, data[size - 1]};
}

void InitializeFuzzing(size_t bitmapCeiling, size_t totalCeiling) {
  PvSetBitmapCeiling(bitmapCeiling, totalCeiling);
}

void Require(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", invariant);
  std::abort();
}

CGdiCensus::CGdiCensus() : live_{}, bitmapBytes_(PvBitmapBytesInUse()) {
  static_assert(sizeof kCountedTypes / sizeof kCountedTypes[0] == kTypeCount, "one count a type");
  for (int i = 0; i < kTypeCount; ++i) live_[i] = PvLiveObjects(kCountedTypes[i]);
}

void CGdiCensus::RequireUnchanged(const char* after) const {
  for (int i = 0; i < kTypeCount; ++i) {
    const unsigned now = PvLiveObjects(kCountedTypes[i]);
    // Fewer objects fail too: the run then deleted one it did not create.
    if (now != live_[i]) {
      std::fprintf(stderr, "fuzz invariant broken: %u %s object(s) alive after %s, %u before\n", now,
                   kTypeNames[i], after, live_[i]);
      std::abort();
    }
  }
  // Equal bitmap counts can hide a bitmap replaced by one of another size; the byte total shows
  // it.
  const size_t bytes = PvBitmapBytesInUse();
  if (bytes != bitmapBytes_) {
    std::fprintf(stderr, "fuzz invariant broken: %zu bitmap bytes in use after %s, %zu before\n", bytes, after,
                 bitmapBytes_);
    std::abort();
  }
}

}  // namespace pvfuzz
