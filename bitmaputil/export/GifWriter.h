// The blocks of a GIF89a file and the LZW coding of its images (GIF89a, 20. to 23. and Appendix F).
// Every byte of the file follows from the frames and the settings: the same frames give the same
// file everywhere.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "platform/win32.h"

class PaletteImage;

// Bytes, two-byte little-endian values and blocks into an open file stream, or onto the end of a
// block of memory, gathered in a buffer of its own, which the owner hands on with Flush before it
// closes the stream. A write that fails (or memory that runs out) makes the output failed for good;
// nothing after it is written.
class CGifOutput {
 public:
  explicit CGifOutput(FILE* file) : file_(file) {}
  explicit CGifOutput(std::vector<BYTE>* memory) : memory_(memory) {}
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
  std::vector<BYTE>* memory_ = nullptr;
  size_t fill_ = 0;
  bool failed_ = false;
  BYTE buffer_[kBufferBytes];
};

// The loop block's repeat value is two bytes: a loop count of 0 (for ever) or 1 to 65536.
constexpr int32_t kMaxGifLoopCount = 65536;
inline bool IsGifLoopCount(int32_t loopCount) { return loopCount >= 0 && loopCount <= kMaxGifLoopCount; }
// The logical screen and image descriptor hold sizes of two bytes.
constexpr int kMaxGifSide = 65535;

// Work on the frames of a file, one task a frame, spread over worker threads: work(i) for every frame
// i on some thread (frames in any order, each once), and after it, on the calling thread and in frame
// order, done(i, ok) with what work(i) gave. A single frame, or a machine of one processor, is worked
// on by the caller alone, as are all frames when no thread can be started. Neither function may
// throw; they touch nothing that the other frames' tasks touch, so the result is the same however
// the tasks fall.
constexpr int kMaxGifWorkers = 8;

template <class Work, class Done>
void ForEachGifFrame(int count, Work&& work, Done&& done) {
  if (count <= 0) return;
  const int processors = int(std::thread::hardware_concurrency());
  const int wanted = count == 1 || processors <= 1 ? 0 : std::min({count, processors, kMaxGifWorkers});
  // 0: not yet worked on, 1: worked on, 2: failed.
  std::unique_ptr<std::atomic<int>[]> state(wanted > 0 ? new (std::nothrow) std::atomic<int>[size_t(count)] : nullptr);
  if (state == nullptr) {
    for (int i = 0; i < count; ++i) done(i, work(i));
    return;
  }
  for (int i = 0; i < count; ++i) state[i].store(0);
  std::atomic<int> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  auto run = [&]() {
    for (;;) {
      const int i = next.fetch_add(1);
      if (i >= count) return;
      const bool ok = work(i);
      {
        std::lock_guard<std::mutex> lock(mutex);
        state[i].store(ok ? 1 : 2);
      }
      finished.notify_all();
    }
  };
  std::thread workers[kMaxGifWorkers];
  int started = 0;
  for (; started < wanted; ++started) {
    try {
      workers[started] = std::thread(run);
    } catch (...) {
      break;
    }
  }
  if (started == 0) run();
  for (int i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return state[i].load() != 0; });
    }
    done(i, state[i].load() == 1);
  }
  for (int k = 0; k < started; ++k) workers[k].join();
}

class GifWriter {
 public:
  static constexpr int kDelayCount = 100;
  static constexpr int kDefaultDelay = 100;  // hundredths of a second
  static constexpr int kHashSize = 5003;     // a prime a little above 4096 codes / 0.8

  GifWriter();
  virtual ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // A still picture: writes nothing (false) unless the image has 8 bits a pixel; the graphic control
  // block carries delay 0 of the writer.
  bool EncodeSingle(CGifOutput& out, const PaletteImage& image);
  // An animation with frame 0's palette as the colour table of every frame, the loop block unless the
  // loop count is 1, and delay i for frame i (0 beyond the 100 delays). Writes nothing (false) when a
  // frame is missing, not of 1, 4 or 8 bits, or too wide or high for the file, or when the loop count
  // does not fit the loop block. The frames are coded on worker threads, each by a coder of its own
  // into memory, and written in order, so the bytes are those of coding one frame after the other.
  bool EncodeAnimated(CGifOutput& out, PaletteImage* const* images, int count);
  // Index -1 sets every delay; another index outside 0 to 99 is ignored.
  void SetDelay(int value, int index);
  void SetLoopCount(int value) { loopCount_ = value; }
  // Called after each frame coded: progress(done + frame number + 1, total, context).
  void SetProgress(GIFProgressCallback progress, void* context, int done, int total);

  // Appends the image data of one picture: the minimum code size, the codes in sub-blocks, the
  // terminator. Rows from the top of the picture, columns from the left.
  void CompressImage(CGifOutput& out, const PaletteImage& image);

 private:
  void PutHeader(CGifOutput& out, const PaletteImage& first);
  void PutLoopBlock(CGifOutput& out);
  // The graphic control block and image descriptor of a frame.
  void PutFrameHead(CGifOutput& out, const PaletteImage& image, int delay);

  int delays_[kDelayCount];
  int loopCount_ = 0;
  GIFProgressCallback progress_ = nullptr;
  void* progressContext_ = nullptr;
  int progressDone_ = 0;
  int progressTotal_ = 0;

  // The tables of the LZW coder, kept here for the length of a write; the coder's bit accumulator,
  // code widths and codes live with the coding of one image (GifWriter.cpp).
  int32_t hashKeys_[kHashSize];   // (pixel << 12) + prefix code; -1 for an empty slot
  uint16_t hashCodes_[kHashSize];  // the code of the string in the slot
  BYTE block_[256];                // the sub-block being filled
};
