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

// The LZW coder of one image, over the writer's hash table and staging buffer. Strings are found by
// hashing (pixel, prefix code): key (pixel << 12) + prefix, its slot the key's Fibonacci hash; a slot
// held by another key sends the search on to the next slot, wrapping, until the key or an empty slot
// turns up. The table has eight slots a code, so a search seldom goes past its first, and emptying it
// writes back only the slots that were given a string. Which code a string gets, and so every byte
// coded, does not depend on where the table keeps it. Codes go out least significant bit first; the
// width grows by one bit once the next free code passes the largest code of the width, and stays at
// 12 bits until a clear code.
class CLzwCoder {
 public:
  CLzwCoder(CGifOutput& out, int minimumCodeSize, uint32_t* hashSlots, uint16_t* usedSlots, int& usedCount,
            BYTE* stage, size_t stageBytes)
      : out_(out),
        slots_(hashSlots),
        used_(usedSlots),
        usedCount_(usedCount),
        stage_(stage),
        stageBytes_(stageBytes),
        initialWidth_(minimumCodeSize + 1),
        width_(initialWidth_),
        largest_((1 << initialWidth_) - 1),
        clearCode_(1 << minimumCodeSize),
        endCode_(clearCode_ + 1),
        next_(clearCode_ + 2) {
    ClearHash();
    Put(clearCode_);
  }

  // Codes the next `count` pixels of the picture. The state is held in locals for the length of
  // the run: the coded bytes go through a byte pointer, which the compiler must otherwise assume
  // may change any field.
  void Feed(const BYTE* pixels, size_t count) {
    size_t i = 0;
    if (prefix_ < 0) {
      if (count == 0) return;
      prefix_ = pixels[i++];
    }
    uint32_t* const slots = slots_;
    uint32_t prefix = uint32_t(prefix_);
    int next = next_;
    Packer packer = packer_;
    int width = width_;
    int largest = largest_;
    for (; i < count; ++i) {
      const uint32_t pixel = pixels[i];
      const uint32_t key = (pixel << kMaxCodeWidth) + prefix;
      uint32_t slot = (key * kHashMultiplier) >> kHashShift;
      uint32_t held = slots[slot];
      // The empty slot's key bits equal the key of pixel 255 after code 4095, which is looked up
      // but never stored (the table is full by then): a match must not be an empty slot.
      if ((held >> kMaxCodeWidth) == key && held != kEmptySlot) {
        prefix = held & kCodeMask;
        continue;
      }
      if (held != kEmptySlot) {
        do {
          slot = (slot + 1) & kSlotMask;
          held = slots[slot];
        } while (held != kEmptySlot && (held >> kMaxCodeWidth) != key);
        if (held != kEmptySlot) {
          prefix = held & kCodeMask;
          continue;
        }
      }
      PutCode(packer, prefix, width);
      prefix = pixel;
      if (next < kCodeLimit) {
        if (next > largest) Widen(width, largest);
        slots[slot] = (key << kMaxCodeWidth) | uint32_t(next++);
        used_[usedCount_++] = uint16_t(slot);
      } else {
        // The table is full: start again from the single pixels.
        ClearHash();
        next = clearCode_ + 2;
        PutCode(packer, uint32_t(clearCode_), width);
        width = initialWidth_;
        largest = (1 << width) - 1;
      }
    }
    prefix_ = int(prefix);
    next_ = next;
    packer_ = packer;
    width_ = width;
    largest_ = largest;
  }

  // The last string, the end code, the last partial bytes and sub-block, and the terminator.
  void Finish() {
    if (prefix_ >= 0) Put(prefix_);
    Put(endCode_);
    for (; packer_.bits > 0; packer_.bits -= 8) {
      stage_[packer_.fill++] = BYTE(packer_.accumulator);
      packer_.accumulator >>= 8;
    }
    PutSubBlocks(packer_.fill);
    if (packer_.fill > 0) PutSubBlock(stage_, packer_.fill);
    out_.PutByte(kBlockTerminator);
  }

 private:
  static constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
  static constexpr uint32_t kCodeMask = kCodeLimit - 1;
  // Fibonacci hashing of the 20-bit key into the table's 2^15 slots, then the next slot on.
  static constexpr uint32_t kHashMultiplier = 2654435761u;
  static constexpr int kHashShift = 32 - 15;
  static constexpr uint32_t kSlotMask = (1u << 15) - 1;
  static_assert(GifWriter::kHashSize == 1 << 15, "the hash takes the table's size as a power of two");

  // The bits not yet written (fewer than 32) and the bytes staged.
  struct Packer {
    uint64_t accumulator = 0;
    int bits = 0;
    size_t fill = 0;
  };

  void ClearHash() {
    for (int i = 0; i < usedCount_; ++i) slots_[used_[i]] = kEmptySlot;
    usedCount_ = 0;
  }

  // After a code: one bit more once the next free code passes the largest code of the width; at 12
  // bits no code lies beyond the largest and the width holds until the table is cleared.
  void Widen(int& width, int& largest) const {
    ++width;
    largest = width == kMaxCodeWidth ? kCodeLimit : (1 << width) - 1;
  }

  void PutCode(Packer& packer, uint32_t code, int width) {
    packer.accumulator |= uint64_t(code) << packer.bits;
    packer.bits += width;
    if (packer.bits >= 32) {
      BYTE* to = stage_ + packer.fill;
      to[0] = BYTE(packer.accumulator);
      to[1] = BYTE(packer.accumulator >> 8);
      to[2] = BYTE(packer.accumulator >> 16);
      to[3] = BYTE(packer.accumulator >> 24);
      packer.accumulator >>= 32;
      packer.bits -= 32;
      packer.fill += 4;
      if (packer.fill >= stageBytes_) PutSubBlocks(packer.fill);
    }
  }

  // A code outside Feed, with the width rule after it.
  void Put(int code) {
    PutCode(packer_, uint32_t(code), width_);
    if (next_ > largest_) Widen(width_, largest_);
  }

  // Hands on every whole sub-block staged and keeps the rest at the front.
  void PutSubBlocks(size_t& fill) {
    size_t done = 0;
    for (; fill - done >= size_t(kSubBlockBytes); done += kSubBlockBytes) PutSubBlock(stage_ + done, kSubBlockBytes);
    std::memmove(stage_, stage_ + done, fill - done);
    fill -= done;
  }

  void PutSubBlock(const BYTE* bytes, size_t count) {
    out_.PutByte(BYTE(count));
    out_.PutBlock(bytes, count);
  }

  CGifOutput& out_;
  uint32_t* slots_;
  uint16_t* used_;
  int& usedCount_;
  BYTE* stage_;
  const size_t stageBytes_;
  const int initialWidth_;
  int width_;
  int largest_;
  const int clearCode_;
  const int endCode_;
  int next_;
  int prefix_ = -1;  // none before the first pixel
  Packer packer_;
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
  std::fill(std::begin(hashSlots_), std::end(hashSlots_), 0xFFFFFFFFu);
}

GifWriter::~GifWriter() = default;

void GifWriter::SetDelay(int value, int index) {
  if (index == -1) {
    std::fill(std::begin(delays_), std::end(delays_), value);
  } else if (index >= 0 && index < delayCount_) {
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
  CLzwCoder coder(out, minimumCodeSize, hashSlots_, usedSlots_, usedCount_, stage_,
                  size_t(kSubBlockBytes) * kStagedSubBlocks);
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

bool GifWriter::IsCodable(const PaletteImage* image) {
  return image != nullptr && image->HasPixels() && IsCodedDepth(image->GetBpp()) && FitsGifSides(*image);
}

bool GifWriter::BeginAnimation(CGifOutput& out, const PaletteImage& first) {
  if (!IsGifLoopCount(loopCount_) || !IsCodable(&first)) return false;
  PutHeader(out, first);
  if (loopCount_ != 1) PutLoopBlock(out);
  return true;
}

bool GifWriter::PutAnimationFrame(CGifOutput& out, const PaletteImage& image, int number) {
  if (!IsCodable(&image)) return false;
  PutFrameHead(out, image, number >= 0 && number < delayCount_ ? delays_[number] : 0);
  CompressImage(out, image);
  return true;
}

void GifWriter::EndAnimation(CGifOutput& out) { out.PutByte(kTrailer); }

bool GifWriter::EncodeAnimated(CGifOutput& out, PaletteImage* const* images, int count) {
  if (images == nullptr || count <= 0 || !IsGifLoopCount(loopCount_)) return false;
  for (int i = 0; i < count; ++i) {
    if (!IsCodable(images[i])) return false;
  }
  if (!BeginAnimation(out, *images[0])) return false;
  for (int i = 0; i < count; ++i) {
    (void)PutAnimationFrame(out, *images[i], i);
    if (progress_ != nullptr) progress_(progressDone_ + i + 1, progressTotal_, progressContext_);
  }
  EndAnimation(out);
  return true;
}
