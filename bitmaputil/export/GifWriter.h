// The blocks of a GIF89a file and the LZW coding of its images (GIF89a, 20. to 23. and Appendix F).
// Every byte of the file follows from the frames and the settings: the same frames give the same
// file everywhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bitmaputil/ZBitmapUtil.h"
#include "platform/win32.h"

class PaletteImage;

// Bytes, two-byte little-endian values and blocks into an open file stream, gathered in a buffer of
// its own, which the owner hands on with Flush before it closes the stream. A write that fails makes
// the output failed for good; nothing after it is written.
class CGifOutput {
 public:
  explicit CGifOutput(FILE* file) : file_(file) {}
  CGifOutput(const CGifOutput&) = delete;
  CGifOutput& operator=(const CGifOutput&) = delete;

  void PutByte(BYTE value) {
    if (fill_ == kBufferBytes) Flush();
    buffer_[fill_++] = value;
  }
  void PutWord(unsigned value) {
    PutByte(BYTE(value));
    PutByte(BYTE(value >> 8));
  }
  void PutBlock(const BYTE* bytes, size_t count);
  // Hands the buffered bytes to the stream.
  void Flush();
  bool Failed() const { return failed_; }

 private:
  static constexpr size_t kBufferBytes = 16384;
  FILE* file_ = nullptr;
  size_t fill_ = 0;
  bool failed_ = false;
  BYTE buffer_[kBufferBytes];
};

// The loop block's repeat value is two bytes: a loop count of 0 (for ever) or 1 to 65536.
constexpr int32_t kMaxGifLoopCount = 65536;
inline bool IsGifLoopCount(int32_t loopCount) { return loopCount >= 0 && loopCount <= kMaxGifLoopCount; }
// The logical screen and image descriptor hold sizes of two bytes.
constexpr int kMaxGifSide = 65535;

class GifWriter {
 public:
  static constexpr int kDelayCount = 100;  // unless SetDelayCount says otherwise
  static constexpr int kDefaultDelay = 100;  // hundredths of a second
  static constexpr int kHashSize = 32768;    // eight slots for each of the 4096 codes

  GifWriter();
  virtual ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // A still picture: writes nothing (false) unless the image has 8 bits a pixel; the graphic control
  // block carries delay 0 of the writer.
  bool EncodeSingle(CGifOutput& out, const PaletteImage& image);
  // An animation with frame 0's palette as the colour table of every frame, the loop block unless the
  // loop count is 1, and delay i for frame i (0 beyond the delays held, 100 unless set). Writes nothing (false) when a
  // frame is missing, not of 1, 4 or 8 bits, or too wide or high for the file, or when the loop count
  // does not fit the loop block.
  bool EncodeAnimated(CGifOutput& out, PaletteImage* const* images, int count);
  // The same file a frame at a time, for a caller that codes each frame as soon as it has it: the
  // signature, logical screen and colour table of the first frame and the loop block; then each frame
  // with its number's delay; then the trailer. BeginAnimation and PutAnimationFrame write nothing
  // (false) for a frame that EncodeAnimated refuses, and BeginAnimation for a loop count outside the
  // loop block. Frames of another size than the first are the caller's to refuse.
  bool BeginAnimation(CGifOutput& out, const PaletteImage& first);
  bool PutAnimationFrame(CGifOutput& out, const PaletteImage& image, int number);
  void EndAnimation(CGifOutput& out);
  // Index -1 sets every delay; another index outside 0 to the delay count - 1 is ignored.
  void SetDelay(int value, int index);
  // How many delays the writer holds: 1 to 512 (100 until set); a count outside is ignored.
  void SetDelayCount(int count) {
    if (count >= 1 && count <= kMaxFrames) delayCount_ = count;
  }
  void SetLoopCount(int value) { loopCount_ = value; }
  // Called after each frame coded: progress(done + frame number + 1, total, context).
  void SetProgress(GIFProgressCallback progress, void* context, int done, int total);

  // Appends the image data of one picture: the minimum code size, the codes in sub-blocks, the
  // terminator. Rows from the top of the picture, columns from the left.
  void CompressImage(CGifOutput& out, const PaletteImage& image);

 private:
  // Of 1, 4 or 8 bits, with pixels, and sides the file holds.
  static bool IsCodable(const PaletteImage* image);
  void PutHeader(CGifOutput& out, const PaletteImage& first);
  void PutLoopBlock(CGifOutput& out);
  // The graphic control block and image descriptor of a frame.
  void PutFrameHead(CGifOutput& out, const PaletteImage& image, int delay);

  int delays_[kMaxFrames];
  int delayCount_ = kDelayCount;
  int loopCount_ = 0;
  GIFProgressCallback progress_ = nullptr;
  void* progressContext_ = nullptr;
  int progressDone_ = 0;
  int progressTotal_ = 0;

  // The tables of the LZW coder, kept here for the length of a write; the coder's bit accumulator,
  // code widths and codes live with the coding of one image (GifWriter.cpp).
  static constexpr int kStagedSubBlocks = 32;
  // Each slot holds a string's key, (pixel << 12) + prefix code, above its code in the low 12 bits:
  // one load finds both. All ones for an empty slot.
  uint32_t hashSlots_[kHashSize];
  // The slots given a string since the table was last emptied, so that emptying it again writes
  // only those (at most one for each code).
  uint16_t usedSlots_[4096];
  int usedCount_ = 0;
  // Coded bytes for whole sub-blocks, cut into sub-blocks as they are handed on; a few bytes spare
  // for the bit packer's 32-bit writes.
  BYTE stage_[254 * kStagedSubBlocks + 8];
};
