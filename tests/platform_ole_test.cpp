// OLE basics and the system picture object: BSTR layout, task memory, global memory blocks, the
// stream over a block, OleLoadPicture / OleLoadPicturePath, extents, Render and the interface layout.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/handles.h"
#include "platform/extensions.h"
#include "platform/win32.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Fixture builders.

void PutU16(std::vector<uint8_t>& v, unsigned x) {
  // Little-endian by hand, low byte first, and bits above 16 are dropped: 0x1234 is stored as 34
  // 12. Both the BMP and the GIF format want this order whatever the host's is.
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  // Low byte first as in PutU16: the value 54 becomes 36 00 00 00.
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// A 24-bit BMP file of w x h pixels; `bgr` holds one 0x00RRGGBB word a pixel, the top row first.
std::vector<uint8_t> TinyBmp(int w, int h, const std::vector<uint32_t>& bgr) {
  // BMP rows are padded to a multiple of 4 bytes. Three pixels take 9 bytes and round up to 12;
  // four pixels take exactly 12 and get no padding.
  const uint32_t stride = (uint32_t(w) * 3 + 3) & ~3u;
  const uint32_t imageBytes = stride * uint32_t(h);
  std::vector<uint8_t> f;
  f.push_back('B');               // BITMAPFILEHEADER: bfType "BM"
  f.push_back('M');
  PutU32(f, 54 + imageBytes);     // bfSize
  PutU16(f, 0);                   // bfReserved1
  PutU16(f, 0);                   // bfReserved2
  PutU32(f, 54);                  // bfOffBits: 14 + 40, no colour table
  PutU32(f, 40);                  // BITMAPINFOHEADER: biSize
  PutU32(f, uint32_t(w));         // biWidth
  PutU32(f, uint32_t(h));         // biHeight > 0: bottom-up rows
  PutU16(f, 1);                   // biPlanes
  PutU16(f, 24);                  // biBitCount
  PutU32(f, 0);                   // biCompression BI_RGB
  PutU32(f, imageBytes);          // biSizeImage
  PutU32(f, 2835);                // biXPelsPerMeter (72 dpi; not used for the extent)
  PutU32(f, 2835);                // biYPelsPerMeter
  PutU32(f, 0);                   // biClrUsed
  PutU32(f, 0);                   // biClrImportant
  // The caller passes the top row first but a positive biHeight stores the rows from the bottom,
  // so the loop runs y downwards. `bgr` must hold at least w * h words, since nothing here checks
  // its length.
  for (int y = h - 1; y >= 0; --y) {  // bottom row first
    for (int x = 0; x < w; ++x) {
      const uint32_t c = bgr[size_t(y) * size_t(w) + size_t(x)];
      f.push_back(uint8_t(c));        // B
      f.push_back(uint8_t(c >> 8));   // G
      f.push_back(uint8_t(c >> 16));  // R
    }
    // Fills the row up to `stride`. Without it a decoder would read each following row shifted,
    // and the file would be shorter than the bfSize and biSizeImage written above.
    for (uint32_t pad = uint32_t(w) * 3; pad < stride; ++pad) f.push_back(0);
  }
  return f;
}

// The colours of the 4-entry palette of TinyGif, as 0x00RRGGBB words.
constexpr uint32_t kGifPalette[4] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};

// A GIF89a of one w x h image at (0, 0) with the 4-colour palette above; `indices` row by row from the
// top; transparentIndex >= 0 adds a Graphic Control Extension that makes that index transparent.
// The LZW data sends a clear code before every two pixels, so every code stays 3 bits wide.
std::vector<uint8_t> TinyGif(int w, int h, const std::vector<uint8_t>& indices, int transparentIndex) {
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
  PutU16(f, unsigned(w));  // logical screen width
  PutU16(f, unsigned(h));  // logical screen height
  f.push_back(0x91);       // global colour table, colour resolution 2 bits, table of 2^(1+1) = 4 entries
  f.push_back(0);          // background colour index
  f.push_back(0);          // pixel aspect ratio
  // A GIF colour table stores red first, the reverse of the byte order in TinyBmp.
  for (uint32_t c : kGifPalette) {
    f.push_back(uint8_t(c >> 16));  // R
    f.push_back(uint8_t(c >> 8));   // G
    f.push_back(uint8_t(c));        // B
  }
  if (transparentIndex >= 0) {
    f.insert(f.end(), {0x21, 0xF9, 0x04});  // Graphic Control Extension, block of 4 bytes
    f.push_back(0x01);                      // disposal 0, no user input, transparent colour flag
    PutU16(f, 0);                           // delay
    f.push_back(uint8_t(transparentIndex)); // transparent colour index
    f.push_back(0);                         // block terminator
  }
  f.push_back(0x2C);       // Image Descriptor
  PutU16(f, 0);            // left
  PutU16(f, 0);            // top
  PutU16(f, unsigned(w));  // width
  PutU16(f, unsigned(h));  // height
  f.push_back(0);          // no local table, not interlaced
  f.push_back(2);          // LZW minimum code size: clear = 4, end = 5, codes of 3 bits
  std::vector<unsigned> codes;
  // Pixel indices must be 0 to 3, because 4 and 5 are the clear and end codes. The pixel count
  // should be w * h to fill the image that the descriptor announces.
  for (size_t i = 0; i < indices.size(); ++i) {
    // After a clear the next free code is 6. The first pixel adds no table entry, the second adds
    // code 6, and the next clear drops it before code 7 fills up and widens the codes to 4 bits.
    // That keeps the fixed step of 3 bits below correct.
    if (i % 2 == 0) codes.push_back(4);
    codes.push_back(indices[i]);
  }
  codes.push_back(5);
  std::vector<uint8_t> packed;  // codes packed least significant bit first
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned c : codes) {
    // New codes enter above the bits still waiting. The indices 0 1 2 3 give the codes 4 0 1 4 2 3
    // 5, which is 21 bits and packs into the bytes 44 A8 15. At most 7 bits wait when a code
    // arrives, so `acc` never holds more than 10.
    acc |= c << bits;
    bits += 3;
    while (bits >= 8) {
      packed.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  // The end code rarely finishes on a byte boundary; the leftover bits go out as one last byte
  // with zeros above them.
  if (bits > 0) packed.push_back(uint8_t(acc));
  // The length of a sub-block is a single byte, which limits it to 255. A length of 0 is the
  // terminator, and the loop cannot produce it because it ends once `at` reaches the end of the
  // data.
  for (size_t at = 0; at < packed.size(); at += 255) {  // data sub-blocks of at most 255 bytes
    const size_t n = std::min<size_t>(255, packed.size() - at);
    f.push_back(uint8_t(n));
    f.insert(f.end(), packed.begin() + long(at), packed.begin() + long(at + n));
  }
  f.push_back(0);     // block terminator
  f.push_back(0x3B);  // trailer
  return f;
}

// Picture pixel k of the 4 x 2 test picture: distinct colours, none equal to kBackground.
uint32_t PictureColour(int k) { return uint32_t(0x10 + k) | uint32_t(0x80 + k) << 8 | uint32_t(0xF0 - k) << 16; }
// Its red byte is 0x01, while PictureColour(0) to PictureColour(7) have red bytes from 0xF0 down
// to 0xE9. An untouched canvas pixel can therefore not be mistaken for a drawn one.
constexpr uint32_t kBackground = 0x00010203;

// The file takes 54 header bytes plus two rows of 12, so 78 bytes. Pixels 0 to 3 form the top row
// and 4 to 7 the bottom row.
std::vector<uint8_t> FourByTwoBmp() {
  std::vector<uint32_t> px;
  for (int k = 0; k < 8; ++k) px.push_back(PictureColour(k));
  return TinyBmp(4, 2, px);
}

// A movable block holding `bytes` and a stream over it that frees it when released.
IStream* StreamOver(const std::vector<uint8_t>& bytes) {
  // GHND asks for a movable, zero-filled block; a stream over a global block needs a movable one
  // so that it can grow under the same handle.
  HGLOBAL h = GlobalAlloc(GHND, bytes.size());
  if (!h) return nullptr;
  std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  IStream* s = nullptr;
  // TRUE hands the block to the stream, whose last Release then frees it. Ownership passes on
  // success alone, so the failure path frees the block here.
  if (FAILED(CreateStreamOnHGlobal(h, TRUE, &s))) {
    GlobalFree(h);
    return nullptr;
  }
  return s;
}

// Returns a picture with one reference that the caller must release, or null when either the
// stream or the decoding fails. The stream and its block are released straight after loading, so
// the picture has to live without them.
IPicture* LoadFromBytes(const std::vector<uint8_t>& bytes) {
  IStream* s = StreamOver(bytes);
  if (!s) return nullptr;
  void* out = nullptr;
  const HRESULT hr = OleLoadPicture(s, 0, FALSE, IID_IPicture, &out);
  s->Release();
  return SUCCEEDED(hr) ? static_cast<IPicture*>(out) : nullptr;
}

// A DIB section selected into a memory DC, filled with one colour, whose pixels the test reads directly.
class Canvas {
 public:
  // Failures are not reported here but leave members null, so a test checks ok() before it draws
  // or reads. `palette` is used for depths up to 8 bits and may hold at most 256 entries, the room
  // reserved in `info`. For 8 bits `fill` is a palette index, not a colour.
  Canvas(int w, int h, int bpp, uint32_t fill, const std::vector<uint32_t>& palette = {})
      : w_(w), h_(h), bpp_(bpp) {
    // BITMAPINFO declares a single colour entry, so the header and a full table of 256 entries are
    // laid out in a byte buffer instead.
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
    bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi->bmiHeader.biWidth = w;
    // A negative height puts row 0 first in memory, which lets Get and Set find row y at y *
    // stride_ without flipping.
    bmi->bmiHeader.biHeight = -h;  // top-down
    bmi->bmiHeader.biPlanes = 1;
    bmi->bmiHeader.biBitCount = WORD(bpp);
    bmi->bmiHeader.biCompression = BI_RGB;
    if (bpp <= 8) {
      bmi->bmiHeader.biClrUsed = DWORD(palette.size());
      // An RGBQUAD is blue, green, red, reserved in memory, which is what a little-endian
      // 0x00RRGGBB word looks like, so the four bytes can be copied as they are.
      for (size_t i = 0; i < palette.size(); ++i) std::memcpy(&bmi->bmiColors[i], &palette[i], 4);
    }
    void* bits = nullptr;
    // The pixel memory belongs to the bitmap; `bits_` is a borrowed pointer that is valid until
    // DeleteObject.
    bitmap_ = CreateDIBSection(nullptr, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<uint8_t*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    // The bitmap that the DC held before is kept, as the destructor has to put it back.
    if (bitmap_ && dc_) old_ = SelectObject(dc_, bitmap_);
    // DIB rows are rounded up to whole 32-bit units. For 3 pixels of 24 bits, (72 + 31) / 32 is 3
    // units, so 12 bytes.
    stride_ = (size_t(w) * size_t(bpp) + 31) / 32 * 4;
    // `bits_` is part of the loop condition so that a failed CreateDIBSection writes nothing.
    for (int y = 0; bits_ && y < h; ++y)
      for (int x = 0; x < w; ++x) Set(x, y, fill);
  }
  // The order matters: a bitmap should not be deleted while a DC has it selected. The old bitmap
  // goes back first, then the DC is deleted, then the bitmap.
  ~Canvas() {
    if (dc_) {
      if (old_) SelectObject(dc_, old_);
      DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
  }
  // Get needs this to be true, because it reads through `bits_` unconditionally.
  bool ok() const { return bitmap_ && dc_ && bits_ && old_; }
  HDC dc() const { return dc_; }
  int width() const { return w_; }
  int height() const { return h_; }

  // 0x00RRGGBB for 24 and 32 bits, the palette index for 8 bits.
  uint32_t Get(int x, int y) const {
    // Coordinates are not checked; x and y must lie inside the canvas.
    const uint8_t* p = bits_ + size_t(y) * stride_;
    if (bpp_ == 8) return p[x];
    p += size_t(x) * size_t(bpp_ / 8);
    // The fourth byte of a 32-bit pixel is left out, so comparisons do not depend on what a
    // drawing call stores there.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  }
  // Mirrors Get: the value has the same meaning at each depth, so Get after Set returns the colour
  // or index that was set, cut to 24 or 8 bits.
  void Set(int x, int y, uint32_t v) {
    uint8_t* p = bits_ + size_t(y) * stride_;
    if (bpp_ == 8) {
      p[x] = uint8_t(v);
      return;
    }
    p += size_t(x) * size_t(bpp_ / 8);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    if (bpp_ == 32) p[3] = 0;
  }

 private:
  int w_, h_, bpp_;
  size_t stride_ = 0;
  HBITMAP bitmap_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint8_t* bits_ = nullptr;
};

// Lists every pixel that differs from `want` (row by row from the top), empty when all match.
std::string DiffPixels(const Canvas& c, const std::vector<uint32_t>& want) {
  std::string out;
  char line[96];
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      // `want` must hold width * height values, in the form Get returns for the canvas: colours
      // for 24 and 32 bits, indices for 8 bits.
      const uint32_t got = c.Get(x, y), expected = want[size_t(y) * size_t(c.width()) + size_t(x)];
      if (got != expected) {
        std::snprintf(line, sizeof line, "  (%d, %d): got 0x%06X, want 0x%06X\n", x, y, got, expected);
        out += line;
      }
    }
  }
  return out;
}

// Expected extents in these tests assume 96 dpi, and one test switches to 120. Setting the value
// on both sides of a test keeps the result independent of the order in which tests run, even after
// a failed assertion.
class OleTest : public testing::Test {
 protected:
  void SetUp() override { PvSetScreenDpi(96); }
  void TearDown() override { PvSetScreenDpi(96); }
};

// ---------------------------------------------------------------------------------------------
// BSTR and task memory.

TEST(BstrTest, LayoutIsLengthPrefixTextAndNulUnit) {
  struct Case {
    const char* label;
    BSTR text;
    std::vector<uint8_t> bytes;  // the text's bytes as they must be in memory
  };
  // There is no terminator at the end, and the zero in the middle would end a plain string copy
  // after 'a'. The explicit length 3 is what carries the 'b' across.
  const OLECHAR embedded[] = {u'a', 0, u'b'};
  Case cases[] = {
      {"SysAllocString", SysAllocString(u"abc"), {'a', 0, 'b', 0, 'c', 0}},
      {"SysAllocString of empty text", SysAllocString(u""), {}},
      {"SysAllocStringLen with embedded NUL", SysAllocStringLen(embedded, 3), {'a', 0, 0, 0, 'b', 0}},
      {"SysAllocStringLen of a prefix", SysAllocStringLen(u"abcdef", 2), {'a', 0, 'b', 0}},
      {"SysAllocStringLen without text", SysAllocStringLen(nullptr, 2), {0, 0, 0, 0}},
      {"SysAllocStringByteLen, odd length", SysAllocStringByteLen("xyz", 3), {'x', 'y', 'z'}},
  };
  // The strings were allocated while the table was built; each pass checks one and frees it at its
  // end.
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NE(c.text, nullptr);
    const auto* base = reinterpret_cast<const uint8_t*>(c.text);
    uint32_t prefix;
    // A BSTR points at its text, with the length in the 4 bytes before it. That length counts
    // bytes without the terminator: "abc" has a prefix of 6.
    std::memcpy(&prefix, base - 4, 4);
    EXPECT_EQ(prefix, c.bytes.size());
    EXPECT_EQ(SysStringByteLen(c.text), c.bytes.size());
    // Characters are 2 bytes, and the division rounds down: the 3-byte string "xyz" reports a byte
    // length of 3 but a character length of 1.
    EXPECT_EQ(SysStringLen(c.text), c.bytes.size() / 2);
    EXPECT_EQ(std::vector<uint8_t>(base, base + c.bytes.size()), c.bytes);
    // The two zero bytes lie beyond the counted length. They have to be there after an odd byte
    // count as well, where they start at an odd offset.
    EXPECT_EQ(base[c.bytes.size()], 0) << "the NUL unit after the text";
    EXPECT_EQ(base[c.bytes.size() + 1], 0);
    SysFreeString(c.text);
  }
}

// Null counts as an empty string for the length functions and for freeing, while
// SysAllocString(nullptr) yields null and not an empty string.
TEST(BstrTest, NullAndHostileLengths) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  // 0xFFFFFFFF characters would need 0x1FFFFFFFE bytes, more than the 32-bit prefix can express.
  // Computed in 32 bits, the size would wrap and no longer match the requested length.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
  // The byte count itself fits the prefix, but adding room for the prefix and terminator goes past
  // 32 bits.
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(TaskMemTest, AllocReallocFree) {
  auto* p = static_cast<uint8_t*>(CoTaskMemAlloc(16));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) p[i] = uint8_t(i);
  // Growing from 16 bytes to 1 MiB makes it likely that the block moves, so the old pointer is
  // replaced by the result.
  p = static_cast<uint8_t*>(CoTaskMemRealloc(p, 1 << 20));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], i) << "contents kept by the reallocation";
  // The result is compared but not stored in `p`: a failed reallocation returns null while the old
  // block still belongs to the caller, and the next line reads it.
  EXPECT_EQ(CoTaskMemRealloc(p, SIZE_MAX), nullptr) << "a hostile size fails";
  EXPECT_EQ(p[15], 15) << "and leaves the block as it was";
  // From here on `p` points to released memory, which is why no CoTaskMemFree(p) follows.
  EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr) << "size 0 frees";
  EXPECT_EQ(CoTaskMemAlloc(SIZE_MAX), nullptr);
  // A request for 0 bytes still gives a distinct pointer that has to be freed; null is kept for
  // failure.
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr);
  CoTaskMemFree(empty);
  CoTaskMemFree(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Global memory.

TEST(GlobalMemoryTest, MovableBlockIsZeroFilledAndCountsLocks) {
  HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 100u);
  // GMEM_LOCKCOUNT masks the part of the flags that holds the number of open locks.
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), h) << "a movable block is a handle, not its address";
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << "byte " << i;
  // A second lock returns the same address and raises the count to 2, so two unlocks are needed
  // below.
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);

  // GlobalUnlock returns TRUE while locks remain. FALSE covers both reaching zero and being called
  // without a lock, and only the last error tells them apart.
  EXPECT_TRUE(GlobalUnlock(h)) << "still locked once";
  // Seeds the last error with an unrelated value, so the NO_ERROR below proves that the call
  // itself reset it.
  SetLastError(12345);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), DWORD(NO_ERROR)) << "count reached 0";
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));

  // Success is reported as null; a failure hands back the handle that was passed in.
  EXPECT_EQ(GlobalFree(h), nullptr);
  // The handle is stale: every call fails cleanly.
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalFlags(h), UINT(GMEM_INVALID_HANDLE));
  EXPECT_EQ(GlobalFree(h), h) << "a failed free returns the handle";
  EXPECT_EQ(GlobalLock(reinterpret_cast<HGLOBAL>(uintptr_t(0x5A5A5))), nullptr) << "a handle never issued";
}

TEST(GlobalMemoryTest, FixedBlockIsItsAddress) {
  // GPTR asks for a fixed, zero-filled block, whose handle can be used directly as a pointer.
  auto* p = static_cast<uint8_t*>(GlobalAlloc(GPTR, 8));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0);
  p[7] = 0x77;
  EXPECT_EQ(GlobalLock(p), p);
  EXPECT_EQ(GlobalSize(p), 8u);
  EXPECT_FALSE(GlobalUnlock(p)) << "a fixed block has no lock count";
  // With flags 0 the block may only be resized in place. The refusal leaves it intact, as the next
  // call reallocates the same `p`.
  EXPECT_EQ(GlobalReAlloc(p, 64, 0), nullptr) << "may not move without GMEM_MOVEABLE";
  auto* q = static_cast<uint8_t*>(GlobalReAlloc(p, 64, GMEM_MOVEABLE));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[7], 0x77);
  // GMEM_ZEROINIT was not passed here, yet the 56 added bytes are expected to be zero.
  for (int i = 8; i < 64; ++i) ASSERT_EQ(q[i], 0) << "grown byte " << i;
  ASSERT_NE(q, p) << "a block that grows beyond its memory moves";
  EXPECT_EQ(GlobalSize(p), 0u) << "the old address is no block any more";
  EXPECT_EQ(GlobalFree(q), nullptr);
  // Freeing twice has to be recognised as an unknown block and answered with the pointer, not
  // acted on.
  EXPECT_EQ(GlobalFree(q), q);
}

TEST(GlobalMemoryTest, ReAllocKeepsContentsAndNeverMovesALockedBlock) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_NE(h, nullptr);
  // This lock stays open on purpose for the next two calls and is closed by the GlobalUnlock after
  // them.
  std::memcpy(GlobalLock(h), "abcd", 4);
  EXPECT_EQ(GlobalReAlloc(h, 4096, GMEM_MOVEABLE), nullptr) << "locked: its address must stay valid";
  // Shrinking to 2 bytes needs no move, so it is allowed even under a lock. It cuts off "cd",
  // which the check of p[2] relies on.
  EXPECT_EQ(GlobalReAlloc(h, 2, 0), h) << "shrinking stays in place";
  GlobalUnlock(h);
  // The block is unlocked by now, so its memory may move while the handle stays the same; code
  // that kept the earlier address would have to lock again.
  EXPECT_EQ(GlobalReAlloc(h, 4096, GMEM_ZEROINIT), h) << "a movable block keeps its handle";
  EXPECT_EQ(GlobalSize(h), 4096u);
  const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(p, "ab", 2), 0);
  EXPECT_EQ(p[2], 0) << "bytes cut off and grown again come back zero";
  EXPECT_EQ(p[4095], 0);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY), nullptr) << "GMEM_MODIFY is not supported";
  GlobalFree(h);
}

TEST(GlobalMemoryTest, RefusesHostileSizesAndUnknownFlags) {
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, SIZE_MAX), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  // One byte more than 1 GiB is refused, a limit far below what the size type could express.
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, (size_t(1) << 30) + 1), nullptr);
  EXPECT_EQ(GlobalAlloc(0x8000, 4), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // A zero-byte block still has a valid handle, with size 0, that must be freed. Null would be
  // taken for a failure.
  HGLOBAL h = GlobalAlloc(GHND, 0);
  ASSERT_NE(h, nullptr) << "an empty block is a block";
  EXPECT_EQ(GlobalSize(h), 0u);
  // The failed call leaves the block with the caller, so the GlobalFree that follows is still
  // required.
  EXPECT_EQ(GlobalReAlloc(h, SIZE_MAX, GMEM_MOVEABLE), nullptr);
  GlobalFree(h);
}

// ---------------------------------------------------------------------------------------------
// The stream over a block.

std::string ReadAll(IStream* s, ULONG n) {
  // Asks for `n` bytes and trims the buffer to what was delivered. A short read, even of 0 bytes,
  // still has to return S_OK; the byte count is the sign of the end. EXPECT is used because ASSERT
  // needs a function that returns void.
  std::string out(n, '\0');
  ULONG got = 0;
  EXPECT_EQ(s->Read(out.data(), n, &got), S_OK);
  out.resize(got);
  return out;
}

// Returns the position that Seek reports, and its result through `hr` if wanted. A move of 0 from
// STREAM_SEEK_CUR is how the tests ask for the current position.
ULONGLONG SeekTo(IStream* s, LONGLONG move, DWORD origin, HRESULT* hr = nullptr) {
  LARGE_INTEGER li;
  li.QuadPart = move;
  ULARGE_INTEGER pos;
  // A marker that no test expects as a position, so a Seek that reports nothing back does not pass
  // by chance.
  pos.QuadPart = 0xDEAD;
  const HRESULT r = s->Seek(li, origin, &pos);
  if (hr) *hr = r;
  return pos.QuadPart;
}

TEST(HGlobalStreamTest, ReadsSeeksWritesAndGrowsItsBlock) {
  HGLOBAL h = GlobalAlloc(GHND, 4);
  ASSERT_NE(h, nullptr);
  std::memcpy(GlobalLock(h), "abcd", 4);
  GlobalUnlock(h);
  IStream* s = nullptr;
  // FALSE leaves the block with the test, which inspects it through `h` while the stream is alive
  // and frees it after the stream is gone.
  ASSERT_EQ(CreateStreamOnHGlobal(h, FALSE, &s), S_OK);

  EXPECT_EQ(ReadAll(s, 2), "ab");
  EXPECT_EQ(ReadAll(s, 10), "cd") << "a read stops at the end";
  EXPECT_EQ(ReadAll(s, 1), "");
  EXPECT_EQ(SeekTo(s, 1, STREAM_SEEK_SET), 1u);
  EXPECT_EQ(ReadAll(s, 1), "b");
  // Reading "b" at position 1 left the stream at 2, so one step back is 1 again.
  EXPECT_EQ(SeekTo(s, -1, STREAM_SEEK_CUR), 1u);
  // The end is 4, so this lands on 3, the position that both failed seeks below must preserve.
  EXPECT_EQ(SeekTo(s, -1, STREAM_SEEK_END), 3u);
  HRESULT hr;
  // 4 - 5 is -1, and a position before the first byte is refused.
  SeekTo(s, -5, STREAM_SEEK_END, &hr);
  EXPECT_EQ(hr, STG_E_INVALIDFUNCTION) << "before the start";
  SeekTo(s, 0, 7, &hr);
  EXPECT_EQ(hr, STG_E_INVALIDFUNCTION) << "no such origin";
  EXPECT_EQ(SeekTo(s, 0, STREAM_SEEK_CUR), 3u) << "a failed seek keeps the position";

  ULONG written = 0;
  // Writing 5 bytes at position 3 replaces the 'd' and runs past the end: 3 + 5 makes the new size
  // 8.
  EXPECT_EQ(s->Write("XYZ12", 5, &written), S_OK);
  EXPECT_EQ(written, 5u);
  STATSTG st;
  // STATFLAG_NONAME asks for no name, so there is no name string to free afterwards.
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.type, DWORD(STGTY_STREAM));
  EXPECT_EQ(st.cbSize.QuadPart, 8u);
  EXPECT_EQ(GlobalSize(h), 8u) << "the block grew under the same handle";

  EXPECT_EQ(SeekTo(s, 20, STREAM_SEEK_SET), 20u) << "seeking past the end is allowed";
  // The write, not the seek before it, enlarges the block. One byte at position 20 gives 21 bytes,
  // of which 8 to 19 were never written. The null pointer shows that the count of written bytes is
  // optional.
  EXPECT_EQ(s->Write("!", 1, nullptr), S_OK);
  EXPECT_EQ(GlobalSize(h), 21u);
  const auto* p = static_cast<const char*>(GlobalLock(h));
  EXPECT_EQ(std::string(p, 8), "abcXYZ12");
  EXPECT_EQ(std::string(p + 8, 12), std::string(12, '\0')) << "the gap is zero";
  EXPECT_EQ(p[20], '!');
  GlobalUnlock(h);

  HGLOBAL got = nullptr;
  EXPECT_EQ(GetHGlobalFromStream(s, &got), S_OK);
  EXPECT_EQ(got, h);
  EXPECT_EQ(s->Release(), 0u);
  EXPECT_EQ(GlobalSize(h), 21u) << "not freed without fDeleteOnRelease";
  GlobalFree(h);
}

TEST(HGlobalStreamTest, OwnBlockIsFreedOnReleaseAndGrowsInPieces) {
  // Compared as a difference, so blocks that are alive for other reasons do not disturb the test.
  const unsigned before = pv::LiveObjectCount(pv::ObjectKind::kGlobalMemory);
  IStream* s = nullptr;
  // A null handle makes the stream allocate its own block, which starts empty and grows with each
  // write.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  std::vector<uint8_t> data(100000);
  // The values repeat after 256 bytes, but pieces of 1000 are no multiple of that, so neighbouring
  // pieces differ and a swapped or lost one shows up in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  for (size_t at = 0; at < data.size(); at += 1000) ASSERT_EQ(s->Write(data.data() + at, 1000, nullptr), S_OK);
  HGLOBAL h = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(s, &h), S_OK);
  // The block must report exactly the 100 * 1000 bytes written, without any spare room reserved
  // for growth.
  ASSERT_EQ(GlobalSize(h), data.size());
  EXPECT_EQ(std::memcmp(GlobalLock(h), data.data(), data.size()), 0);
  GlobalUnlock(h);
  EXPECT_EQ(pv::LiveObjectCount(pv::ObjectKind::kGlobalMemory), before + 1);
  s->Release();
  // `h` was fetched before the release and serves here merely as a value to look up; the block
  // behind it is gone.
  EXPECT_EQ(GlobalFlags(h), UINT(GMEM_INVALID_HANDLE)) << "freed with the stream";
  EXPECT_EQ(pv::LiveObjectCount(pv::ObjectKind::kGlobalMemory), before);
}

TEST(HGlobalStreamTest, FailsCleanlyWhenItsBlockCannotGrowOrIsGone) {
  HGLOBAL h = GlobalAlloc(GHND, 2);
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(h, FALSE, &s), S_OK);
  // An open lock pins the address, so the 2-byte block cannot be grown to the 8 bytes the write
  // needs.
  ASSERT_NE(GlobalLock(h), nullptr);  // a caller holds the block's address
  // Starts at a wrong value so that the check for 0 proves the failing write sets the count.
  ULONG written = 99;
  EXPECT_EQ(s->Write("abcdefgh", 8, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 0u);
  GlobalUnlock(h);
  // The same write goes through once the lock is closed, so the earlier failure did not damage the
  // stream.
  EXPECT_EQ(s->Write("abcdefgh", 8, &written), S_OK);

  GlobalFree(h);  // freed behind the stream's back
  char buf[4];
  // Preset like `written` above: a failed read has to report 0 bytes and not leave the caller's
  // value.
  ULONG got = 99;
  SeekTo(s, 0, STREAM_SEEK_SET);
  EXPECT_EQ(s->Read(buf, 4, &got), STG_E_INVALIDHANDLE);
  EXPECT_EQ(got, 0u);
  STATSTG st;
  EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), STG_E_INVALIDHANDLE);
  s->Release();

  // `s` still holds the pointer of the released stream here; the failing call must replace it with
  // null, which the next line checks.
  EXPECT_EQ(CreateStreamOnHGlobal(h, FALSE, &s), E_INVALIDARG) << "a stale block";
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, FALSE, nullptr), E_INVALIDARG);
}

TEST(HGlobalStreamTest, AnswersItsInterfacesOnly) {
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  // All three interfaces lie on one inheritance chain, so they share one pointer. Each successful
  // query adds a reference, which the Release in the loop gives back.
  for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream}) {
    void* p = nullptr;
    EXPECT_EQ(s->QueryInterface(*iid, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(s));
    static_cast<IUnknown*>(p)->Release();
  }
  // A non-null start value shows that a failed query clears the output pointer, as COM requires.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(s->QueryInterface(IID_IPicture, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // Reaching 0 confirms that the queries above left no reference behind.
  EXPECT_EQ(s->Release(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Loading pictures.

TEST_F(OleTest, OleLoadPictureReadsFromTheStreamPosition) {
  const std::vector<uint8_t> bmp = FourByTwoBmp();
  struct Case {
    const char* label;
    size_t junkBefore;  // bytes before the picture
    size_t junkAfter;   // bytes after it
    size_t position;    // where the stream stands when OleLoadPicture is called
    LONG size;          // lSize
    bool decodes;
    size_t after;       // where the stream stands afterwards
  };
  // 78 bytes, so the case with 7 bytes of junk in front must leave the stream at 85.
  const size_t whole = bmp.size();
  const Case cases[] = {
      {"whole stream", 0, 0, 0, 0, true, whole},
      {"from the position to the end", 7, 0, 7, 0, true, 7 + whole},
      {"lSize bytes, the bytes after them not read", 7, 9, 7, LONG(whole), true, 7 + whole},
      {"lSize ends inside the header", 0, 0, 0, 30, false, 30},
      {"position at the end", 0, 0, whole, 0, false, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> bytes(c.junkBefore, 0xEE);
    bytes.insert(bytes.end(), bmp.begin(), bmp.end());
    bytes.insert(bytes.end(), c.junkAfter, 0xEE);
    IStream* s = StreamOver(bytes);
    ASSERT_NE(s, nullptr);
    SeekTo(s, LONGLONG(c.position), STREAM_SEEK_SET);
    void* out = reinterpret_cast<void*>(1);
    // An lSize of 0 means everything up to the end of the stream; otherwise exactly that many
    // bytes belong to the picture.
    const HRESULT hr = OleLoadPicture(s, c.size, FALSE, IID_IPicture, &out);
    EXPECT_EQ(SUCCEEDED(hr), c.decodes) << std::hex << hr;
    // The position is checked after failures too: the case limited to 30 bytes has consumed those
    // 30 although nothing could be decoded.
    EXPECT_EQ(SeekTo(s, 0, STREAM_SEEK_CUR), c.after);
    if (c.decodes) {
      ASSERT_NE(out, nullptr);
      LONG w = 0;
      static_cast<IPicture*>(out)->get_Width(&w);
      // Width is in hundredths of a millimetre: 4 * 2540 / 96 is 105.8, rounded to 106.
      EXPECT_EQ(w, 106) << "4 pixels at 96 dpi";
      static_cast<IPicture*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
    s->Release();
  }
}

TEST_F(OleTest, PictureObjectBasics) {
  // Index 1 is declared transparent, which is what makes get_Attributes report PICTURE_TRANSPARENT
  // below.
  IPicture* pic = LoadFromBytes(TinyGif(2, 2, {0, 1, 2, 3}, 1));
  ASSERT_NE(pic, nullptr);
  SHORT type = 0;
  EXPECT_EQ(pic->get_Type(&type), S_OK);
  EXPECT_EQ(type, PICTYPE_BITMAP);
  DWORD attributes = 0;
  EXPECT_EQ(pic->get_Attributes(&attributes), S_OK);
  EXPECT_EQ(attributes, DWORD(PICTURE_TRANSPARENT));
  void* p = nullptr;
  EXPECT_EQ(pic->QueryInterface(IID_IUnknown, &p), S_OK);
  // The query raised the count to 2, so giving that reference back must return 1.
  EXPECT_EQ(static_cast<IUnknown*>(p)->Release(), 1u);
  p = reinterpret_cast<void*>(1);
  EXPECT_EQ(pic->QueryInterface(IID_IStream, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(pic->get_Width(nullptr), E_POINTER);
  EXPECT_EQ(pic->Release(), 0u);

  IStream* s = StreamOver(FourByTwoBmp());
  p = reinterpret_cast<void*>(1);
  // The bytes are a valid picture; the call fails solely because the picture object has no such
  // interface.
  EXPECT_EQ(OleLoadPicture(s, 0, FALSE, IID_IStream, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  s->Release();
}

TEST_F(OleTest, ExtentIsHimetricAtTheScreenDpi) {
  std::vector<uint32_t> px(100 * 80, 0x00336699);
  const std::vector<uint8_t> bmp = TinyBmp(100, 80, px);
  // 100 pixels at 96 dpi are 2645.8 and round up to 2646; 80 pixels at 120 dpi are 1693.3 and
  // round down to 1693. The cases therefore cover both directions of rounding.
  struct Case {
    int dpi;
    LONG width, height;  // round(pixels * 2540 / dpi)
  };
  for (const Case& c : {Case{96, 2646, 2117}, Case{120, 2117, 1693}}) {
    SCOPED_TRACE(c.dpi);
    // Set before the picture is loaded, and each pass loads a new one, so no extent from the
    // previous resolution can carry over.
    PvSetScreenDpi(c.dpi);
    IPicture* pic = LoadFromBytes(bmp);
    ASSERT_NE(pic, nullptr);
    LONG w = 0, h = 0;
    EXPECT_EQ(pic->get_Width(&w), S_OK);
    EXPECT_EQ(pic->get_Height(&h), S_OK);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    // The module's conversion back gives the pixel size exactly.
    EXPECT_EQ((w * c.dpi + 1270) / 2540, 100);
    // Adding 1270, half of 2540, rounds to the nearest pixel: 2117 * 96 + 1270 is 204502, and
    // divided by 2540 that gives 80.
    EXPECT_EQ((h * c.dpi + 1270) / 2540, 80);
    pic->Release();
  }
}

TEST_F(OleTest, OleLoadPicturePathDecodesByContentAndRefusesTheRest) {
  // A folder of its own, so that runs of several builds at once do not meet.
  const std::filesystem::path dir =
      std::filesystem::path(testing::TempDir()) / ("platform_ole_test_" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  };
  std::vector<uint8_t> random(4096);
  // A fixed seed makes the "random" file the same on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (auto& b : random) b = uint8_t(rng());
  // The PNG signature and one complete IHDR chunk for a 1 x 1 image, 33 bytes with no image data
  // after them.
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0x90, 0x77, 0x53, 0xDE};
  // A BMP under a name with a two-byte, a three-byte and a four-byte (surrogate pair) character.
  write("pict\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80.jpg", FourByTwoBmp());
  write("signature.png", png);
  write("random.bin", random);
  write("empty.bmp", {});

  // Ends in a slash, so the case with an empty name passes the path of the directory itself.
  const std::u16string base = dir.u16string() + u"/";
  struct Case {
    const char* label;
    std::u16string name;
    bool decodes;
  };
  const Case cases[] = {
      {"BMP under a non-ASCII name", u"pict\u00E9\u20AC\U0001F600.jpg", true},
      {"missing file", u"no such file.bmp", false},
      {"PNG signature", u"signature.png", false},
      {"random bytes", u"random.bin", false},
      {"empty file", u"empty.bmp", false},
      {"a directory", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A local copy, because the function takes a non-const string pointer and the names in the
    // table are const.
    std::u16string path = base + c.name;
    void* out = reinterpret_cast<void*>(1);
    const HRESULT hr = OleLoadPicturePath(path.data(), nullptr, 0, 0, IID_IPicture, &out);
    EXPECT_EQ(SUCCEEDED(hr), c.decodes) << std::hex << hr;
    if (c.decodes) {
      ASSERT_NE(out, nullptr);
      static_cast<IPicture*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  // 0xD800 is the first half of a surrogate pair, and the '.' after it is no second half, so the
  // name has no valid UTF-8 form.
  std::u16string bad = base + u"x\xD800.bmp";  // an unpaired surrogate names no file
  void* out = reinterpret_cast<void*>(1);
  EXPECT_TRUE(FAILED(OleLoadPicturePath(bad.data(), nullptr, 0, 0, IID_IPicture, &out)));
  EXPECT_EQ(out, nullptr);
  // Comes last because the loop and the surrogate case both still use the folder.
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------------------------
// Render.

struct RenderCase {
  const char* label;
  int canvasW, canvasH;
  // The target rectangle in canvas pixels. It may reach outside the canvas, and a negative extent
  // mirrors.
  LONG x, y, cx, cy;
  bool upsideDown;  // source (0, 0, width, height) instead of the upright (0, height, width, -height)
  bool leftHalf;    // only the left half of the picture as the source
  // Must hold canvasW * canvasH entries, row by row from the top.
  std::vector<int> want;  // per canvas pixel: the picture pixel it shows, -1 for untouched
};

TEST_F(OleTest, RenderScalesClipsAndKeepsUpright) {
  IPicture* pic = LoadFromBytes(FourByTwoBmp());  // pixels 0 1 2 3 / 4 5 6 7
  ASSERT_NE(pic, nullptr);
  LONG hmW = 0, hmH = 0;
  pic->get_Width(&hmW);
  pic->get_Height(&hmH);
  // At 96 dpi the width is 106, so the half is exactly 53 and the source edge falls between pixels
  // 1 and 2.
  ASSERT_EQ(hmW % 2, 0) << "the left-half case needs an even extent";
  // Two cases traced: at 0.5x, canvas pixel 0 has its centre at source column 0.5 * 2 = 1 and row
  // 0.5 * 2 = 1, which is pixel 4 + 1 = 5; the next centre is column 3, so 7. With the target at
  // (-1, -1), canvas pixel (0, 0) shows column 1 of row 1, again 5.
  const RenderCase cases[] = {
      {"1:1", 4, 2, 0, 0, 4, 2, false, false, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"2x", 8, 4, 0, 0, 8, 4, false, false,
       {0, 0, 1, 1, 2, 2, 3, 3,  //
        0, 0, 1, 1, 2, 2, 3, 3,  //
        4, 4, 5, 5, 6, 6, 7, 7,  //
        4, 4, 5, 5, 6, 6, 7, 7}},
      {"0.5x takes the pixel centres", 2, 1, 0, 0, 2, 1, false, false, {5, 7}},
      {"clipped at the left and top", 3, 1, -1, -1, 4, 2, false, false, {5, 6, 7}},
      {"clipped at the right and bottom", 4, 2, 2, 1, 4, 2, false, false, {-1, -1, -1, -1, -1, -1, 0, 1}},
      {"inside a larger canvas", 6, 4, 1, 1, 4, 2, false, false,
       {-1, -1, -1, -1, -1, -1,  //
        -1, 0, 1, 2, 3, -1,      //
        -1, 4, 5, 6, 7, -1,      //
        -1, -1, -1, -1, -1, -1}},
      {"positive source height draws upside down", 4, 2, 0, 0, 4, 2, true, false, {4, 5, 6, 7, 0, 1, 2, 3}},
      {"negative width mirrors", 4, 2, 4, 0, -4, 2, false, false, {3, 2, 1, 0, 7, 6, 5, 4}},
      {"left half of the source", 4, 2, 0, 0, 4, 2, false, true, {0, 0, 1, 1, 4, 4, 5, 5}},
      {"entirely outside", 4, 2, 4, 2, 4, 2, false, false, {-1, -1, -1, -1, -1, -1, -1, -1}},
  };
  for (int bpp : {32, 24}) {
    for (const RenderCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(bpp) + " bits");
      Canvas canvas(c.canvasW, c.canvasH, bpp, kBackground);
      ASSERT_TRUE(canvas.ok());
      const LONG srcW = c.leftHalf ? hmW / 2 : hmW;
      // The source rectangle is in HIMETRIC units with y pointing up. An upright drawing therefore
      // starts at y = hmH and uses the height -hmH; starting at 0 with a positive height flips the
      // rows.
      const HRESULT hr = c.upsideDown ? pic->Render(canvas.dc(), c.x, c.y, c.cx, c.cy, 0, 0, srcW, hmH, nullptr)
                                      : pic->Render(canvas.dc(), c.x, c.y, c.cx, c.cy, 0, hmH, srcW, -hmH, nullptr);
      EXPECT_EQ(hr, S_OK);
      std::vector<uint32_t> want;
      // Turns picture pixel numbers into colours; -1 stands for the fill that drawing must not
      // have touched.
      for (int k : c.want) want.push_back(k < 0 ? kBackground : PictureColour(k));
      // The whole canvas is compared, so pixels drawn outside the target rectangle are found as
      // well as wrong ones inside it.
      const std::string diff = DiffPixels(canvas, want);
      EXPECT_TRUE(diff.empty()) << diff;
    }
  }
  pic->Release();
}

TEST_F(OleTest, RenderLeavesTransparentPixelsUntouched) {
  // Indices 0 1 / 2 1; index 1 is transparent.
  IPicture* pic = LoadFromBytes(TinyGif(2, 2, {0, 1, 2, 1}, 1));
  ASSERT_NE(pic, nullptr);
  LONG hmW = 0, hmH = 0;
  pic->get_Width(&hmW);
  pic->get_Height(&hmH);
  const uint32_t c0 = kGifPalette[0], c2 = kGifPalette[2], bg = kBackground;
  for (int bpp : {32, 24}) {
    SCOPED_TRACE(std::to_string(bpp) + " bits");
    {
      Canvas canvas(2, 2, bpp, bg);
      ASSERT_TRUE(canvas.ok());
      EXPECT_EQ(pic->Render(canvas.dc(), 0, 0, 2, 2, 0, hmH, hmW, -hmH, nullptr), S_OK);
      const std::string diff = DiffPixels(canvas, {c0, bg, c2, bg});
      EXPECT_TRUE(diff.empty()) << "1:1\n" << diff;
    }
    {
      // At twice the size each picture pixel becomes a 2 x 2 block, so the transparent right
      // column must leave two whole canvas columns untouched.
      Canvas canvas(4, 4, bpp, bg);
      ASSERT_TRUE(canvas.ok());
      EXPECT_EQ(pic->Render(canvas.dc(), 0, 0, 4, 4, 0, hmH, hmW, -hmH, nullptr), S_OK);
      const std::string diff = DiffPixels(canvas, {c0, c0, bg, bg,  //
                                                   c0, c0, bg, bg,  //
                                                   c2, c2, bg, bg,  //
                                                   c2, c2, bg, bg});
      EXPECT_TRUE(diff.empty()) << "2x\n" << diff;
    }
  }
  // The pointer is reused for the next picture, so the first one has to be released here.
  pic->Release();

  // Indices 0 1 2 / 2 0 1, drawn 1:1 one column left of the canvas: its columns 1 and 2 show.
  pic = LoadFromBytes(TinyGif(3, 2, {0, 1, 2, 2, 0, 1}, 1));
  ASSERT_NE(pic, nullptr);
  pic->get_Width(&hmW);
  pic->get_Height(&hmH);
  for (int bpp : {32, 24}) {
    SCOPED_TRACE(std::to_string(bpp) + " bits");
    Canvas canvas(2, 2, bpp, bg);
    ASSERT_TRUE(canvas.ok());
    // With x = -1, canvas column 0 shows picture column 1. The top row is then index 1
    // (transparent) and 2, the bottom row 0 and 1 (transparent).
    EXPECT_EQ(pic->Render(canvas.dc(), -1, 0, 3, 2, 0, hmH, hmW, -hmH, nullptr), S_OK);
    const std::string diff = DiffPixels(canvas, {bg, c2, c0, bg});
    EXPECT_TRUE(diff.empty()) << "cut on the left\n" << diff;
  }
  pic->Release();
}

TEST_F(OleTest, RenderIntoAPalettedSurfaceMapsToThePalette) {
  IPicture* pic = LoadFromBytes(TinyGif(2, 2, {0, 1, 2, 3}, 1));
  ASSERT_NE(pic, nullptr);
  LONG hmW = 0, hmH = 0;
  pic->get_Width(&hmW);
  pic->get_Height(&hmH);
  // Index 0 is the background; the GIF's colours sit at 5 to 8, with a duplicate of colour 1 at 9.
  std::vector<uint32_t> palette(16, 0x00FFFFFF);
  palette[0] = kBackground;
  for (int i = 0; i < 4; ++i) palette[size_t(5 + i)] = kGifPalette[i];
  // Makes the colour of index 1 ambiguous: a renderer that wrote the pixel after all would find
  // index 6 first and could turn the 9 into a 6.
  palette[9] = kGifPalette[1];
  Canvas canvas(2, 2, 8, 9, palette);  // every pixel starts at index 9
  ASSERT_TRUE(canvas.ok());
  EXPECT_EQ(pic->Render(canvas.dc(), 0, 0, 2, 2, 0, hmH, hmW, -hmH, nullptr), S_OK);
  // The opaque GIF colours 0, 2 and 3 sit at palette entries 5, 7 and 8.
  const std::string diff = DiffPixels(canvas, {5, 9, 7, 8});
  EXPECT_TRUE(diff.empty()) << "the transparent pixel keeps its index 9 although 6 has the same colour\n" << diff;
  pic->Release();
}

TEST_F(OleTest, RenderRefusesBadArguments) {
  IPicture* pic = LoadFromBytes(FourByTwoBmp());
  ASSERT_NE(pic, nullptr);
  LONG hmW = 0, hmH = 0;
  pic->get_Width(&hmW);
  pic->get_Height(&hmH);
  Canvas canvas(4, 2, 32, kBackground);
  ASSERT_TRUE(canvas.ok());
  // Each row spoils one argument of an otherwise valid call, so the refusal can be traced to that
  // argument.
  struct Case {
    const char* label;
    HDC dc;
    LONG cx, cy, cxSrc, cySrc;
  };
  const Case cases[] = {
      {"null DC", nullptr, 4, 2, hmW, -hmH},
      {"handle that is no DC", reinterpret_cast<HDC>(uintptr_t(0x7777)), 4, 2, hmW, -hmH},
      {"zero width", canvas.dc(), 0, 2, hmW, -hmH},
      {"zero height", canvas.dc(), 4, 0, hmW, -hmH},
      {"zero source width", canvas.dc(), 4, 2, 0, -hmH},
      {"zero source height", canvas.dc(), 4, 2, hmW, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(pic->Render(c.dc, 0, 0, c.cx, c.cy, 0, hmH, c.cxSrc, c.cySrc, nullptr), E_INVALIDARG);
  }
  // Checked before the extreme calls below, because those succeed and may draw. It shows that none
  // of the refused calls drew anything first.
  const std::string diff = DiffPixels(canvas, std::vector<uint32_t>(8, kBackground));
  EXPECT_TRUE(diff.empty()) << diff;
  // Extreme extents are clipped, not overflowed.
  EXPECT_EQ(pic->Render(canvas.dc(), -0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF,
                        0x7FFFFFFF, -0x7FFFFFFF, nullptr),
            S_OK);
  // -0x7FFFFFFF - 1 is the lowest 32-bit value, whose negation does not fit in 32 bits. This call
  // covers the mirrored direction; for both extreme calls only the result code is checked, not the
  // pixels.
  EXPECT_EQ(pic->Render(canvas.dc(), 0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF - 1, -0x7FFFFFFF - 1, 0x7FFFFFFF,
                        -0x7FFFFFFF - 1, -0x7FFFFFFF - 1, 0x7FFFFFFF, nullptr),
            S_OK);
  pic->Release();
}

// A large picture drawn whole and unscaled into a surface of its layout hands its pixels over instead
// of copying them (large surfaces have a mapping of their own, and a thread that maps their pages in
// ahead of the writer). Whatever way the pixels take, every target must end up showing the picture,
// the picture must stay drawable, and fresh surfaces must read zero. From a file the picture is
// decoded as the file is read, and decodes anew from the file it keeps open.
class LargePicture : public OleTest, public testing::WithParamInterface<bool> {};

// Runs each LargePicture test twice; the name suffix shows whether the picture came from memory
// (false) or from a file (true).
INSTANTIATE_TEST_SUITE_P(Sources, LargePicture, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "File" : "Bytes"; });

TEST_P(LargePicture, DrawsTheSameWhicheverWayItsPixelsGo) {
  constexpr int kW = 4096, kH = 2048;  // 24 MiB at 24 bits: a surface with a mapping of its own
  // The pixels move into a target of the pictures' format, the screen's; a 32-bit one takes a copy.
  constexpr int kScreenDepth = 24;
  std::vector<uint32_t> px(size_t(kW) * kH);
  // The largest value is 4095 * 7 + 2047 * 13 = 55276, so the mask never cuts anything. Neighbours
  // differ in both directions, which exposes a shift by a pixel or a row. kBackground is 66051,
  // above this range, so a pixel left undrawn cannot pass as picture.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) px[size_t(y) * kW + size_t(x)] = uint32_t(x * 7 + y * 13) & 0xFFFFFF;
  const std::filesystem::path file =
      std::filesystem::path(testing::TempDir()) / ("platform_ole_large_" + std::to_string(std::random_device()()));
  IPicture* pic = nullptr;
  if (GetParam()) {
    const std::vector<uint8_t> bytes = TinyBmp(kW, kH, px);
    // The statement closes the file before it is opened again for loading.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    std::u16string path = file.u16string();
    void* out = nullptr;
    ASSERT_EQ(OleLoadPicturePath(path.data(), nullptr, 0, 0, IID_IPicture, &out), S_OK);
    pic = static_cast<IPicture*>(out);
  } else {
    pic = LoadFromBytes(TinyBmp(kW, kH, px));
  }
  ASSERT_NE(pic, nullptr);
  LONG hmW = 0, hmH = 0;
  pic->get_Width(&hmW);
  pic->get_Height(&hmH);
  // Taken while the picture holds its decoded pixels and no canvas exists, so it stands for one
  // surface.
  const size_t withPicture = PvBitmapBytesInUse();
  // Returns the first differing position as "x,y", or an empty string if all match. Stopping there
  // keeps the message short for a picture of 8 million pixels.
  auto differsAt = [&](const Canvas& c) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (c.Get(x, y) != px[size_t(y) * kW + size_t(x)]) return std::to_string(x) + "," + std::to_string(y);
    return std::string();
  };
  {
    Canvas fresh(kW, kH, kScreenDepth, 0);  // a fill of 0 writes zeros over whatever is there: still must read 0
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh.Get(kW - 1, kH - 1), 0u);
  }
  // Drawn whole (the pixels move), drawn whole again (the picture decodes anew), then mirrored, which
  // copies; each into a target first filled with another colour.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Declared inside the loop, so the first canvas, along with the pixels it took over, is gone
    // before the second round. The picture then has to produce its pixels again.
    Canvas canvas(kW, kH, kScreenDepth, kBackground);
    ASSERT_TRUE(canvas.ok());
    ASSERT_EQ(pic->Render(canvas.dc(), 0, 0, kW, kH, 0, hmH, hmW, -hmH, nullptr), S_OK);
    EXPECT_EQ(differsAt(canvas), "");
    // Had the pixels been copied, both the picture's surface and the canvas would count here.
    EXPECT_EQ(PvBitmapBytesInUse(), withPicture) << "the picture's pixels became the canvas's: one surface left";
  }
  Canvas mirrored(kW, kH, 32, kBackground);  // and another depth
  ASSERT_TRUE(mirrored.ok());
  ASSERT_EQ(pic->Render(mirrored.dc(), 0, 0, kW, kH, 0, 0, hmW, hmH, nullptr), S_OK);  // upside down
  // With the positive source height, canvas row 0 shows the last picture row, and the last canvas
  // row shows the first.
  EXPECT_EQ(mirrored.Get(5, 0), px[size_t(kH - 1) * kW + 5]);
  EXPECT_EQ(mirrored.Get(5, kH - 1), px[5]);
  // A target of another layout (bottom-up rows) takes the copy; its rows still come out upright.
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER), 0);
  auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
  // The positive kH is what makes the rows bottom-up, in contrast to Canvas. At 32 bits there is
  // no colour table, so the header alone is enough.
  bmi->bmiHeader = {sizeof(BITMAPINFOHEADER), kW, kH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bottomUp = CreateDIBSection(nullptr, bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bottomUp, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bottomUp);
  ASSERT_EQ(pic->Render(dc, 0, 0, kW, kH, 0, hmH, hmW, -hmH, nullptr), S_OK);
  // In a bottom-up bitmap the top row is the last one in memory, after 2047 rows of 4096 * 4
  // bytes.
  const uint8_t* topRow = static_cast<const uint8_t*>(bits) + size_t(kH - 1) * kW * 4;
  // Bytes 12 to 14 are blue, green and red of pixel 3, at 4 bytes a pixel.
  EXPECT_EQ(uint32_t(topRow[12]) | uint32_t(topRow[13]) << 8 | uint32_t(topRow[14]) << 16, px[3]);
  // The same order as in the Canvas destructor: deselect, delete the DC, then delete the bitmap.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bottomUp);
  pic->Release();
  // Follows the picture's Release because a picture loaded from a file keeps it open. When the
  // pixels came from memory there is no such file, and remove then simply returns false.
  std::filesystem::remove(file);
}

// ---------------------------------------------------------------------------------------------
// Interface layout.

// The vtable slot of a virtual member function. Itanium C++ ABI (GCC and Clang, also for MinGW): a
// pointer to a virtual member function holds 1 + the byte offset of its slot.
template <class M>
long VtableSlot(M member) {
  // The two words of a member function pointer in that ABI: the function or slot value, and an
  // adjustment of the object pointer, which is not needed here.
  struct Representation {
    uintptr_t ptr;
    ptrdiff_t adj;
  };
  // Stops the build on an ABI whose member pointers have another size, where the copy below would
  // misread them.
  static_assert(sizeof(M) == sizeof(Representation));
  Representation r;
  std::memcpy(&r, &member, sizeof r);
  // For a virtual function the low bit is set by the added 1; a non-virtual one holds a plain code
  // address, taken here to be even. The result -1 matches no expected slot and so fails the test.
  if ((r.ptr & 1) == 0) return -1;  // not virtual
  // With 8-byte pointers, slot 5 lies at offset 40 and is stored as 41; (41 - 1) / 8 gives 5
  // again.
  return long((r.ptr - 1) / sizeof(void*));
}

TEST(InterfaceLayoutTest, VtableSlotsFollowWin32Order) {
  static_assert(!std::has_virtual_destructor_v<IUnknown>, "a destructor would take a vtable slot");
  // One pointer in size means one vtable and no data members, so the slot numbers below describe
  // the complete binary layout.
  static_assert(sizeof(IPicture) == sizeof(void*) && sizeof(IStream) == sizeof(void*));
  struct Slot {
    const char* name;
    long slot, want;
  };
  // Binary callers reach these methods by slot number, not by name, so reordering a declaration
  // would make them call the wrong function. Both interfaces inherit the three IUnknown slots,
  // which is why their own methods start at 3.
  const Slot slots[] = {
      {"IUnknown::QueryInterface", VtableSlot(&IPicture::QueryInterface), 0},
      {"IUnknown::AddRef", VtableSlot(&IPicture::AddRef), 1},
      {"IUnknown::Release", VtableSlot(&IPicture::Release), 2},
      {"IPicture::get_Handle", VtableSlot(&IPicture::get_Handle), 3},
      {"IPicture::get_hPal", VtableSlot(&IPicture::get_hPal), 4},
      {"IPicture::get_Type", VtableSlot(&IPicture::get_Type), 5},
      {"IPicture::get_Width", VtableSlot(&IPicture::get_Width), 6},
      {"IPicture::get_Height", VtableSlot(&IPicture::get_Height), 7},
      {"IPicture::Render", VtableSlot(&IPicture::Render), 8},
      {"IPicture::set_hPal", VtableSlot(&IPicture::set_hPal), 9},
      {"IPicture::get_CurDC", VtableSlot(&IPicture::get_CurDC), 10},
      {"IPicture::SelectPicture", VtableSlot(&IPicture::SelectPicture), 11},
      {"IPicture::get_KeepOriginalFormat", VtableSlot(&IPicture::get_KeepOriginalFormat), 12},
      {"IPicture::put_KeepOriginalFormat", VtableSlot(&IPicture::put_KeepOriginalFormat), 13},
      {"IPicture::PictureChanged", VtableSlot(&IPicture::PictureChanged), 14},
      {"IPicture::SaveAsFile", VtableSlot(&IPicture::SaveAsFile), 15},
      {"IPicture::get_Attributes", VtableSlot(&IPicture::get_Attributes), 16},
      {"ISequentialStream::Read", VtableSlot(&IStream::Read), 3},
      {"ISequentialStream::Write", VtableSlot(&IStream::Write), 4},
      {"IStream::Seek", VtableSlot(&IStream::Seek), 5},
      {"IStream::SetSize", VtableSlot(&IStream::SetSize), 6},
      {"IStream::CopyTo", VtableSlot(&IStream::CopyTo), 7},
      {"IStream::Commit", VtableSlot(&IStream::Commit), 8},
      {"IStream::Revert", VtableSlot(&IStream::Revert), 9},
      {"IStream::LockRegion", VtableSlot(&IStream::LockRegion), 10},
      {"IStream::UnlockRegion", VtableSlot(&IStream::UnlockRegion), 11},
      {"IStream::Stat", VtableSlot(&IStream::Stat), 12},
      {"IStream::Clone", VtableSlot(&IStream::Clone), 13},
  };
  for (const Slot& s : slots) EXPECT_EQ(s.slot, s.want) << s.name;
}

TEST(InterfaceLayoutTest, InterfaceIdentifiers) {
  // Written out in full so that the constant is compared with independent bytes. A wrong
  // identifier would make QueryInterface reject callers that use the standard value.
  const GUID picture = {0x7BF80980, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};
  EXPECT_TRUE(IsEqualGUID(IID_IPicture, picture));
  EXPECT_TRUE(IID_IUnknown == GUID({0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}));
  EXPECT_TRUE(IID_IStream == GUID({0x0000000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}));
  // The two differ in the first field alone, so this catches a comparison that looks only at the
  // common tail.
  EXPECT_FALSE(IID_IStream == IID_IUnknown);
}

}  // namespace
