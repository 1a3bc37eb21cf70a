// Collecting the frames of a GIF file and writing them through the GIF writer.
#include "bitmaputil/export/GifAnimation.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <new>

#include "bitmaputil/export/GifWriter.h"
#include "bitmaputil/export/PaletteImage.h"

namespace {

constexpr int kPalettedBits = 8;
constexpr int kStepsPerFrame = 2;  // reduced, coded

// Closes a file the writer's output went into: true when `written`, every byte reached the file (the
// output's buffer handed on first, where there is one) and the file holds some.
bool CloseWritten(FILE* file, CGifOutput* out, bool written) {
  if (out != nullptr) {
    out->Flush();
    written = written && !out->Failed();
  }
  const long position = std::ftell(file);
  const bool closed = std::fclose(file) == 0;
  return written && closed && position > 0;
}

}  // namespace

// A file begun: the stream, the writer and its output for the length of the file; failed once a
// frame could not be reduced or coded or a write failed, after which nothing more is coded.
struct GifAnimation::Stream {
  FILE* file = nullptr;
  std::unique_ptr<GifWriter> writer;
  std::unique_ptr<CGifOutput> out;
  bool failed = false;
};

GifAnimation::GifAnimation() {
  // Clear deletes whatever the pointers hold, so they must be null before its first call.
  std::fill(std::begin(frames_), std::end(frames_), nullptr);
  Clear();
}

GifAnimation::~GifAnimation() { Clear(); }

void GifAnimation::DropFrames() {
  for (PaletteImage*& frame : frames_) {
    delete frame;
    frame = nullptr;
  }
  count_ = 0;
  width_ = 0;
  height_ = 0;
}

void GifAnimation::Clear() {
  EndStream();
  DropFrames();
  std::fill(std::begin(delays_), std::end(delays_), 0);
  loopCount_ = 0;
  dither_ = 1;
}

bool GifAnimation::AddFrame(HBITMAP bitmap, bool reset) {
  if (reset) Clear();
  if (count_ < 0 || count_ >= frameLimit_) return false;
  // A side the file cannot hold fails before any pixel is read.
  BITMAP description{};
  if (!DescribeFrame(bitmap, description)) return false;
  std::unique_ptr<PaletteImage> image(new (std::nothrow) PaletteImage);
  if (image == nullptr || !image->CreateFromBitmap(bitmap)) return false;
  if (count_ > 0 && (image->GetWidth() != width_ || image->GetHeight() != height_)) return false;
  width_ = image->GetWidth();
  height_ = image->GetHeight();
  const int number = count_++;
  // Once a begun file has failed, a frame is still read and checked, so that a frame that cannot be
  // added is told as such, but it is neither reduced nor coded.
  if (stream_ != nullptr && stream_->failed) return true;
  // The reduction of a frame depends on that frame alone: done now, the 24-bit copy goes at once, and
  // a long animation never holds more than one of them.
  if (image->GetBpp() > kPalettedBits) (void)image->DecreaseBpp(kPalettedBits, dither_ != 0);
  Tell(stream_ != nullptr ? kStepsPerFrame * number + 1 : count_, std::max(progressFrames_, count_));
  if (stream_ != nullptr) {
    WriteAdded(image.get());
  } else {
    frames_[number] = image.release();
  }
  return true;
}

bool GifAnimation::DescribeFrame(HBITMAP bitmap, BITMAP& description) {
  return bitmap != nullptr && GetObjectA(bitmap, sizeof description, &description) != 0 &&
         description.bmWidth <= kMaxGifSide && description.bmHeight <= kMaxGifSide;
}

bool GifAnimation::CanAdd(const HBITMAP* bitmaps, int count) const {
  if (count < 0 || count_ < 0 || count > frameLimit_ - count_) return false;
  int width = width_;
  int height = height_;
  for (int i = 0; i < count; ++i) {
    BITMAP description{};
    if (!DescribeFrame(bitmaps[i], description)) return false;
    if (count_ + i > 0 && (description.bmWidth != width || description.bmHeight != height)) return false;
    width = description.bmWidth;
    height = description.bmHeight;
  }
  return true;
}

void GifAnimation::WriteAdded(PaletteImage* image) {
  Stream& stream = *stream_;
  // Frame 0's palette is the colour table of every frame; the first frame opens the file with it.
  stream.failed = (count_ == 1 && !stream.writer->BeginAnimation(*stream.out, *image)) ||
                  !stream.writer->PutAnimationFrame(*stream.out, *image, count_ - 1) || stream.out->Failed();
  if (!stream.failed) Tell(kStepsPerFrame * count_, std::max(progressFrames_, count_));
}

void GifAnimation::SetDelay(int value, int index) {
  if (index == -1) {
    std::fill(std::begin(delays_), std::end(delays_), value);
  } else if (index >= 0 && index < frameLimit_) {
    delays_[index] = value;
  }
}

bool GifAnimation::SetFrameLimit(int limit) {
  if (limit < 1 || limit > kMaxFrames) return false;
  frameLimit_ = limit;
  return true;
}

int GifAnimation::GetWidth() const { return width_; }
int GifAnimation::GetHeight() const { return height_; }

void GifAnimation::Tell(int done, int frames) const {
  if (progress_ != nullptr) progress_(done, kStepsPerFrame * frames, progressContext_);
}

bool GifAnimation::ReduceFrames() {
  for (int i = 0; i < count_; ++i) {
    PaletteImage& frame = *frames_[i];
    if (frame.GetBpp() > kPalettedBits && !frame.DecreaseBpp(kPalettedBits, dither_ != 0)) return false;
  }
  return true;
}

void GifAnimation::SetWriterDelays(GifWriter& writer, int frames) const {
  writer.SetDelayCount(std::max(frameLimit_, frames));
  for (int i = 0; i < frames; ++i) writer.SetDelay(delays_[i], i);
  writer.SetLoopCount(loopCount_);
}

bool GifAnimation::Write(const char* path) {
  if (path == nullptr || stream_ != nullptr) return false;
  if (IsAnimation() && !IsGifLoopCount(loopCount_)) return false;
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;

  bool written = false;
  std::unique_ptr<GifWriter> writer(new (std::nothrow) GifWriter);
  std::unique_ptr<CGifOutput> out(new (std::nothrow) CGifOutput(file));
  if (writer != nullptr && out != nullptr && count_ > 0 && ReduceFrames()) {
    if (IsAnimation()) {
      SetWriterDelays(*writer, count_);
      writer->SetProgress(progress_, progressContext_, count_, kStepsPerFrame * count_);
      written = writer->EncodeAnimated(*out, frames_, count_);
    } else {
      // The writer's own delay for a still picture: one second.
      written = writer->EncodeSingle(*out, *frames_[0]);
      if (written) Tell(kStepsPerFrame, count_);
    }
  }
  return CloseWritten(file, out.get(), written);
}

bool GifAnimation::BeginWrite(const char* path) {
  if (path == nullptr || !IsGifLoopCount(loopCount_)) return false;
  EndStream();
  std::unique_ptr<Stream> stream(new (std::nothrow) Stream);
  if (stream == nullptr) return false;
  stream->writer.reset(new (std::nothrow) GifWriter);
  if (stream->writer == nullptr) return false;
  stream->file = std::fopen(path, "wb");
  if (stream->file == nullptr) return false;
  stream->out.reset(new (std::nothrow) CGifOutput(stream->file));
  if (stream->out == nullptr) {
    std::fclose(stream->file);
    return false;
  }
  DropFrames();
  SetWriterDelays(*stream->writer, frameLimit_);
  stream_ = stream.release();
  return true;
}

bool GifAnimation::EndWrite() {
  if (stream_ == nullptr) return false;
  Stream& stream = *stream_;
  bool written = count_ > 0 && !stream.failed;
  if (written) stream.writer->EndAnimation(*stream.out);
  written = CloseWritten(stream.file, stream.out.get(), written);
  stream.file = nullptr;
  EndStream();
  return written;
}

void GifAnimation::EndStream() {
  if (stream_ == nullptr) return;
  if (stream_->file != nullptr) {
    stream_->out->Flush();
    std::fclose(stream_->file);
  }
  delete stream_;
  stream_ = nullptr;
}
