// A window region from a frame: every pixel that does not match a key colour. The frame's rows are
// scanned from the top, each from the left; each run of pixels that do not match becomes a rectangle
// one row high, and the rectangles go to the system in blocks of 2000 (ExtCreateRegion), each added to
// the result (CombineRgn, RGN_OR).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

constexpr int kBatchRects = 2000;
constexpr size_t kBytesPerPixel = 3;
// The 24 bytes of eight pixels fill three 64-bit words exactly: the block that the scan skips at once.
constexpr int kBlockPixels = 8;
constexpr int kBlockWords = 3;
constexpr uint64_t kHighBits = 0x8080808080808080u;
constexpr uint32_t kColourBits = 0x00FFFFFFu;
// Code 21 also tells of a block that could not be had.
constexpr int32_t kErrorNoMemory = kErrorNoTable;

// RGNDATA with room for one batch: the header and the rectangles right after it.
struct RegionBlock {
  RGNDATAHEADER header;
  RECT rects[kBatchRects];
};
static_assert(sizeof(RGNDATAHEADER) == 32 && sizeof(RECT) == 16, "the layout of RGNDATA");
static_assert(sizeof(RegionBlock) == 32 + kBatchRects * 16, "the batch block is the header and its rectangles");

// Which pixels match the key: those whose blue, green and red bytes b each satisfy
// uint8(b - low) <= span for their channel. A tolerance of 0 is a span of 0 around the key's bytes.
struct KeyMatch {
  uint8_t low[kBytesPerPixel];
  uint8_t span[kBytesPerPixel];
  // The same, eight pixels at a time: `low` and 255 - `span` laid out over 24 bytes.
  uint64_t lowWords[kBlockWords];
  uint64_t headroomWords[kBlockWords];
  bool exact;    // every span 0: a pixel matches only the key's own bytes
  bool nothing;  // no pixel can match
};

KeyMatch MakeKeyMatch(COLORREF key, COLORREF tolerance) {
  KeyMatch match{};
  // With no tolerance the whole 32-bit key is compared with a 24-bit pixel value.
  match.nothing = tolerance == 0 && (key & ~kColourBits) != 0;
  match.exact = true;
  for (size_t c = 0; c < kBytesPerPixel; ++c) {
    const int k = int((key >> (8 * c)) & 0xFF);
    const int t = int((tolerance >> (8 * c)) & 0xFF);
    const int low = k - t < 0 ? 0 : k - t;
    const int high = k + t > 255 ? 255 : k + t;
    match.low[c] = uint8_t(low);
    match.span[c] = uint8_t(high - low);
    match.exact = match.exact && high == low;
  }
  uint8_t lows[kBlockPixels * kBytesPerPixel];
  uint8_t headrooms[kBlockPixels * kBytesPerPixel];
  for (size_t i = 0; i < sizeof lows; ++i) {
    lows[i] = match.low[i % kBytesPerPixel];
    headrooms[i] = uint8_t(255 - match.span[i % kBytesPerPixel]);
  }
  std::memcpy(match.lowWords, lows, sizeof lows);
  std::memcpy(match.headroomWords, headrooms, sizeof headrooms);
  return match;
}

inline bool Matches(const BYTE* pixel, const KeyMatch& match) {
  return (uint8_t(pixel[0] - match.low[0]) <= match.span[0]) & (uint8_t(pixel[1] - match.low[1]) <= match.span[1]) &
         (uint8_t(pixel[2] - match.low[2]) <= match.span[2]);
}

// The high bit of each byte of `bytes` whose value lies outside [low, low + span] of its lane, the
// lanes given as `low` and 255 - span: uint8(b - low) + (255 - span) carries out of the byte exactly
// then. Both steps are done for eight lanes at once without carries or borrows between them.
inline uint64_t OutOfRange(uint64_t bytes, uint64_t low, uint64_t headroom) {
  const uint64_t offset = ((bytes | kHighBits) - (low & ~kHighBits)) ^ ((bytes ^ ~low) & kHighBits);
  const uint64_t lowSums = (offset & ~kHighBits) + (headroom & ~kHighBits);
  return ((offset & headroom) | ((offset | headroom) & lowSums)) & kHighBits;
}

inline uint64_t LoadWord(const BYTE* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// True when the eight pixels at `pixels` all match.
template <bool kExact>
inline bool BlockMatches(const BYTE* pixels, const KeyMatch& match) {
  if constexpr (kExact) {
    return ((LoadWord(pixels) ^ match.lowWords[0]) | (LoadWord(pixels + 8) ^ match.lowWords[1]) |
            (LoadWord(pixels + 16) ^ match.lowWords[2])) == 0;
  } else {
    return (OutOfRange(LoadWord(pixels), match.lowWords[0], match.headroomWords[0]) |
            OutOfRange(LoadWord(pixels + 8), match.lowWords[1], match.headroomWords[1]) |
            OutOfRange(LoadWord(pixels + 16), match.lowWords[2], match.headroomWords[2])) == 0;
  }
}

// Collects the rectangles of the runs into the batch block and the batches into the result.
class CRegionBuilder {
 public:
  explicit CRegionBuilder(RegionBlock& block) : block_(block) { Empty(); }

  // Adds the run [left, right) of row `top`; false when a full batch could not become a region.
  [[nodiscard]] bool Add(LONG left, LONG top, LONG right) {
    RECT& bound = block_.header.rcBound;
    if (count_ == 0) {
      bound = RECT{left, top, right, top + 1};
    } else {
      if (left < bound.left) bound.left = left;
      if (right > bound.right) bound.right = right;
      bound.bottom = top + 1;  // rows come from the top: the last run is the lowest
    }
    block_.rects[count_++] = RECT{left, top, right, top + 1};
    return count_ < kBatchRects || Flush();
  }

  // Makes a region of the rectangles collected so far and adds it to the result.
  [[nodiscard]] bool Flush() {
    if (count_ == 0) return true;
    block_.header.nCount = DWORD(count_);
    const DWORD bytes = DWORD(sizeof(RGNDATAHEADER) + size_t(count_) * sizeof(RECT));
    COwnedRegion batch(ExtCreateRegion(nullptr, bytes, reinterpret_cast<const RGNDATA*>(&block_)));
    if (batch.Get() == nullptr) return false;
    if (result_.Get() == nullptr) {
      result_.Reset(batch.Release());
    } else if (CombineRgn(result_.Get(), result_.Get(), batch.Get(), RGN_OR) == ERROR) {
      return false;
    }
    Empty();
    return true;
  }

  HRGN Release() { return result_.Release(); }

 private:
  void Empty() {
    count_ = 0;
    block_.header.dwSize = sizeof(RGNDATAHEADER);
    block_.header.iType = RDH_RECTANGLES;
    block_.header.nCount = 0;
    block_.header.nRgnSize = 0;
    block_.header.rcBound = RECT{0, 0, 0, 0};
  }

  RegionBlock& block_;
  int count_ = 0;
  COwnedRegion result_;
};

// The runs of one row of `width` pixels. Matching pixels are skipped eight at a time where they come
// in whole blocks, which a mostly transparent frame mostly does; the rest are taken one by one (a
// mask of eight pixels at a time measured slower for the runs between).
template <bool kExact>
[[nodiscard]] bool ScanRow(const BYTE* row, int width, LONG y, const KeyMatch& match, CRegionBuilder& builder) {
  int x = 0;
  while (x < width) {
    while (x + kBlockPixels <= width && BlockMatches<kExact>(row + size_t(x) * kBytesPerPixel, match)) {
      x += kBlockPixels;
    }
    while (x < width && Matches(row + size_t(x) * kBytesPerPixel, match)) ++x;
    if (x == width) break;
    const int left = x;
    while (x < width && !Matches(row + size_t(x) * kBytesPerPixel, match)) ++x;
    if (!builder.Add(left, y, x)) return false;
  }
  return true;
}

}  // namespace

HRGN CZBitmapUtil::RegionFromColor(int slot, int index, COLORREF key, COLORREF tolerance) {
  if (!IsSlot(slot) || !IsFrameIndex(index)) {
    lastError = kErrorNoPicture;
    return nullptr;
  }
  const std::unique_ptr<BYTE[]> pixels(GetFramePixelsPadded(slot, index));
  if (pixels == nullptr) return nullptr;
  // The padded read has checked the header: 24 bits, positive width and height, and rows of the
  // width's stride that all lie inside the block of imageSize bytes.
  const BITMAPINFOHEADER& info = GetFrameTable(slot)->header->bmiHeader;
  const int width = info.biWidth;
  const int height = info.biHeight;
  const size_t stride = (size_t(width) * kBytesPerPixel + 3) & ~size_t{3};

  const std::unique_ptr<RegionBlock> block(new (std::nothrow) RegionBlock);
  if (block == nullptr) {
    lastError = kErrorNoMemory;
    return nullptr;
  }
  CRegionBuilder builder(*block);
  const KeyMatch match = MakeKeyMatch(key, tolerance);
  bool made = true;
  for (int y = 0; y < height && made; ++y) {
    const BYTE* row = pixels.get() + size_t(y) * stride;
    if (match.nothing) {
      made = builder.Add(0, y, width);
    } else if (match.exact) {
      made = ScanRow<true>(row, width, y, match, builder);
    } else {
      made = ScanRow<false>(row, width, y, match, builder);
    }
  }
  if (!made || !builder.Flush()) {
    lastError = kErrorDrawingFailed;
    return nullptr;
  }
  // Null when every pixel matched: no rectangle was ever made.
  return builder.Release();
}
