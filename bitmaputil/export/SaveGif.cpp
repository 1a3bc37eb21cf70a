// The GIF export of the store (placeholder until the GIF writer lands).
#include "bitmaputil/ZBitmapUtil.h"

int CZBitmapUtil::SaveGIFFile(FrameTable* table, const char* path, int index) {
  lastError = kErrorEncoderFailed;
  return 0;
}

int32_t CZBitmapUtil::SetGIFLoopCount(int32_t loopCount) {
  const int32_t previous = gifLoopCount;
  gifLoopCount = loopCount;
  return previous;
}

int32_t CZBitmapUtil::GetGIFLoopCount() { return gifLoopCount; }

BYTE CZBitmapUtil::SetGIFDither(BYTE dither) {
  const BYTE previous = gifDither;
  gifDither = dither;
  return previous;
}

void CZBitmapUtil::SetGIFProgress(GIFProgressCallback callback, void* context) {
  gifProgress = callback;
  gifProgressContext = context;
}
