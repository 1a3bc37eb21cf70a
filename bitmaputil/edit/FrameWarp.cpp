// A rectangle of a frame resampled bilinearly into a new frame of any size, optionally shaded: each
// output pixel is darkened or lightened by how much its four source pixels differ, scaled by a wave
// across the source pixel and by noise.
//
// The arithmetic is fixed to the last bit: single-precision steps and positions that run from pixel to
// pixel, weights in whole percent truncated toward zero, and whole-number blends per channel, so that
// the same frame and the same draws of the standard library's generator give the same picture.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "bitmaputil/store/ByteReader.h"
#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/edit/Sections.h"

namespace {

constexpr int kSourceSetCount = 4;
constexpr int kOutputSlotOffset = 4;
constexpr size_t kBytesPerPixel = 3;
// Output rows are made with room for 4 bytes beyond their pixels, which covers a DIB row's padding.
constexpr int64_t kOutputRowSlack = 4;
// Code 21 also tells of a buffer that could not be had.
constexpr int32_t kErrorNoMemory = kErrorNoTable;

// Weights are whole percentages.
constexpr int kPercent = 100;
// The noise: 131072 values r / 128 for r uniform in 0 to 32767 (0 to 255), drawn from the standard
// library's generator, which the module never seeds; RAND_MAX is 32767 on Windows and larger
// elsewhere, hence the remainder.
constexpr size_t kNoiseValues = 131072;
constexpr int kRandomValues = 32768;
constexpr int kNoiseDivisor = 128;
// The wave is computed in double precision, the fraction promoted, so that every platform's sin gives
// the same shaded pixels.
constexpr double kPi = 3.14159;
// scale(): a channel times a factor over 256, or full where the product reaches 65536.
constexpr int64_t kScaleCeiling = 65536;
constexpr int kScaleShift = 8;
constexpr int kFullChannel = 255;

// A colour as the pixel bytes lie in memory: blue in the low byte, then green, then red.
using Colour = uint32_t;

inline int Channel(Colour colour, int c) { return int((colour >> (8 * c)) & 0xFF); }

inline Colour Pixel(const BYTE* bytes) { return Colour(bytes[0]) | Colour(bytes[1]) << 8 | Colour(bytes[2]) << 16; }

// (w a + (100 - w) b) / 100 per channel. A sample less than a pixel left of or above the frame has a
// negative fraction and so a weight above 100: its blend reaches beyond the two pixels, and each
// channel is kept to 0 to 255, so that none runs into its neighbour.
inline Colour Lerp(Colour a, Colour b, int w) {
  Colour out = 0;
  for (int c = 0; c < 3; ++c) {
    int v = (w * Channel(a, c) + (kPercent - w) * Channel(b, c)) / kPercent;
    v = v < 0 ? 0 : v > kFullChannel ? kFullChannel : v;
    out |= Colour(v) << (8 * c);
  }
  return out;
}

// The low 8 bits of (x f) >> 8 per channel, or 255 where x f reaches 65536. A negative factor keeps
// the low 8 bits of the negative quotient; the shift of a negative value rounds toward minus infinity.
inline Colour Scale(Colour a, int factor) {
  Colour out = 0;
  for (int c = 0; c < 3; ++c) {
    const int64_t product = int64_t{Channel(a, c)} * factor;
    const int64_t v = product < kScaleCeiling ? (product >> kScaleShift) & 0xFF : kFullChannel;
    out |= Colour(v) << (8 * c);
  }
  return out;
}

inline int Contrast(Colour a, Colour b) {
  int sum = 0;
  for (int c = 0; c < 3; ++c) sum += std::abs(Channel(a, c) - Channel(b, c));
  return sum / 3;
}

// A value truncated toward zero into an int; values beyond int's range stay at its ends.
template <class Real>
inline int TruncateToInt(Real value) {
  constexpr Real kBeyondMax = Real(2147483648.0);  // 2^31, the first value above INT32_MAX
  if (!(value > -kBeyondMax)) return INT32_MIN;
  if (value >= kBeyondMax) return INT32_MAX;
  return int(value);
}

// The column or row of a tap at `position` (a whole number, already truncated), kept inside the frame.
inline int Tap(float position, int last) {
  if (!(position > 0.0f)) return 0;
  if (position >= float(last)) return last;
  return int(position);
}

// Where one output column (or row) samples the source: its two taps, inside the frame, and the
// fraction and weight of the position between them.
struct Sample {
  int first;   // the tap at the truncated position
  int second;  // the tap one further
  float fraction;
  int weight;  // (1 - fraction) * 100, truncated
};

// `count` samples from `start`, each `step` after the one before, the position carried along in
// single precision.
std::unique_ptr<Sample[]> Samples(int start, float step, int count, int extent) {
  std::unique_ptr<Sample[]> samples(new (std::nothrow) Sample[size_t(count)]);
  if (samples == nullptr) return samples;
  float position = float(start);
  for (int i = 0; i < count; ++i, position += step) {
    const float whole = std::trunc(position);
    Sample& s = samples[size_t(i)];
    s.first = Tap(whole, extent - 1);
    s.second = Tap(whole + 1.0f, extent - 1);
    s.fraction = position - whole;
    s.weight = TruncateToInt((1.0f - s.fraction) * float(kPercent));
  }
  return samples;
}

// The shading factor of one axis: 255 - sin(pi fraction) (level - noise) (contrast / strength) in
// double precision, truncated; the difference is taken exactly before it becomes a double.
inline int ShadeFactor(float fraction, int level, int noise, int contrast, int strength) {
  const double wave = std::sin(kPi * double(fraction));
  return TruncateToInt(double(kFullChannel) - wave * double(int64_t{level} - noise) * double(contrast / strength));
}

// The noise values, taken in turn and again from the first after the last.
class CNoise {
 public:
  [[nodiscard]] bool Fill() {
    values_.reset(new (std::nothrow) uint8_t[kNoiseValues]);
    if (values_ == nullptr) return false;
    for (size_t i = 0; i < kNoiseValues; ++i) values_[i] = uint8_t((std::rand() % kRandomValues) / kNoiseDivisor);
    return true;
  }
  int Next() {
    const int value = values_[next_];
    next_ = next_ + 1 == kNoiseValues ? 0 : next_ + 1;
    return value;
  }

 private:
  std::unique_ptr<uint8_t[]> values_;
  size_t next_ = 0;
};

}  // namespace

int CZBitmapUtil::WarpFrame(int set, int index, int x, int y, int width, int height, int outWidth, int outHeight,
                            int strength, int level) {
  // Everything is refused before a pixel is read.
  if (set < 0 || set >= kSourceSetCount || !IsFrameIndex(index)) {
    lastError = kErrorNoPicture;
    return 0;
  }
  const int outputSlot = set + kOutputSlotOffset;
  if (GetFrameTable(outputSlot) == nullptr) {
    lastError = kErrorNoTable;
    return 0;
  }
  if (GetFrameBitmap(set, index) == nullptr) {
    lastError = kErrorNoPicture;
    return 0;
  }
  if (width <= 0 || outWidth <= 0) {
    lastError = kErrorBadWidth;
    return 0;
  }
  if (height <= 0 || outHeight <= 0) {
    lastError = kErrorBadHeight;
    return 0;
  }
  // The output rows, and the table fields of a frame of the output's size, must fit in 32 bits.
  const int64_t outRowBytes = int64_t{outWidth} * int64_t{kBytesPerPixel} + kOutputRowSlack;
  size_t outBytes = 0;
  if (outRowBytes > INT32_MAX) {
    lastError = kErrorBadWidth;
    return 0;
  }
  if (!CheckedMul(size_t(outRowBytes), size_t(outHeight), &outBytes) || outBytes > size_t(INT32_MAX)) {
    lastError = kErrorBadHeight;
    return 0;
  }

  const std::unique_ptr<BYTE[]> source(GetFramePixelsPadded(set, index));
  if (source == nullptr) return 0;
  // The padded read has checked the header: 24 bits, positive width and height, every row of the
  // width's stride inside the block.
  const BITMAPINFOHEADER& sourceInfo = GetFrameTable(set)->header->bmiHeader;
  const int sourceWidth = sourceInfo.biWidth;
  const int sourceHeight = sourceInfo.biHeight;
  const size_t sourceStride = (size_t(sourceWidth) * kBytesPerPixel + 3) & ~size_t{3};

  // The new frame starts black. A table that keeps a header of another size keeps it (and its other
  // frames); the frame itself has the output's size, and so does everything written below.
  const std::unique_ptr<BYTE[]> output(new (std::nothrow) BYTE[outBytes]());
  if (output == nullptr) {
    lastError = kErrorNoMemory;
    return 0;
  }
  if (SetFrameFromData(outWidth, outHeight, output.get(), outputSlot, index) == 0) return 0;
  HBITMAP frame = GetFrameBitmap(outputSlot, index);

  const bool shaded = strength != 0 && level != 0;
  CNoise noise;
  const std::unique_ptr<Sample[]> columns(Samples(x, float(width) / float(outWidth), outWidth, sourceWidth));
  const std::unique_ptr<Sample[]> rows(Samples(y, float(height) / float(outHeight), outHeight, sourceHeight));
  // The table is filled on every call, shaded or not, so that a warp always takes the same draws from
  // the generator.
  if (columns == nullptr || rows == nullptr || !noise.Fill()) {
    lastError = kErrorNoMemory;
    return 0;
  }

  // Output rows of a DIB's stride, top row first; 3 * width + 4 bytes a row leave room for them.
  const size_t outStride = (size_t(outWidth) * kBytesPerPixel + 3) & ~size_t{3};
  for (int j = 0; j < outHeight; ++j) {
    const Sample& row = rows[size_t(j)];
    const BYTE* top = source.get() + size_t(row.first) * sourceStride;
    const BYTE* bottom = source.get() + size_t(row.second) * sourceStride;
    BYTE* target = output.get() + size_t(j) * outStride;
    for (int k = 0; k < outWidth; ++k) {
      const Sample& column = columns[size_t(k)];
      const size_t left = size_t(column.first) * kBytesPerPixel;
      const size_t right = size_t(column.second) * kBytesPerPixel;
      const Colour p00 = Pixel(top + left);
      const Colour p10 = Pixel(top + right);
      const Colour p01 = Pixel(bottom + left);
      const Colour p11 = Pixel(bottom + right);
      const Colour upper = Lerp(p00, p10, column.weight);
      const Colour lower = Lerp(p01, p11, column.weight);
      Colour pixel = Lerp(upper, lower, row.weight);
      if (shaded) {
        const int across = Contrast(upper, lower);
        pixel = Scale(pixel, ShadeFactor(row.fraction, level, noise.Next(), across, strength));
        const Colour leftColumn = Lerp(p00, p01, row.weight);
        const Colour rightColumn = Lerp(p10, p11, row.weight);
        pixel = Scale(pixel,
                      ShadeFactor(column.fraction, level, noise.Next(), Contrast(leftColumn, rightColumn), strength));
      }
      BYTE* out = target + size_t(k) * kBytesPerPixel;
      out[0] = BYTE(pixel);
      out[1] = BYTE(pixel >> 8);
      out[2] = BYTE(pixel >> 16);
    }
  }

  // Written with a header of the output's own size, rows from the top, whatever the table's says.
  const BITMAPINFO info = Info24(outWidth, -outHeight);
  CMemoryDc dc;
  if (SetDIBits(dc.Get(), frame, 0, UINT(outHeight), output.get(), &info, DIB_RGB_COLORS) != outHeight) {
    lastError = kErrorDrawingFailed;
  }
  return 0;
}
