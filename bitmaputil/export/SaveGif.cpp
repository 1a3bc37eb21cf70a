// The GIF export of the store: the frames of a slot from an index on, as far as they go without a
// gap, written as one GIF89a file, and the export's settings.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/export/GifAnimation.h"
#include "bitmaputil/export/ReplacedFile.h"
#include "bitmaputil/export/WrittenFile.h"

namespace {

// Delays of the table are milliseconds, those of the file hundredths of a second (truncated) in two
// bytes: a delay beyond them is the nearest one they hold, never one wrapped around.
constexpr int32_t kMillisecondsPerGifTick = 10;
constexpr int32_t kLongestGifDelay = 0xFFFF;

int GifDelayOf(int32_t milliseconds) {
  return std::clamp(milliseconds / kMillisecondsPerGifTick, int32_t{0}, kLongestGifDelay);
}

// The file can be made: created ("wb") and closed at once, before the frames are reduced and coded.
bool CanCreate(const char* path) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace

int CZBitmapUtil::SaveGIFFile(FrameTable* table, const char* path, int index) {
  // No position of a table lies outside 0 to 511: nothing is read or created for one.
  if (table == nullptr || !IsFrameIndex(index)) {
    lastError = kErrorNoPicture;
    return 0;
  }
  if (path == nullptr) {
    lastError = kErrorCannotWrite;
    return 0;
  }
  int frames = 0;
  while (index + frames < kMaxFrames && table->frames[index + frames] != nullptr) ++frames;
  const HBITMAP* bitmaps = &table->frames[index];
  // A new animation holds no frame: the first is added without a reset, which would put the error
  // diffusion back to its default. Each frame is reduced as it is added, with the store's setting,
  // and what the file needs before its first frame (delays, loop count) is set before.
  GifAnimation animation;
  if (!animation.SetFrameLimit(gifFrameLimit)) {
    lastError = kErrorNoPicture;
    return 0;
  }
  animation.SetDither(gifDither);
  animation.SetProgress(gifProgress, gifProgressContext, frames);
  for (int i = 0; i < frames; ++i) animation.SetDelay(GifDelayOf(table->delays[index + i]), i);
  animation.SetLoopCount(gifLoopCount);
  // Too many frames, or frames of two sizes, fail before the path is touched.
  if (!animation.CanAdd(bitmaps, frames)) {
    lastError = kErrorNoPicture;
    return 0;
  }
  CReplacedFile target(path);
  // An animation is written a frame at a time, each frame coded as soon as it is reduced, where a
  // failure part-way leaves the path as it was. Elsewhere (an old file written in place) every frame
  // is read and reduced before the path is touched.
  const bool asAdded = frames > 1 && target.KeepsPathOnFailure();
  for (int i = 0; i < frames && !asAdded; ++i) {
    if (!animation.AddFrame(bitmaps[i], false)) {
      lastError = kErrorNoPicture;
      return 0;
    }
  }
  if (!CanCreate(target.Path())) {
    lastError = kErrorCannotWrite;
    return 0;
  }
  if (asAdded) {
    if (!animation.BeginWrite(target.Path())) {
      lastError = kErrorEncoderFailed;
      return 0;
    }
    for (int i = 0; i < frames; ++i) {
      if (!animation.AddFrame(bitmaps[i], false)) {
        // The file begun is closed before the target takes it away.
        animation.Clear();
        lastError = kErrorNoPicture;
        return 0;
      }
    }
  }
  if (!(asAdded ? animation.EndWrite() : animation.Write(target.Path()))) {
    lastError = kErrorEncoderFailed;
    return 0;
  }
  if (!target.Commit()) {
    lastError = kErrorCannotWrite;
    return 0;
  }
  // 0 when the file cannot be opened again or measured.
  const long size = MeasureWrittenFile(path);
  return size > 0 && size <= INT32_MAX ? int(size) : 0;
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

int32_t CZBitmapUtil::SetGIFFrameLimit(int32_t limit) {
  if (limit < 1 || limit > kMaxFrames) {
    lastError = kErrorNoFileName;  // 5: argument refused
    return -1;
  }
  const int32_t previous = gifFrameLimit;
  gifFrameLimit = limit;
  return previous;
}

void CZBitmapUtil::SetGIFProgress(GIFProgressCallback callback, void* context) {
  gifProgress = callback;
  gifProgressContext = context;
}
