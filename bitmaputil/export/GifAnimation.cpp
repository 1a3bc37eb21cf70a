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

}  // namespace

GifAnimation::GifAnimation() {
  std::fill(std::begin(frames_), std::end(frames_), nullptr);
  Clear();
}

GifAnimation::~GifAnimation() { Clear(); }

void GifAnimation::Clear() {
  for (PaletteImage*& frame : frames_) {
    delete frame;
    frame = nullptr;
  }
  count_ = 0;
  std::fill(std::begin(delays_), std::end(delays_), 0);
  loopCount_ = 0;
  dither_ = 1;
}

bool GifAnimation::AddFrame(HBITMAP bitmap, bool reset) {
  if (reset) Clear();
  if (count_ < 0 || count_ >= frameLimit_) return false;
  // A side the file cannot hold fails before any pixel is read.
  BITMAP description{};
  if (bitmap == nullptr || GetObjectA(bitmap, sizeof description, &description) == 0) return false;
  if (description.bmWidth > kMaxGifSide || description.bmHeight > kMaxGifSide) return false;
  std::unique_ptr<PaletteImage> image(new (std::nothrow) PaletteImage);
  if (image == nullptr || !image->CreateFromBitmap(bitmap)) return false;
  if (count_ > 0) {
    const PaletteImage& last = *frames_[count_ - 1];
    if (image->GetWidth() != last.GetWidth() || image->GetHeight() != last.GetHeight()) return false;
  }
  // The reduction of a frame depends on that frame alone: done now, the 24-bit copy goes at once, and
  // a long animation never holds more than one of them.
  if (image->GetBpp() > kPalettedBits) (void)image->DecreaseBpp(kPalettedBits, dither_ != 0);
  frames_[count_++] = image.release();
  Tell(count_, std::max(progressFrames_, count_));
  return true;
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

int GifAnimation::GetWidth() const { return count_ > 0 ? frames_[0]->GetWidth() : 0; }
int GifAnimation::GetHeight() const { return count_ > 0 ? frames_[0]->GetHeight() : 0; }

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

bool GifAnimation::Write(const char* path) {
  if (path == nullptr) return false;
  if (IsAnimation() && !IsGifLoopCount(loopCount_)) return false;
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;

  bool written = false;
  {
    std::unique_ptr<GifWriter> writer(new (std::nothrow) GifWriter);
    std::unique_ptr<CGifOutput> out(new (std::nothrow) CGifOutput(file));
    if (writer != nullptr && out != nullptr && count_ > 0 && ReduceFrames()) {
      if (IsAnimation()) {
        writer->SetDelayCount(std::max(frameLimit_, count_));
        for (int i = 0; i < count_; ++i) writer->SetDelay(delays_[i], i);
        writer->SetLoopCount(loopCount_);
        writer->SetProgress(progress_, progressContext_, count_, kStepsPerFrame * count_);
        written = writer->EncodeAnimated(*out, frames_, count_);
      } else {
        // The writer's own delay for a still picture: one second.
        written = writer->EncodeSingle(*out, *frames_[0]);
        if (written) Tell(kStepsPerFrame, count_);
      }
      out->Flush();
      written = written && !out->Failed();
    }
  }
  const long position = std::ftell(file);
  const bool closed = std::fclose(file) == 0;
  return written && closed && position > 0;
}
