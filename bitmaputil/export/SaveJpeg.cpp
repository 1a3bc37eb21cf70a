// The JPEG export of the store (placeholder until the JPEG writer lands).
#include "bitmaputil/ZBitmapUtil.h"

int CZBitmapUtil::SaveJPEGFile(const BYTE* buffer, FrameTable* table, const char* path) {
  lastError = kErrorEncoderFailed;
  return 0;
}

int32_t CZBitmapUtil::SetJPEGQuality(int32_t quality) {
  if (quality < 0 || quality > 100) {
    lastError = kErrorNoFileName;
    return -1;
  }
  const int32_t previous = jpegQuality;
  jpegQuality = quality;
  return previous;
}
