// The GIF89a writer: signature, logical screen, global colour table, loop block, graphic control
// blocks, image descriptors, LZW image data and trailer.
#include "bitmaputil/export/GifWriter.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "bitmaputil/export/PaletteImage.h"

namespace {

constexpr BYTE kSignature[] = {'G', 'I', 'F', '8', '9', 'a'};
constexpr BYTE kExtensionIntroducer = 0x21;
constexpr BYTE kApplicationLabel = 0xFF;
constexpr BYTE kGraphicControlLabel = 0xF9;
constexpr BYTE kImageSeparator = 0x2C;
constexpr BYTE kTrailer = 0x3B;
constexpr BYTE kBlockTerminator = 0x00;
constexpr BYTE kLoopApplication[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
constexpr BYTE kLoopSubBlockId = 0x01;
constexpr BYTE kGlobalTablePresent = 0x80;

constexpr int kMaxCodeWidth = 12;
constexpr int kCodeLimit = 1 << kMaxCodeWidth;  // codes 0 to 4095
// Sub-blocks are cut at 254 bytes, not the 255 the format allows, as the writer always has.
constexpr int kSubBlockBytes = 254;
// The least minimum code size of the format: 1-bit pictures are coded as 2-bit ones.
constexpr int kLeastMinimumCodeSize = 2;
// Pixels of 1- and 4-bit rows are unpacked to one byte each this many at a time.
constexpr int kUnpackChunk = 1024;

bool IsCodedDepth(int bits) { return bits == 1 || bits == 4 || bits == 8; }

bool FitsGifSides(const PaletteImage& image) {
  return image.GetWidth() <= kMaxGifSide && image.GetHeight() <= kMaxGifSide;
}

// The LZW coder of one image, over the writer's hash table and block buffer. Strings are found by
// hashing (pixel, prefix code): slot (pixel << 4) XOR prefix, key (pixel << 12) + prefix; a slot held
// by another key sends the search down by 5003 - slot (1 from slot 0), wrapping, until the key or an
// empty slot turns up. Codes go out least significant bit first; the width grows by one bit once the
// next free code passes the largest code of the width, and stays at 12 bits until a clear code.
class CLzwCoder {
 public:
  CLzwCoder(CGifOutput& out, int minimumCodeSize, int32_t* hashKeys, uint16_t* hashCodes, BYTE* block)
      : out_(out),
        hashKeys_(hashKeys),
        hashCodes_(hashCodes),
        block_(block),
        initialWidth_(minimumCodeSize + 1),
        width_(initialWidth_),
        largest_((1 << initialWidth_) - 1),
        clearCode_(1 << minimumCodeSize),
        endCode_(clearCode_ + 1),
        next_(clearCode_ + 2) {
    ClearHash();
    Put(clearCode_);
  }

  // Codes the next `count` pixels of the picture.
  void Feed(const BYTE* pixels, size_t count) {
    size_t i = 0;
    if (prefix_ < 0 && count > 0) prefix_ = pixels[i++];
    int prefix = prefix_;
    int32_t* const keys = hashKeys_;
    uint16_t* const codes = hashCodes_;
    for (; i < count; ++i) {
      const int pixel = pixels[i];
      const int32_t key = (int32_t(pixel) << kMaxCodeWidth) + prefix;
      int slot = (pixel << 4) ^ prefix;
      if (keys[slot] == key) {
        prefix = codes[slot];
        continue;
      }
      if (keys[slot] >= 0) {
        const int step = slot == 0 ? 1 : GifWriter::kHashSize - slot;
        bool found = false;
        do {
          slot -= step;
          if (slot < 0) slot += GifWriter::kHashSize;
          if (keys[slot] == key) {
            found = true;
            break;
          }
        } while (keys[slot] >= 0);
        if (found) {
          prefix = codes[slot];
          continue;
        }
      }
      Put(prefix);
      prefix = pixel;
      if (next_ < kCodeLimit) {
        codes[slot] = uint16_t(next_++);
        keys[slot] = key;
      } else {
        // The table is full: start again from the single pixels.
        ClearHash();
        next_ = clearCode_ + 2;
        clearPending_ = true;
        Put(clearCode_);
      }
    }
    prefix_ = prefix;
  }

  // The last string, the end code, the last partial byte and sub-block, and the terminator.
  void Finish() {
    if (prefix_ >= 0) Put(prefix_);
    Put(endCode_);
    if (bits_ > 0) PutBlockByte(BYTE(accumulator_));
    if (fill_ > 0) PutSubBlock();
    out_.PutByte(kBlockTerminator);
  }

 private:
  void ClearHash() { std::fill(hashKeys_, hashKeys_ + GifWriter::kHashSize, -1); }

  void Put(int code) {
    accumulator_ |= uint32_t(code) << bits_;
    bits_ += width_;
    while (bits_ >= 8) {
      PutBlockByte(BYTE(accumulator_));
      accumulator_ >>= 8;
      bits_ -= 8;
    }
    if (clearPending_) {
      width_ = initialWidth_;
      largest_ = (1 << width_) - 1;
      clearPending_ = false;
    } else if (next_ > largest_) {
      ++width_;
      // At 12 bits no code lies beyond the largest: the width holds until the table is cleared.
      largest_ = width_ == kMaxCodeWidth ? kCodeLimit : (1 << width_) - 1;
    }
  }

  void PutBlockByte(BYTE value) {
    block_[fill_++] = value;
    if (fill_ == kSubBlockBytes) PutSubBlock();
  }

  void PutSubBlock() {
    out_.PutByte(BYTE(fill_));
    out_.PutBlock(block_, size_t(fill_));
    fill_ = 0;
  }

  CGifOutput& out_;
  int32_t* hashKeys_;
  uint16_t* hashCodes_;
  BYTE* block_;
  const int initialWidth_;
  int width_;
  int largest_;
  const int clearCode_;
  const int endCode_;
  int next_;
  bool clearPending_ = false;
  int prefix_ = -1;  // none before the first pixel
  uint32_t accumulator_ = 0;
  int bits_ = 0;
  int fill_ = 0;
};

}  // namespace

void CGifOutput::PutBlock(const BYTE* bytes, size_t count) {
  while (count > 0) {
    if (fill_ == kBufferBytes) Flush();
    const size_t n = std::min(count, kBufferBytes - fill_);
    std::memcpy(buffer_ + fill_, bytes, n);
    fill_ += n;
    bytes += n;
    count -= n;
  }
}

void CGifOutput::Flush() {
  if (fill_ > 0 && !failed_ && std::fwrite(buffer_, 1, fill_, file_) != fill_) failed_ = true;
  fill_ = 0;
}

GifWriter::GifWriter() {
  std::fill(std::begin(delays_), std::end(delays_), kDefaultDelay);
  std::fill(std::begin(hashKeys_), std::end(hashKeys_), -1);
  std::fill(std::begin(hashCodes_), std::end(hashCodes_), uint16_t(0));
}

GifWriter::~GifWriter() = default;

void GifWriter::SetDelay(int value, int index) {
  if (index == -1) {
    std::fill(std::begin(delays_), std::end(delays_), value);
  } else if (index >= 0 && index < kDelayCount) {
    delays_[index] = value;
  }
}

void GifWriter::SetProgress(GIFProgressCallback progress, void* context, int done, int total) {
  progress_ = progress;
  progressContext_ = context;
  progressDone_ = done;
  progressTotal_ = total;
}

void GifWriter::PutHeader(CGifOutput& out, const PaletteImage& first) {
  const int bits = first.GetBpp();
  out.PutBlock(kSignature, sizeof kSignature);
  out.PutWord(unsigned(first.GetWidth()));
  out.PutWord(unsigned(first.GetHeight()));
  // Colour resolution and table size both from the depth: 0xE7 for 8 bits.
  out.PutByte(BYTE(((bits * 32 - 32) | kGlobalTablePresent | (bits - 1)) & 0xFF));
  out.PutByte(0);  // background colour index
  out.PutByte(0);  // no pixel aspect ratio
  const RGBQUAD* palette = first.GetPalette();
  for (int i = 0; i < first.GetPaletteSize(); ++i) {
    out.PutByte(palette[i].rgbRed);
    out.PutByte(palette[i].rgbGreen);
    out.PutByte(palette[i].rgbBlue);
  }
}

void GifWriter::PutLoopBlock(CGifOutput& out) {
  // A loop count n above 1 plays n times: the first showing and n - 1 repeats; 0 repeats for ever.
  const int repeat = loopCount_ > 1 ? loopCount_ - 1 : loopCount_;
  out.PutByte(kExtensionIntroducer);
  out.PutByte(kApplicationLabel);
  out.PutByte(sizeof kLoopApplication);
  out.PutBlock(kLoopApplication, sizeof kLoopApplication);
  out.PutByte(3);  // sub-block length
  out.PutByte(kLoopSubBlockId);
  out.PutWord(unsigned(repeat));
  out.PutByte(kBlockTerminator);
}

void GifWriter::PutFrameHead(CGifOutput& out, const PaletteImage& image, int delay) {
  out.PutByte(kExtensionIntroducer);
  out.PutByte(kGraphicControlLabel);
  out.PutByte(4);  // block size
  out.PutByte(0);  // no disposal method, no transparency
  out.PutWord(unsigned(delay) & 0xFFFF);
  out.PutByte(0);  // transparent colour index
  out.PutByte(kBlockTerminator);

  out.PutByte(kImageSeparator);
  out.PutWord(0);  // left
  out.PutWord(0);  // top
  out.PutWord(unsigned(image.GetWidth()));
  out.PutWord(unsigned(image.GetHeight()));
  out.PutByte(0);  // no local colour table, not interlaced
}

void GifWriter::CompressImage(CGifOutput& out, const PaletteImage& image) {
  const int bits = image.GetBpp();
  const int minimumCodeSize = std::max(bits, kLeastMinimumCodeSize);
  out.PutByte(BYTE(minimumCodeSize));
  CLzwCoder coder(out, minimumCodeSize, hashKeys_, hashCodes_, block_);
  const int width = image.GetWidth();
  BYTE unpacked[kUnpackChunk];
  for (int y = image.GetHeight() - 1; y >= 0; --y) {
    const BYTE* row = image.GetRow(y);
    if (bits == 8) {
      coder.Feed(row, size_t(width));
      continue;
    }
    for (int x = 0; x < width; x += kUnpackChunk) {
      const int n = std::min(kUnpackChunk, width - x);
      for (int i = 0; i < n; ++i) {
        const int column = x + i;
        unpacked[i] = bits == 4 ? BYTE((row[column / 2] >> (column % 2 == 0 ? 4 : 0)) & 0x0F)
                                : BYTE((row[column / 8] >> (7 - column % 8)) & 1);
      }
      coder.Feed(unpacked, size_t(n));
    }
  }
  coder.Finish();
}

bool GifWriter::EncodeSingle(CGifOutput& out, const PaletteImage& image) {
  if (image.GetBpp() != 8 || !image.HasPixels() || !FitsGifSides(image)) return false;
  PutHeader(out, image);
  PutFrameHead(out, image, delays_[0]);
  CompressImage(out, image);
  out.PutByte(kTrailer);
  return true;
}

bool GifWriter::EncodeAnimated(CGifOutput& out, PaletteImage* const* images, int count) {
  if (images == nullptr || count <= 0 || !IsGifLoopCount(loopCount_)) return false;
  for (int i = 0; i < count; ++i) {
    const PaletteImage* image = images[i];
    if (image == nullptr || !image->HasPixels() || !IsCodedDepth(image->GetBpp()) || !FitsGifSides(*image)) {
      return false;
    }
  }
  PutHeader(out, *images[0]);
  if (loopCount_ != 1) PutLoopBlock(out);
  for (int i = 0; i < count; ++i) {
    PutFrameHead(out, *images[i], i < kDelayCount ? delays_[i] : 0);
    CompressImage(out, *images[i]);
    if (progress_ != nullptr) progress_(progressDone_ + i + 1, progressTotal_, progressContext_);
  }
  out.PutByte(kTrailer);
  return true;
}
