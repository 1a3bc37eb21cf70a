/*
 * Loads an input with OleLoadPicture from a memory stream and tests the resulting picture by
 * drawing it. FuzzPicture skips inputs without the target's signature, decodes the mode byte and
 * hands a loaded picture to RequireSoundPicture, which renders it into a prefilled DIB section.
 * CallFor supplies the rectangles as a RenderCall, and RequireDrawnWithin judges the pixels by
 * that same RenderCall. The stream, picture, DC and bitmap are all given up before the GDI census
 * is compared.
 */
#include "fuzz/picture_harness.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "fuzz/fuzz_support.h"
#include "platform/win32.h"

namespace pvfuzz {
namespace {

// The bitmap that Render draws into: small, so a run costs little whatever the picture's size.
constexpr int kTargetWidth = 24;
constexpr int kTargetHeight = 16;
constexpr int kTargetDepths[] = {32, 24, 8, 1};
// What the target holds before Render; a drawn 32-bit pixel always has a zero fourth byte.
constexpr uint8_t kUntouched = 0xA5;
constexpr LONG kFarOut = LONG(1) << 30;
constexpr LONG kLongMin = std::numeric_limits<LONG>::min();
constexpr LONG kLongMax = std::numeric_limits<LONG>::max();

// Three mode bits are cast straight to this type, so its eight enumerators cover all their values,
// and reordering them would change what a saved input tests.
enum class Rects { kUpright, kUpsideDown, kMirrored, kSourceOutside, kTargetOutside, kPart, kZeroExtent, kExtreme };

struct PictureMode {
  int sizeChoice;
  Rects rects;
  int depth;
  bool askUnknown;
};

PictureMode DecodeMode(uint8_t mode) {
  return PictureMode{int(ModeBits(mode, 0, 2)), Rects(ModeBits(mode, 2, 3)), kTargetDepths[ModeBits(mode, 5, 2)],
                     ModeBits(mode, 7, 1) != 0};
}

// For an input of 101 bytes the four choices give 0, 101, 50 and 108.
LONG SizeArgument(int choice, size_t size) {
  switch (choice) {
    case 0:
      return 0;
    case 1:
      return LONG(size);
    case 2:
      return LONG(size / 2);
    default:
      return LONG(size + 7);
  }
}

// CallFor computes in 64 bits and narrows here, so doubling a width of 2000000000 gives kLongMax
// instead of overflowing.
LONG ClampToLong(int64_t v) { return LONG(std::clamp<int64_t>(v, kLongMin, kLongMax)); }

struct RenderCall {
  LONG x, y, cx, cy;
  LONG xSrc, ySrc, cxSrc, cySrc;
};

// w and h are the picture's extents in HIMETRIC; the source's y runs upward from the picture's bottom.
RenderCall CallFor(Rects rects, int64_t w, int64_t h) {
  const LONG W = ClampToLong(w), H = ClampToLong(h);
  switch (rects) {
    case Rects::kUpright:
      // Starting at H with extent -H reads the source from its top edge down, which lands upright;
      // starting at 0 with extent H, as in the next case, flips it.
      return {0, 0, kTargetWidth, kTargetHeight, 0, H, W, -H};
    case Rects::kUpsideDown:
      return {0, 0, kTargetWidth, kTargetHeight, 0, 0, W, H};
    case Rects::kMirrored:
      // The target starts at its right edge and runs left, so it still covers columns 0 to 23.
      return {kTargetWidth, 0, -kTargetWidth, kTargetHeight, 0, H, W, -H};
    case Rects::kSourceOutside:
      // Leaves a margin of half the picture on each side: for 1000 x 800 the source runs from -500
      // to 1500 across and from 1200 down to -400.
      return {0, 0, kTargetWidth, kTargetHeight, ClampToLong(-w / 2), ClampToLong(h + h / 2), ClampToLong(2 * w),
              ClampToLong(-2 * h)};
    case Rects::kTargetOutside:
      return {-5, -3, 3 * kTargetWidth, 3 * kTargetHeight, 0, H, W, -H};
    case Rects::kPart:
      // For 1000 x 800 the source is 250 to 750 across and 600 down to 200. The minimum of 1 keeps
      // a picture one unit wide or high from producing a zero extent, which Render must refuse.
      return {2, 2, kTargetWidth / 2, kTargetHeight / 2, ClampToLong(w / 4), ClampToLong(h - h / 4),
              ClampToLong(std::max<int64_t>(w / 2, 1)), ClampToLong(-std::max<int64_t>(h / 2, 1))};
    case Rects::kZeroExtent:
      return {0, 0, 0, kTargetHeight, 0, H, W, -H};
    case Rects::kExtreme:
      // The target still covers the whole bitmap: it runs from -1073741824 to 1073741823, so its
      // far edge fits in a LONG.
      return {-kFarOut, -kFarOut, kLongMax, kLongMax, kLongMin, kLongMax, kLongMax, kLongMin};
  }
  return {};
}

// Laid out like BITMAPINFO, which declares just one colour entry, but with room for the 256 that
// an 8-bit target needs.
struct TargetInfo {
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
};

// A top-down DIB section, so that row y of its memory is row y of the picture.
HBITMAP MakeTarget(HDC dc, int depth, uint8_t** bits, size_t* stride) {
  TargetInfo info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = kTargetWidth;
  info.header.biHeight = -kTargetHeight;
  info.header.biPlanes = 1;
  info.header.biBitCount = WORD(depth);
  info.header.biCompression = BI_RGB;
  if (depth <= 8) {
    const int entries = 1 << depth;
    info.header.biClrUsed = DWORD(entries);
    for (int i = 0; i < entries; ++i) {
      // An even gray ramp: depth 1 gives 0 and 255, and depth 8 gives each index its own value.
      const BYTE gray = BYTE(i * 255 / (entries - 1));
      info.colours[i] = RGBQUAD{gray, gray, gray, 0};
    }
  }
  // The section owns this memory, so the pixels must be read before the bitmap is deleted.
  void* memory = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &memory, nullptr, 0);
  Require(bitmap != nullptr && memory != nullptr, "a small target bitmap can be made");
  *stride = size_t((kTargetWidth * depth + 31) / 32 * 4);
  *bits = static_cast<uint8_t*>(memory);
  // Rows are rounded up to four bytes, giving strides of 96, 72, 24 and 4 for depths 32, 24, 8 and
  // 1.
  std::memset(*bits, kUntouched, *stride * kTargetHeight);
  return bitmap;
}

// Half-open and indifferent to direction: start 24 with extent -24 accepts 0 to 23, and a zero
// extent accepts nothing. The 64-bit sum cannot overflow for LONG arguments.
bool Inside(int64_t v, int64_t start, int64_t extent) {
  const int64_t lo = std::min(start, start + extent);
  const int64_t hi = std::max(start, start + extent);
  return v >= lo && v < hi;
}

// For the depths whose pixels are whole bytes: nothing outside the target rectangle changed, and when
// the whole target is covered by an opaque picture, every pixel inside was drawn.
void RequireDrawnWithin(const RenderCall& call, int depth, bool opaqueCover, const uint8_t* bits, size_t stride) {
  if (depth != 32 && depth != 24) return;
  const size_t bytes = size_t(depth / 8);
  for (int y = 0; y < kTargetHeight; ++y) {
    for (int x = 0; x < kTargetWidth; ++x) {
      const uint8_t* pixel = bits + size_t(y) * stride + size_t(x) * bytes;
      const bool inside = Inside(x, call.x, call.cx) && Inside(y, call.y, call.cy);
      bool untouched = true;
      for (size_t b = 0; b < bytes; ++b) untouched = untouched && pixel[b] == kUntouched;
      if (!inside) Require(untouched, "Render draws nothing outside its target rectangle");
      // Coverage is required at 32 bits only, since a drawn 24-bit pixel has no fourth byte and
      // could happen to equal the fill.
      if (inside && opaqueCover && depth == 32) Require(pixel[3] == 0, "an opaque picture covers its target rectangle");
    }
  }
}

void RequireSoundPicture(IPicture* picture, const PictureMode& mode) {
  SHORT type = 0;
  Require(picture->get_Type(&type) == S_OK && type == PICTYPE_BITMAP, "a decoded picture is a bitmap picture");
  OLE_XSIZE_HIMETRIC width = 0;
  OLE_YSIZE_HIMETRIC height = 0;
  Require(picture->get_Width(&width) == S_OK && picture->get_Height(&height) == S_OK && width >= 1 && height >= 1,
          "a decoded picture has extents of at least 1");
  DWORD attributes = 0;
  Require(picture->get_Attributes(&attributes) == S_OK, "a picture tells its attributes");

  HDC dc = CreateCompatibleDC(nullptr);
  Require(dc != nullptr, "a memory DC can be made");
  uint8_t* bits = nullptr;
  size_t stride = 0;
  HBITMAP target = MakeTarget(dc, mode.depth, &bits, &stride);
  HGDIOBJ previous = SelectObject(dc, target);
  Require(previous != nullptr, "the target can be selected");

  const RenderCall call = CallFor(mode.rects, width, height);
  const HRESULT hr = picture->Render(dc, call.x, call.y, call.cx, call.cy, call.xSrc, call.ySrc, call.cxSrc,
                                     call.cySrc, nullptr);
  // No pixel lies inside a zero extent, so at 32 and 24 bits the check below also demands that the
  // refused call left the whole target untouched.
  if (mode.rects == Rects::kZeroExtent) {
    Require(hr == E_INVALIDARG, "Render refuses a zero extent");
  } else {
    Require(hr == S_OK, "Render draws into a memory DC");
  }
  const bool opaqueCover = mode.rects == Rects::kUpright && (attributes & PICTURE_TRANSPARENT) == 0;
  RequireDrawnWithin(call, mode.depth, opaqueCover, bits, stride);

  // The old bitmap goes back first because GDI does not delete a bitmap that is still selected
  // into a DC.
  SelectObject(dc, previous);
  Require(DeleteDC(dc) != FALSE && DeleteObject(target) != FALSE, "the target and its DC can be deleted");
}

// The stream owns the block (deleted with it on release).
IStream* StreamOver(const uint8_t* bytes, size_t size) {
  // CreateStreamOnHGlobal needs a moveable block, so the block has to be locked to get an address
  // for the copy.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  Require(block != nullptr, "a global block can hold the input");
  void* memory = GlobalLock(block);
  Require(memory != nullptr, "the block can be locked");
  std::memcpy(memory, bytes, size);
  GlobalUnlock(block);
  IStream* stream = nullptr;
  Require(CreateStreamOnHGlobal(block, TRUE, &stream) == S_OK && stream != nullptr, "a stream can be made");
  return stream;
}

}  // namespace

int FuzzPicture(const char* signature, const uint8_t* data, size_t size) {
  const FuzzInput input = SplitInput(data, size);
  const size_t signatureSize = std::strlen(signature);
  // The size is tested first so that memcmp never reads past a short input.
  if (input.size < signatureSize || std::memcmp(input.bytes, signature, signatureSize) != 0) return 0;
  const PictureMode mode = DecodeMode(input.mode);

  const CGdiCensus before;
  {
    IStream* stream = StreamOver(input.bytes, input.size);
    // A non-null start value shows that a failed load cleared the pointer itself rather than
    // leaving it alone.
    int sentinel = 0;
    void* object = &sentinel;
    const HRESULT hr = OleLoadPicture(stream, SizeArgument(mode.sizeChoice, input.size), FALSE,
                                      mode.askUnknown ? IID_IUnknown : IID_IPicture, &object);
    // Our reference goes before the picture is examined, so the checks below cannot depend on it.
    stream->Release();
    if (FAILED(hr)) {
      Require(object == nullptr, "a failed load gives a null object");
    } else {
      Require(hr == S_OK && object != nullptr, "a load that succeeds gives an object");
      IPicture* picture = nullptr;
      if (mode.askUnknown) {
        IUnknown* unknown = static_cast<IUnknown*>(object);
        Require(unknown->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&picture)) == S_OK && picture != nullptr,
                "the picture's IUnknown gives its IPicture");
        // QueryInterface added a reference, so dropping this one leaves a single reference, as on
        // the direct path; the final Release must then return 0.
        unknown->Release();
      } else {
        picture = static_cast<IPicture*>(object);
      }
      RequireSoundPicture(picture, mode);
      Require(picture->Release() == 0, "the last reference releases the picture");
    }
  }
  before.RequireUnchanged("the picture and its stream are released");
  return 0;
}

}  // namespace pvfuzz
