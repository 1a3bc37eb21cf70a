// The total play time of slot 0.
#include "player/PlayTime.h"

#include "bitmaputil/ZBitmapUtil.h"

uint32_t TotalPlayTime(CZBitmapUtil& store, int frameCount) {
  if (frameCount <= 1) return 0;
  uint32_t total = 0;
  // Delays are at most ten times a 16-bit GIF value, so 512 of them stay far inside 32 bits.
  for (int i = 0; i < frameCount; ++i) total += static_cast<uint32_t>(store.GetFrameDelay(0, i));
  return total;
}
