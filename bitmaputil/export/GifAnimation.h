// The frames of a GIF file to be written and their settings: up to 100 frames (or the limit set, at
// most 512) of one size, each held as a PaletteImage with its delay (or each written as it comes),
// the loop count and whether colour reduction diffuses the error.
#pragma once

#include <cstdint>

#include "bitmaputil/ZBitmapUtil.h"
#include "platform/win32.h"

class GifWriter;
class PaletteImage;

class GifAnimation {
 public:
  static constexpr int kFrameLimit = 100;  // unless SetFrameLimit says otherwise

  GifAnimation();
  virtual ~GifAnimation();
  GifAnimation(const GifAnimation&) = delete;
  GifAnimation& operator=(const GifAnimation&) = delete;

  // Deletes every frame; count, delays and loop count 0, error diffusion on.
  void Clear();
  // Reads the bitmap into a new frame after the others (after a Clear when `reset`). False when the
  // limit's number of frames are held already, the bitmap cannot be read, its width or height does not fit the file's
  // two-byte fields, or its size differs from the last frame's; the frames are then as they were.
  // A frame deeper than 8 bits is reduced to the standard palette at once, with the error diffusion
  // set at the time, and only its palette image is kept (one that cannot be reduced for want of
  // memory is kept as it is, and Write tries again).
  bool AddFrame(HBITMAP bitmap, bool reset);
  // Whether AddFrame would take all `count` bitmaps after the frames held, as far as their
  // descriptions tell (the limit, the sides, one size); no pixel is read.
  bool CanAdd(const HBITMAP* bitmaps, int count) const;
  // Hundredths of a second. Index -1 sets every delay; another index outside 0 to limit - 1 is ignored.
  void SetDelay(int value, int index);
  // The most frames the animation takes, 1 to 512 (100 until set); Clear keeps it. A value outside is
  // refused (false) and the limit stays; a limit below the frames held already drops none of them.
  bool SetFrameLimit(int limit);
  int GetFrameLimit() const { return frameLimit_; }
  void SetLoopCount(int value) { loopCount_ = value; }
  void SetDither(BYTE flag) { dither_ = flag; }
  // Told after each frame added (and reduced to the palette) and after each frame coded: 2 steps a
  // frame, of the `frames` that the caller will add (0: of those held at the time).
  void SetProgress(GIFProgressCallback progress, void* context, int frames = 0) {
    progress_ = progress;
    progressContext_ = context;
    progressFrames_ = frames;
  }
  // Writes the file, reducing any frame still deeper than 8 bits first: a still picture for one
  // frame, an animation for more. False when the file cannot be opened, nothing was written
  // (a single frame of fewer than 8 bits), a frame cannot be reduced, the loop count of an animation
  // does not fit its loop block (0 to 65536), or a write fails; false too while a file is begun.
  bool Write(const char* path);
  // The same animation file without holding the frames: opens the file ("wb"), and from then on
  // every frame added is reduced, coded and written at once, and its palette image freed; the file
  // comes out as Write would write it of the same frames. The loop count, the delays, the error
  // diffusion and the progress are set before, and the frames held before are dropped. False (the
  // file untouched) when the loop count does not fit the loop block or the file cannot be opened.
  // A frame that is refused (AddFrame false) leaves the file begun as it stands.
  bool BeginWrite(const char* path);
  // Ends a begun file with its trailer and closes it. False when no frame was written, a frame could
  // not be reduced or coded, or a write or the close failed. Clear ends a begun file unfinished.
  bool EndWrite();
  bool IsWriting() const { return stream_ != nullptr; }

  int GetFrameCount() const { return count_; }
  bool IsAnimation() const { return count_ > 1; }
  // Of the first frame; 0 without frames.
  int GetWidth() const;
  int GetHeight() const;

 private:
  struct Stream;

  // The bitmap's description, with sides that the file holds.
  static bool DescribeFrame(HBITMAP bitmap, BITMAP& description);

  // Reduces every frame still deeper than 8 bits, in frame order; false when one cannot be.
  bool ReduceFrames();
  // Codes and writes the frame just added to a begun file, and frees it.
  void WriteAdded(PaletteImage* image);
  void SetWriterDelays(GifWriter& writer, int frames) const;
  void Tell(int done, int frames) const;
  void EndStream();
  void DropFrames();

  PaletteImage* frames_[kMaxFrames];
  int count_ = 0;
  // Of every frame added.
  int width_ = 0;
  int height_ = 0;
  int frameLimit_ = kFrameLimit;
  int delays_[kMaxFrames];
  int loopCount_ = 0;
  BYTE dither_ = 1;
  GIFProgressCallback progress_ = nullptr;
  void* progressContext_ = nullptr;
  int progressFrames_ = 0;
  Stream* stream_ = nullptr;  // the file begun, or none
};
