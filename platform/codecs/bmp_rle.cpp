// The RLE8 / RLE4 walk ("Bitmap Compression" in the GDI documentation). Rows are counted from the bottom.
// A code pair is either a run (count > 0: count pixels of one index, or for RLE4 of two alternating
// indices) or an escape: 0 end of line, 1 end of bitmap, 2 delta (dx, dy follow), 3..255 an absolute
// run of that many indices padded to a 16-bit boundary.
//
// Pixels that would land right of the picture are dropped (a run never wraps to the next row); a
// delta or end of line that leaves the top row ends the walk. Every code pair consumes at least two
// bytes, so the walk ends with its data. Data that runs out before the end of the bitmap is a
// truncated file.
#include <algorithm>
#include <cstring>

#include "platform/codecs/bmp_format.h"

namespace pv::codecs::bmp {
namespace {

using Colour = std::array<uint8_t, 4>;

class RleCanvas {
 public:
  RleCanvas(const BmpLayout& layout, gdi::Surface* surface)
      : palette_(layout.palette.data()), width_(layout.width), height_(layout.height), surface_(surface) {}

  bool InPicture() const { return y_ < height_; }
  void EndOfLine() { x_ = 0, ++y_; }
  void Move(int dx, int dy) { x_ = std::min<int64_t>(x_ + dx, width_), y_ += dy; }

  // Pixels count from the run's start: 0, 1, 2, ... index(i) is the index of the i-th pixel.
  template <typename IndexOf>
  void Run(int count, IndexOf index) {
    const int visible = int(std::min<int64_t>(count, width_ - x_));
    if (visible > 0 && InPicture()) {
      uint8_t* dst = surface_->Row(int(height_ - 1 - y_)) + size_t(x_) * kPictureBytesPerPixel;
      for (int i = 0; i < visible; ++i, dst += kPictureBytesPerPixel) {
        std::memcpy(dst, palette_[index(i)].data(), kPictureBytesPerPixel);
      }
    }
    x_ = std::min<int64_t>(x_ + count, width_);
  }

 private:
  const Colour* palette_;
  int64_t width_;
  int64_t height_;
  gdi::Surface* surface_;
  int64_t x_ = 0;
  int64_t y_ = 0;
};

constexpr uint8_t kEscEndOfLine = 0;
constexpr uint8_t kEscEndOfBitmap = 1;
constexpr uint8_t kEscDelta = 2;

}  // namespace

BmpStatus DecodeBmpRle(const BmpLayout& layout, ByteReader& in, gdi::Surface* surface) {
  const bool four = layout.encoding == BmpEncoding::kRle4;
  RleCanvas canvas(layout, surface);
  if (!in.Seek(layout.pixelOffset)) return BmpStatus::kTruncatedPixels;
  while (canvas.InPicture()) {
    uint8_t count = 0, value = 0;
    if (!in.ReadU8(&count) || !in.ReadU8(&value)) return BmpStatus::kTruncatedPixels;
    if (count > 0) {
      if (four) {
        canvas.Run(count, [value](int i) { return (i & 1) ? value & 0x0F : value >> 4; });
      } else {
        canvas.Run(count, [value](int) { return value; });
      }
      continue;
    }
    switch (value) {
      case kEscEndOfLine:
        canvas.EndOfLine();
        break;
      case kEscEndOfBitmap:
        return BmpStatus::kOk;
      case kEscDelta: {
        uint8_t dx = 0, dy = 0;
        if (!in.ReadU8(&dx) || !in.ReadU8(&dy)) return BmpStatus::kTruncatedPixels;
        canvas.Move(dx, dy);
        break;
      }
      default: {
        const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
        const uint8_t* src = in.Take(bytes);
        if (src == nullptr) return BmpStatus::kTruncatedPixels;
        if (four) {
          canvas.Run(value, [src](int i) { return (i & 1) ? src[i / 2] & 0x0F : src[i / 2] >> 4; });
        } else {
          canvas.Run(value, [src](int i) { return src[i]; });
        }
        if ((bytes & 1) != 0 && !in.Skip(1)) return BmpStatus::kTruncatedPixels;
        break;
      }
    }
  }
  return BmpStatus::kOk;  // an end of line or delta left the top row: nothing more can be drawn
}

}  // namespace pv::codecs::bmp
