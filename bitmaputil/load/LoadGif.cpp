// The animated GIF loader: a GIF file of two or more images becomes one full picture a frame.
//
// The module decodes no LZW data itself. The walk indexes the file's images; then every frame gets a
// small one-image GIF stream of its own (the bytes before the first image, with that frame's Graphic
// Control Extension patched in, the frame's own bytes and a trailer), which the system picture decoder
// turns into a picture. The picture is drawn into the frame's rectangle over a copy of the previous
// frame, after the background is restored where the previous frame's disposal method asks for it, and
// the finished canvas is stored whole, so that playback composes nothing.
//
// Block layout: GIF89a, 18. Logical Screen Descriptor, 19. Global Color Table, 20. Image Descriptor,
// 23. Graphic Control Extension, 26. Application Extension; the loop block is the NETSCAPE2.0 one.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "bitmaputil/load/GifSource.h"
#include "bitmaputil/store/ByteReader.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

// Logical Screen Descriptor, right after the six bytes of signature and version.
constexpr size_t kScreenWidthAt = 6;  // then the height, 16 bits each
constexpr size_t kScreenPackedAt = 10;
constexpr size_t kScreenBytesEnd = 13;  // the global colour table, or the first block, starts here
constexpr uint8_t kColourTableFlag = 0x80;
constexpr uint8_t kColourTableSizeMask = 0x07;
constexpr size_t kColourEntryBytes = 3;

constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kCommentLabel = 0xFE;
constexpr uint8_t kApplicationLabel = 0xFF;

// Image Descriptor after its separator: left, top, width, height (16 bits each), then the packed byte.
constexpr size_t kImageRectangleBytes = 8;
// The image's bytes as the walk records them always reach past the rectangle; a recorded length below
// this cannot be an image and is not drawn.
constexpr size_t kImageMinimumBytes = 1 + kImageRectangleBytes + 1;
constexpr size_t kLzwCodeSizeBytes = 1;

// A Graphic Control Extension is taken as its one block of s bytes and the terminator after it, counted
// from the introducer: introducer, label, size byte, s bytes, terminator.
constexpr size_t kControlHeadBytes = 3;  // introducer, label, size byte
constexpr size_t kControlFixedBytes = CZBitmapUtil::GIFFrameList::kControlBytes;
constexpr int kDisposalShift = 2;
constexpr uint8_t kDisposalMask = 0x07;
// An application extension whose first block is 11 bytes (the identifier) and whose first data
// sub-block is 3 bytes opened by 1 carries the loop count in the next two bytes. The identifier is not
// examined: whatever application wrote such a block, its count is taken.
constexpr uint8_t kApplicationIdBytes = 11;
constexpr size_t kLoopSubBlockAt = kControlHeadBytes + kApplicationIdBytes;  // from the introducer
constexpr uint8_t kLoopSubBlockBytes = 3;
constexpr uint8_t kLoopSubBlockId = 1;
constexpr size_t kLoopFieldBytes = 4;  // sub-block size, id, count (2 bytes)

// Without a loop block the animation plays once; a block's count of repeats plays count + 1 times,
// and a count of 0 repeats for ever, as the GIF export's loop count 0 does.
constexpr int32_t kPlayedOnce = 1;
constexpr int32_t kLoopsForEver = 0;
// A file gives no background colour without a global table or with an index beyond it; the canvas is
// then black, as the decoder shows an image without any table.
constexpr COLORREF kNoFileBackground = 0x000000;
constexpr int kMinAnimationImages = 2;
// Offsets and lengths are kept in 32 bits: the walk reads no further than they can reach.
constexpr size_t kMaxWalkBytes = UINT32_MAX;

// The Graphic Control Extension that a frame's stream carries for frames after the first: its
// introducer, label and block size, found by a plain search of the bytes before the first image.
constexpr BYTE kControlPattern[] = {kExtensionIntroducer, kGraphicControlLabel, BYTE(kControlFixedBytes)};
// The stream's bytes after the frame: the trailer, and one zero byte.
constexpr size_t kStreamTailBytes = 2;

constexpr int32_t kRestoreToBackground = 2;
constexpr int32_t kMillisecondsPerDelayUnit = 10;  // delays are given in hundredths of a second
// The value of backgroundOverride that means none: the file's own colour serves.
constexpr const char* kCopyFailedText = "BitBlt failed in CZBitmapUtil::LoadGIFFileImages";

uint32_t U16(const BYTE* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

size_t ColourTableBytes(uint8_t packed) {
  return kColourEntryBytes << ((packed & kColourTableSizeMask) + 1);
}

// `count` bytes at `at` of the data, or null when they do not all lie inside it.
const BYTE* BytesAt(const BYTE* data, size_t size, size_t at, size_t count) {
  CByteReader in(data, size);
  if (!in.Seek(at)) return nullptr;
  return in.Take(count);
}

// A chain of data sub-blocks and its terminator. False when a sub-block runs past the end.
[[nodiscard]] bool SkipSubBlocks(CByteReader& in) {
  for (;;) {
    uint8_t length = 0;
    if (!in.ReadU8(&length)) return false;
    if (length == 0) return true;
    if (in.Take(length) == nullptr) return false;
  }
}

// An image after its separator: descriptor, local colour table, LZW minimum code size and data.
[[nodiscard]] bool SkipImage(CByteReader& in) {
  uint8_t packed = 0;
  if (in.Take(kImageRectangleBytes) == nullptr || !in.ReadU8(&packed)) return false;
  if ((packed & kColourTableFlag) != 0 && in.Take(ColourTableBytes(packed)) == nullptr) return false;
  if (in.Take(kLzwCodeSizeBytes) == nullptr) return false;
  return SkipSubBlocks(in);
}

// An extension whose introducer lies at `at`; `in` stands after the introducer. A Graphic Control
// Extension is recorded under the image to come, `next`. False when the extension runs past the end.
[[nodiscard]] bool WalkExtension(const BYTE* data, size_t size, size_t at, CByteReader& in,
                                 CZBitmapUtil::GIFFrameList* list, int next, int32_t* loopCount) {
  uint8_t label = 0;
  uint8_t blockSize = 0;
  if (!in.ReadU8(&label) || !in.ReadU8(&blockSize)) return false;

  if (label == kGraphicControlLabel) {
    // The four bytes are taken where a block of four would hold them, whatever size the block gives.
    const BYTE* control = in.Take(kControlFixedBytes);
    if (control == nullptr) return false;
    std::memcpy(list->control[next], control, kControlFixedBytes);
    list->disposal[next] = (control[0] >> kDisposalShift) & kDisposalMask;
    list->delay[next] = int32_t(U16(control + 1));
    // One block of blockSize bytes and the terminator; not walked as a chain.
    return in.Seek(at + kControlHeadBytes + blockSize + 1);
  }
  if (label == kCommentLabel) {
    // The size byte opens the first sub-block of the comment's chain.
    return in.Seek(at + kControlHeadBytes - 1) && SkipSubBlocks(in);
  }
  if (label == kApplicationLabel && blockSize == kApplicationIdBytes) {
    const BYTE* loop = BytesAt(data, size, at + kLoopSubBlockAt, kLoopFieldBytes);
    if (loop != nullptr && loop[0] == kLoopSubBlockBytes && loop[1] == kLoopSubBlockId) {
      const int32_t repeats = int32_t(U16(loop + 2));
      *loopCount = repeats == 0 ? kLoopsForEver : repeats + 1;
    }
  }
  // Application, plain text and unknown extensions: the first block, then a chain.
  return in.Seek(at + kControlHeadBytes + blockSize) && SkipSubBlocks(in);
}

// The position of the Graphic Control Extension that frame streams after the first carry, among the
// bytes before the first image; `headerBytes` when there is none.
size_t FindControlPatch(const BYTE* header, size_t headerBytes) {
  const BYTE* end = header + headerBytes;
  return size_t(std::search(header, end, std::begin(kControlPattern), std::end(kControlPattern)) - header);
}

// A frame's rectangle, the four unsigned 16-bit values of its Image Descriptor.
struct FrameRectangle {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;

  RECT ToRect() const { return RECT{left, top, left + width, top + height}; }
};

FrameRectangle RectangleOfImage(const BYTE* image) {
  return FrameRectangle{int32_t(U16(image + 1)), int32_t(U16(image + 3)), int32_t(U16(image + 5)),
                        int32_t(U16(image + 7))};
}

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
  CSolidBrush brush(colour);
  if (brush.Get() != nullptr) FillRect(dc, &rect, brush.Get());
}

[[nodiscard]] bool CopyBitmap(HDC target, HBITMAP source, int width, int height) {
  CMemoryDc sourceDc;
  CSelection selection(sourceDc.Get(), source);
  return selection.Ok() && BitBlt(target, 0, 0, width, height, sourceDc.Get(), 0, 0, SRCCOPY) != 0;
}

// A screen-compatible bitmap of the logical screen's size; null when none can be made. A screen of no
// area has no room for a picture (the platform would hand out its stock 1 x 1 bitmap).
HBITMAP MakeCanvas(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  CWindowDc screen(nullptr);
  if (screen.Get() == nullptr) return nullptr;
  return CreateCompatibleBitmap(screen.Get(), width, height);
}

// What became of one frame: no stream block could be had (the previous rectangle stays), the frame
// failed (its rectangle becomes the previous one all the same), or it was stored.
enum class FrameOutcome { kNoBlock, kFailed, kStored };

}  // namespace

int CZBitmapUtil::ParseGIFFrames(const BYTE* data, size_t size, GIFFrameList* list, COLORREF* background) {
  gifLoopCount = kPlayedOnce;
  if (background != nullptr) *background = kNoFileBackground;
  if (data == nullptr || list == nullptr || background == nullptr) return 0;
  size = std::min(size, kMaxWalkBytes);

  CByteReader in(data, size);
  uint8_t packed = 0;
  uint8_t backgroundIndex = 0;
  if (!in.Seek(kScreenPackedAt) || !in.ReadU8(&packed) || !in.ReadU8(&backgroundIndex)) return 0;
  size_t firstBlock = kScreenBytesEnd;
  if ((packed & kColourTableFlag) != 0) {
    const size_t tableBytes = ColourTableBytes(packed);
    firstBlock += tableBytes;
    const size_t entryAt = kScreenBytesEnd + kColourEntryBytes * backgroundIndex;
    const BYTE* entry = kColourEntryBytes * backgroundIndex < tableBytes
                            ? BytesAt(data, size, entryAt, kColourEntryBytes)
                            : nullptr;
    if (entry != nullptr) *background = RGB(entry[0], entry[1], entry[2]);
  }
  if (!in.Seek(firstBlock)) return 0;

  // A block that runs past the end of the data ends the walk, and an image cut short that way is
  // dropped: where its data would have ended is not known, so it is no image of the file.
  int count = 0;
  while (count < kMaxFrames) {
    const size_t at = in.Position();
    uint8_t introducer = 0;
    if (!in.ReadU8(&introducer)) break;
    if (introducer == kImageSeparator) {
      if (!SkipImage(in)) break;
      list->offset[count] = uint32_t(at);
      list->length[count] = uint32_t(in.Position() - at);
      ++count;
    } else if (introducer == kExtensionIntroducer) {
      if (!WalkExtension(data, size, at, in, list, count, &gifLoopCount)) break;
    } else {
      break;  // the trailer, or a byte that opens no block
    }
  }
  return count;
}

HBITMAP CZBitmapUtil::LoadGIFAnimation(const BYTE* data, size_t size, int slot) {
  GIFFrameList list{};
  COLORREF background = kNoFileBackground;
  const int count = ParseGIFFrames(data, size, &list, &background);
  CGIFMemorySource source(data, size);
  return LoadGIFFrames(slot, count, &list, background, &source);
}

HBITMAP CZBitmapUtil::LoadGIFFrames(int slot, int count, const GIFFrameList* list, COLORREF background,
                                    CGIFByteSource* source) {
  if (count < kMinAnimationImages) return nullptr;
  // A slot number outside the store has no place for the new table, which would be lost.
  if (slot < 0 || slot >= kSlotCount) return nullptr;
  // The new table is made before the old one goes, so that a slot whose new table cannot be had keeps
  // its old one.
  FrameTable* table = NewTable();
  if (table == nullptr) return nullptr;
  DestroyTable(GetFrameTable(slot));
  SetFrameTable(slot, table);
  if (backgroundOverride != kNoBackgroundOverride) background = backgroundOverride;
  return LoadGIFFileImages(table, source, count, list, background);
}

HBITMAP CZBitmapUtil::LoadGIFFileImages(FrameTable* table, const BYTE* data, size_t size, int count,
                                        const GIFFrameList* list, COLORREF background) {
  CGIFMemorySource source(data, size);
  return LoadGIFFileImages(table, &source, count, list, background);
}

HBITMAP CZBitmapUtil::LoadGIFFileImages(FrameTable* table, CGIFByteSource* source, int count,
                                        const GIFFrameList* list, COLORREF background) {
  if (table == nullptr) return nullptr;
  count = std::clamp(count, 0, kMaxFrames);
  if (source == nullptr || list == nullptr || count == 0) return table->frames[0];
  BYTE screenSize[4];
  if (!source->Read(kScreenWidthAt, sizeof screenSize, screenSize)) return table->frames[0];
  const int width = int(U16(screenSize));
  const int height = int(U16(screenSize + 2));
  int32_t stride = 0;
  int32_t imageSize = 0;
  if (!MeasureTable(width, height, &stride, &imageSize)) return table->frames[0];

  // Every frame's stream begins with the bytes before the first image, read once.
  const size_t headerBytes = list->offset[0];
  if (headerBytes > source->Size()) return table->frames[0];
  std::unique_ptr<BYTE[]> header(new (std::nothrow) BYTE[headerBytes == 0 ? 1 : headerBytes]);
  if (header == nullptr || !source->Read(0, headerBytes, header.get())) return table->frames[0];
  // The bytes before the first image are the same for every frame, and so is the place of the control
  // bytes that are patched in.
  const size_t patchAt = FindControlPatch(header.get(), headerBytes);
  const RECT wholeCanvas{0, 0, width, height};

  FrameRectangle previous;
  for (int k = 0; k < count; ++k) {
    const size_t imageBytes = list->length[k];
    const size_t imageAt = list->offset[k];
    if (imageAt > source->Size() || imageBytes > source->Size() - imageAt || imageBytes < kImageMinimumBytes) {
      continue;
    }
    FrameRectangle rectangle;

    const FrameOutcome outcome = [&] {
      if (imageBytes > SIZE_MAX - headerBytes - kStreamTailBytes) return FrameOutcome::kNoBlock;
      CGlobalBlock block(headerBytes + imageBytes + kStreamTailBytes);
      if (block.Get() == nullptr) return FrameOutcome::kNoBlock;
      {
        CGlobalLock lock(block.Get());
        BYTE* stream = lock.Get();
        if (stream == nullptr) return FrameOutcome::kNoBlock;
        std::memcpy(stream, header.get(), headerBytes);
        // The patch may reach past the header into the image's first bytes, which are read over it
        // next; the block holds it, as an image is longer than the patch's four bytes.
        if (k >= 1 && patchAt < headerBytes) {
          std::memcpy(stream + patchAt + sizeof kControlPattern, list->control[k], kControlFixedBytes);
        }
        // The image goes straight into the block: a file is read here, frame by frame.
        if (!source->ReadImage(imageAt, imageBytes, stream + headerBytes)) return FrameOutcome::kNoBlock;
        rectangle = RectangleOfImage(stream + headerBytes);
        stream[headerBytes + imageBytes] = kTrailer;  // the zero after it is the block's own
      }

      CReleaser<IStream> stream;
      if (CreateStreamOnHGlobal(block.Get(), FALSE, stream.Place()) != S_OK || stream.Get() == nullptr) {
        return FrameOutcome::kFailed;
      }
      CReleaser<IPicture> picture;
      if (OleLoadPicture(stream.Get(), 0, FALSE, IID_IPicture, picture.PlaceVoid()) != S_OK ||
          picture.Get() == nullptr) {
        return FrameOutcome::kFailed;
      }
      LONG extentWidth = 0;
      LONG extentHeight = 0;
      picture.Get()->get_Width(&extentWidth);
      picture.Get()->get_Height(&extentHeight);

      COwnedBitmap canvas(MakeCanvas(width, height));
      if (canvas.Get() == nullptr) return FrameOutcome::kFailed;
      {
        CMemoryDc dc;
        CSelection selection(dc.Get(), canvas.Get());
        if (!selection.Ok()) return FrameOutcome::kFailed;
        DWORD attributes = PICTURE_TRANSPARENT;
        // An opaque picture that covers the whole canvas draws every pixel of it: what lay under it
        // (the background, or the previous frame with its disposal) would only be drawn over.
        const bool coversCanvas = picture.Get()->get_Attributes(&attributes) == S_OK &&
                                  (attributes & PICTURE_TRANSPARENT) == 0 && rectangle.left == 0 &&
                                  rectangle.top == 0 && rectangle.width >= width && rectangle.height >= height;
        if (!coversCanvas && k == 0) {
          Fill(dc.Get(), wholeCanvas, background);
        } else if (!coversCanvas) {
          HBITMAP previousFrame = table->frames[k - 1];
          if (previousFrame == nullptr) {
            // The previous frame failed and left no picture: this one starts from the background.
            Fill(dc.Get(), wholeCanvas, background);
          } else if (!CopyBitmap(dc.Get(), previousFrame, width, height)) {
            ReportError(kCopyFailedText);
          }
          if (list->disposal[k - 1] == kRestoreToBackground) {
            if (previous.width != 0) Fill(dc.Get(), previous.ToRect(), background);
            Fill(dc.Get(), rectangle.ToRect(), background);
          }
        }
        // The source rectangle runs upward from the picture's bottom edge: (0, H, W, -H) is the whole
        // picture upright. Transparent pixels leave the canvas as it is.
        picture.Get()->Render(dc.Get(), rectangle.left, rectangle.top, rectangle.width, rectangle.height, 0,
                              extentHeight, extentWidth, -extentHeight, nullptr);
      }

      if (table->header == nullptr) {
        // Every frame of a table has its header's size, so a frame without one cannot stay.
        ImageHeader* made = CreateHeaderFromBitmap(canvas.Get());
        if (made == nullptr) return FrameOutcome::kFailed;
        table->header = made;
        table->stride = stride;
        table->imageSize = imageSize;
      }
      if (table->frames[k] != nullptr) DeleteObject(table->frames[k]);
      table->frames[k] = canvas.Release();
      // A walked delay has 16 bits; a list made elsewhere cannot overflow the table's field either.
      table->delays[k] = int32_t(std::clamp<int64_t>(int64_t{list->delay[k]} * kMillisecondsPerDelayUnit,
                                                     INT32_MIN, INT32_MAX));
      return FrameOutcome::kStored;
    }();

    if (outcome != FrameOutcome::kNoBlock) previous = rectangle;
  }
  return table->frames[0];
}
