// SetDIBits and GetDIBits: every DIB depth in both row orders to and from bitmaps of every depth,
// scan-line ranges, colour conversion and palettes, header queries, refused arguments and faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"

namespace {

// Checks pixel transfers by packing pictures into DIB bytes with Pack, sending them through
// SetDIBits and reading the result back in two ways: GetPixel on a DC that has the bitmap
// selected, and GetDIBits into a fresh buffer. GetRaw, PutRaw and Pattern share one value
// convention, so the same lambda can fill a buffer and serve as the expectation. Tests pass the
// fixture's dc_ to the calls and use a Selected to look at pixels. A bitmap has to leave its DC
// before DeleteObject, and TearDown compares the live bitmap count with the one taken in SetUp.
struct Info {
  // The header must stay the first member with the table right behind it, since get() passes the
  // whole struct off as a BITMAPINFO. That type declares a single colour; 256 entries here give
  // GetDIBits room to write a full 8-bit palette.
  BITMAPINFOHEADER h{};
  RGBQUAD colours[256]{};
  BITMAPINFO* get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// A negative height makes the header describe a top-down DIB. biClrUsed stays 0, which for 1, 4
// and 8 bits means a full table of 1 << bpp entries; a test with a shorter table sets it
// afterwards.
Info MakeInfo(int width, int height, int bpp) {
  Info info;
  info.h.biSize = sizeof(BITMAPINFOHEADER);
  info.h.biWidth = width;
  info.h.biHeight = height;
  info.h.biPlanes = 1;
  info.h.biBitCount = WORD(bpp);
  info.h.biCompression = BI_RGB;
  return info;
}

// Rounds the bits of a row up to whole 32-bit words. 13 pixels at 24 bits are 312 bits, (312 + 31)
// / 32 = 10 words, so 40 bytes; 13 pixels at 1 bit still take one word, 4 bytes.
size_t Stride(int width, int bpp) { return size_t((width * bpp + 31) / 32 * 4); }

// Repeats the top three bits in the low ones, so 0 stays 0 and 31 becomes 248 + 7 = 255. Shifting
// right by 3 gives the five bits back, so such values pass through PutRaw and GetRaw unchanged.
uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// A pixel value as the tests handle it: a palette index for 1, 4 and 8 bits, else 0x00RRGGBB (blue in
// the low byte, as a 32-bit DIB holds it).
uint32_t GetRaw(const uint8_t* row, int bpp, int x) {
  switch (bpp) {
    case 1:
    case 4: {
      // The leftmost pixel sits in the highest bits of a byte. At 4 bits and x = 3, bit is 12, so
      // byte 1 is shifted by 8 - 4 - 4 = 0 and the low nibble is read.
      const int bit = x * bpp;
      return (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
    }
    case 8:
      return row[x];
    case 16: {
      // A little-endian word with blue in bits 0 to 4, green in 5 to 9 and red in 10 to 14. The
      // top bit is dropped.
      const uint32_t v = row[2 * x] | uint32_t(row[2 * x + 1]) << 8;
      return Expand5(v & 31) | Expand5((v >> 5) & 31) << 8 | Expand5((v >> 10) & 31) << 16;
    }
    case 24:
      return row[3 * x] | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
    default:
      // The fourth byte of a 32-bit pixel is left out of the value, so a test that cares about it
      // has to look at the bytes itself.
      return row[4 * x] | uint32_t(row[4 * x + 1]) << 8 | uint32_t(row[4 * x + 2]) << 16;
  }
}

// The inverse of GetRaw. At 1 and 4 bits v must fit the depth, because it is not masked and higher
// bits would run into the neighbouring pixel.
void PutRaw(uint8_t* row, int bpp, int x, uint32_t v) {
  switch (bpp) {
    case 1:
    case 4: {
      const int bit = x * bpp, shift = 8 - bpp - bit % 8;
      // Clears this pixel's bits before setting them, so the pixels that share the byte keep
      // theirs whatever the order of writing.
      row[bit / 8] = uint8_t((row[bit / 8] & ~(((1u << bpp) - 1) << shift)) | (v << shift));
      return;
    }
    case 8:
      row[x] = uint8_t(v);
      return;
    case 16: {
      // Keeps the top five bits of each channel: blue from bits 3 to 7, green from 11 to 15, red
      // from 19 to 23. 0x0000FF becomes 0x001F and 0xFF0000 becomes 0x7C00.
      const uint32_t p = ((v >> 3) & 31) | ((v >> 11) & 31) << 5 | ((v >> 19) & 31) << 10;
      row[2 * x] = uint8_t(p);
      row[2 * x + 1] = uint8_t(p >> 8);
      return;
    }
    default:
      // Serves 24 and 32 bits, at 3 or 4 bytes a pixel. The fourth byte keeps what the buffer
      // held, which is 0 in a buffer from Pack.
      row[size_t(x) * (bpp / 8)] = uint8_t(v);
      row[size_t(x) * (bpp / 8) + 1] = uint8_t(v >> 8);
      row[size_t(x) * (bpp / 8) + 2] = uint8_t(v >> 16);
      return;
  }
}

// Distinctive values over picture coordinates (y = 0 is the top row); 16-bit values survive 5-5-5.
uint32_t Pattern(int bpp, int x, int y) {
  switch (bpp) {
    case 1:
      // 2 * y cannot change the low bit, so the product term is what makes rows differ: row 0
      // begins 0, 1, 0, 1 while row 1 begins 0, 0, 0, 1, 1, 1.
      return uint32_t(x + 2 * y + (x * y) % 3) & 1;
    case 4:
      return uint32_t(x * 3 + y * 5 + 1) % 16;
    case 8:
      return uint32_t(x * 29 + y * 71 + 5) % 256;
    case 16:
      return Expand5((x + y * 13 + 9) & 31) | Expand5((x * 5 + y * 11 + 3) & 31) << 8 |
             Expand5((x * 7 + y * 3) & 31) << 16;
    default:
      // Blue follows x, green follows y and red follows both, so swapped channels, turned rows and
      // shifted columns all change the value. At (1, 2) blue is 47, green 111 and red 42, which
      // gives 0x2A6F2F.
      return uint32_t((x * 40 + 7) & 255) | uint32_t((y * 50 + 11) & 255) << 8 |
             uint32_t(((x + y) * 13 + 3) & 255) << 16;
  }
}

// DIB bytes of a picture: buffer row s is scan line s, which is picture row s of a top-down DIB and
// picture row height - 1 - s of a bottom-up one.
std::vector<uint8_t> Pack(int width, int height, int bpp, bool topDown,
                          const std::function<uint32_t(int, int)>& value) {
  const size_t stride = Stride(width, bpp);
  // Zeroed, so the row padding and the fourth bytes of 32-bit pixels have a known value.
  std::vector<uint8_t> bytes(stride * height, 0);
  for (int s = 0; s < height; ++s) {
    // The callback is given picture coordinates, so one lambda describes the same upright picture
    // for either row order.
    for (int x = 0; x < width; ++x) PutRaw(&bytes[s * stride], bpp, x, value(x, topDown ? s : height - 1 - s));
  }
  return bytes;
}

// Swaps red and blue: a COLORREF has red in its low byte, the tests' values have blue there.
// 0xFF0000 turns into RGB(255, 0, 0), which is 0x0000FF as a number.
COLORREF ColourOf(uint32_t bgr) { return RGB((bgr >> 16) & 255, (bgr >> 8) & 255, bgr & 255); }
COLORREF ColourOf(const RGBQUAD& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }

std::string Hex(uint32_t v) {
  char text[16];
  // A COLORREF therefore prints as blue, green, red. Six digits are a minimum: CLR_INVALID prints
  // as eight, which still fits the buffer.
  std::snprintf(text, sizeof text, "%06X", unsigned(v));
  return text;
}

// Compares every pixel of DIB bytes with the expected values, listing the first differences.
void ExpectDib(const std::vector<uint8_t>& bytes, int width, int height, int bpp, bool topDown,
               const std::function<uint32_t(int, int)>& expected) {
  const size_t stride = Stride(width, bpp);
  std::string diff;
  int count = 0;
  for (int s = 0; s < height; ++s) {
    const int y = topDown ? s : height - 1 - s;
    for (int x = 0; x < width; ++x) {
      const uint32_t got = GetRaw(&bytes[s * stride], bpp, x), want = expected(x, y);
      // count++ runs just for a differing pixel, so count ends as the full total while the text
      // stops after 16 entries.
      if (got != want && count++ < 16)
        diff += " (" + std::to_string(x) + "," + std::to_string(y) + ") got " + Hex(got) + " want " + Hex(want);
    }
  }
  EXPECT_EQ(count, 0) << count << " pixels differ:" << diff;
}

// GetPixel works in picture coordinates whatever the row order of the bitmap, so this checks
// SetDIBits without leaning on GetDIBits. The bitmap must be selected into dc and be at least
// width x height, as GetPixel returns CLR_INVALID outside it.
void ExpectPixels(HDC dc, int width, int height, const std::function<COLORREF(int, int)>& expected) {
  std::string diff;
  int count = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const COLORREF got = GetPixel(dc, x, y), want = expected(x, y);
      if (got != want && count++ < 16)
        diff += " (" + std::to_string(x) + "," + std::to_string(y) + ") got " + Hex(got) + " want " + Hex(want);
    }
  }
  EXPECT_EQ(count, 0) << count << " pixels differ:" << diff;
}

// A memory DC with a bitmap selected for GetPixel, put back on destruction.
class Selected {
 public:
  // The second initialiser uses dc_, which works because dc_ is declared before old_ and members
  // are initialised in the order of declaration.
  explicit Selected(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)), old_(SelectObject(dc_, bitmap)) {}
  // Putting the old bitmap back first frees the tested one, so DeleteObject succeeds once the
  // scope has ended.
  ~Selected() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

class DiBits : public ::testing::Test {
 protected:
  void SetUp() override {
    PvClearFaults();
    dc_ = CreateCompatibleDC(nullptr);
    // Taken as a baseline, so bitmaps that were alive before the test do not matter. The stock
    // bitmap in dc_ is not counted.
    before_ = PvLiveObjects(OBJ_BITMAP);
  }
  void TearDown() override {
    DeleteDC(dc_);
    PvClearFaults();
    // Also catches a DeleteObject that was refused because the bitmap was still selected, even
    // where a test ignores its result.
    EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), before_) << "a bitmap leaked";
  }
  // The caller owns the section and must delete it. A negative height makes it top-down. Without
  // colours the table of a paletted section is all zeros, as MakeInfo leaves it.
  HBITMAP Dib(int width, int height, int bpp, const RGBQUAD* colours = nullptr, int count = 0) {
    Info info = MakeInfo(width, height, bpp);
    if (colours) {
      std::memcpy(info.colours, colours, sizeof(RGBQUAD) * count);
      info.h.biClrUsed = DWORD(count);
    }
    // CreateDIBSection wants somewhere to put the pixel pointer. It is dropped here, since these
    // tests reach the pixels through the transfer calls and GetPixel.
    void* bits;
    return CreateDIBSection(dc_, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  }
  HDC dc_ = nullptr;
  unsigned before_ = 0;
};

// ---- Round trips ---------------------------------------------------------------------------------

enum class Target { kDibSection, kDeviceDependent };

struct RoundTrip {
  int bpp;
  bool topDown;
  Target target;
};

// GoogleTest finds this overload through the namespace of RoundTrip and uses it in failure
// messages; without it the parameter would be shown as raw bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) {
  *os << c.bpp << " bits, " << (c.topDown ? "top-down" : "bottom-up") << ", into a "
      << (c.target == Target::kDibSection ? "DIB section" : "device-dependent bitmap");
}

// Makes the suffix of the test name, which has to be unique and free of spaces and punctuation,
// unlike the text of PrintTo. An example is 16bitsTopDownIntoDdb.
std::string Name(const testing::TestParamInfo<RoundTrip>& p) {
  return std::to_string(p.param.bpp) + "bits" + (p.param.topDown ? "TopDown" : "BottomUp") +
         (p.param.target == Target::kDibSection ? "IntoDibSection" : "IntoDdb");
}

class DiBitsRoundTrip : public DiBits, public ::testing::WithParamInterface<RoundTrip> {};

// Rows written in one format come back unchanged in it, upright, and in the other row order too; a
// paletted bitmap of the same depth keeps the palette, which GetDIBits hands back.
TEST_P(DiBitsRoundTrip, RowsComeBackUnchanged) {
  const RoundTrip c = GetParam();
  // 13 pixels leave the last byte of a 1- or 4-bit row partly used and give rows padding at each
  // tested depth but 32. An odd height has a middle row that stays in place when rows are turned
  // over.
  constexpr int kWidth = 13, kHeight = 5;
  // Bitmaps are not made with 16 bits, so those rows are stored at 24. Pattern builds their
  // channels with Expand5, so cutting them back to five bits on the read loses nothing.
  const int bitmapBpp = c.bpp == 16 ? 24 : c.bpp;
  const bool paletted = c.bpp <= 8;
  // 2, 16 or 256 entries, and 0 for the true-colour depths, where the copies and loops over the
  // palette then do nothing.
  const int entries = paletted ? 1 << c.bpp : 0;

  RGBQUAD palette[256] = {};
  // The factors are odd, so no channel value repeats within 256 entries. Distinct colours matter:
  // with a duplicate, matching by colour could pick another index and the row would not come back
  // as written.
  for (int i = 0; i < entries; ++i) palette[i] = RGBQUAD{BYTE(i * 53 + 29), BYTE(i * 91 + 17), BYTE(i * 37 + 5), 0};
  HBITMAP bitmap;
  if (c.target == Target::kDibSection) {
    // The section's own row order is the opposite of the transfer's.
    bitmap = Dib(kWidth, c.topDown ? kHeight : -kHeight, bitmapBpp, paletted ? palette : nullptr, entries);
  } else {
    bitmap = CreateBitmap(kWidth, kHeight, 1, UINT(bitmapBpp), nullptr);
    Info query = MakeInfo(kWidth, kHeight, c.bpp);
    if (paletted) {
      // Null bits ask for the header and colour table without any pixels.
      ASSERT_NE(GetDIBits(dc_, bitmap, 0, kHeight, nullptr, query.get(), DIB_RGB_COLORS), 0);
      std::memcpy(palette, query.colours, sizeof palette);  // a device-dependent bitmap has its own palette
    }
  }
  ASSERT_NE(bitmap, nullptr);

  const auto pattern = [&](int x, int y) { return Pattern(c.bpp, x, y); };
  Info info = MakeInfo(kWidth, c.topDown ? -kHeight : kHeight, c.bpp);
  // The transfer names the bitmap's own palette, so matching colours maps each index to itself.
  std::memcpy(info.colours, palette, sizeof(RGBQUAD) * entries);
  const std::vector<uint8_t> data = Pack(kWidth, kHeight, c.bpp, c.topDown, pattern);
  EXPECT_EQ(SetDIBits(dc_, bitmap, 0, kHeight, data.data(), info.get(), DIB_RGB_COLORS), kHeight);
  {
    // The selection ends with this block, which leaves the bitmap free for the reads and the
    // DeleteObject below.
    Selected selected(bitmap);
    ExpectPixels(selected.dc(), kWidth, kHeight, [&](int x, int y) {
      const uint32_t v = pattern(x, y);
      return paletted ? ColourOf(palette[v]) : ColourOf(v);
    });
  }

  // The first pass reads in the order of writing, the second in the opposite one, which needs the
  // rows turned over. The expectation is the same for both, being in picture coordinates.
  for (bool topDown : {c.topDown, !c.topDown}) {
    SCOPED_TRACE(topDown ? "read top-down" : "read bottom-up");
    Info out = MakeInfo(kWidth, topDown ? -kHeight : kHeight, c.bpp);
    std::vector<uint8_t> back(Stride(kWidth, c.bpp) * kHeight, 0);
    EXPECT_EQ(GetDIBits(dc_, bitmap, 0, kHeight, back.data(), out.get(), DIB_RGB_COLORS), kHeight);
    ExpectDib(back, kWidth, kHeight, c.bpp, topDown, pattern);
    for (int i = 0; i < entries; ++i) {
      // The table in out started as zeros, so its colours have been written by GetDIBits.
      ASSERT_EQ(ColourOf(out.colours[i]), ColourOf(palette[i])) << "colour table entry " << i;
    }
  }
  EXPECT_TRUE(DeleteObject(bitmap));
}

// Six depths, two row orders and two targets give 24 cases.
std::vector<RoundTrip> AllRoundTrips() {
  std::vector<RoundTrip> all;
  for (int bpp : {1, 4, 8, 16, 24, 32})
    for (bool topDown : {false, true})
      for (Target t : {Target::kDibSection, Target::kDeviceDependent}) all.push_back({bpp, topDown, t});
  return all;
}

INSTANTIATE_TEST_SUITE_P(EveryDepth, DiBitsRoundTrip, ::testing::ValuesIn(AllRoundTrips()), Name);

// ---- Scan-line ranges ----------------------------------------------------------------------------

COLORREF LineColour(UINT s) { return RGB(10 + s * 30, 200 - s * 20, 7 * s); }

TEST_F(DiBits, ScanLineRangesAreClippedToTheBitmap) {
  constexpr int kWidth = 4, kHeight = 6;
  struct Case {
    UINT start, lines;
    int copied;
  };
  const Case cases[] = {{0, 6, 6}, {1, 2, 2}, {4, 5, 2}, {5, 1, 1}, {6, 1, 0}, {0, 0, 0}, {UINT_MAX - 1, 5, 0}};
  for (bool topDown : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(topDown ? "top-down" : "bottom-up") + " start " + std::to_string(c.start) + " lines " +
                   std::to_string(c.lines));
      // The section is bottom-up in both passes; just the header of the transfer changes its row
      // order.
      HBITMAP bitmap = Dib(kWidth, kHeight, 24);
      // Buffer row k is scan line start + k; it holds as many rows as the call names.
      const size_t stride = Stride(kWidth, 24);
      const UINT rows = std::min<UINT>(c.lines, 8);
      // Zero lines still get one row of buffer, so the call is handed a real pointer and its 0
      // comes from the range, not from missing bits.
      std::vector<uint8_t> data(stride * std::max<UINT>(rows, 1), 0);
      for (UINT k = 0; k < rows; ++k) {
        for (int x = 0; x < kWidth; ++x) {
          const COLORREF colour = LineColour(c.start + k);
          // Turns the COLORREF into the blue-low value that PutRaw takes.
          PutRaw(&data[k * stride], 24, x,
                 GetBValue(colour) | GetGValue(colour) << 8 | uint32_t(GetRValue(colour)) << 16);
        }
      }
      Info info = MakeInfo(kWidth, topDown ? -kHeight : kHeight, 24);
      EXPECT_EQ(SetDIBits(dc_, bitmap, c.start, c.lines, data.data(), info.get(), DIB_RGB_COLORS), c.copied);
      {
        Selected selected(bitmap);
        ExpectPixels(selected.dc(), kWidth, kHeight, [&](int, int y) {
          const UINT s = UINT(topDown ? y : kHeight - 1 - y);
          // Lines outside the range must keep the black of a new section. For the start near
          // UINT_MAX the first comparison is already false, so the wrapped sum does not matter.
          return s >= c.start && s < c.start + UINT(c.copied) ? LineColour(s) : RGB(0, 0, 0);
        });
      }
      DeleteObject(bitmap);
    }
  }
}

TEST_F(DiBits, GetDIBitsReadsAPartialRangeOfScanLines) {
  constexpr int kWidth = 5, kHeight = 7;
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    HBITMAP bitmap = Dib(kWidth, kHeight, 32);
    const auto pattern = [](int x, int y) { return Pattern(32, x, y); };
    Info info = MakeInfo(kWidth, topDown ? -kHeight : kHeight, 32);
    const std::vector<uint8_t> all = Pack(kWidth, kHeight, 32, topDown, pattern);
    ASSERT_EQ(SetDIBits(dc_, bitmap, 0, kHeight, all.data(), info.get(), DIB_RGB_COLORS), kHeight);
    const size_t stride = Stride(kWidth, 32);
    // One row more than the call is asked for, filled with a marker that shows a read running too
    // far.
    std::vector<uint8_t> part(stride * 4, 0xAB);
    EXPECT_EQ(GetDIBits(dc_, bitmap, 2, 3, part.data(), info.get(), DIB_RGB_COLORS), 3);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(0, std::memcmp(&part[k * stride], &all[(2 + k) * stride], stride)) << "buffer row " << k;
    }
    EXPECT_EQ(part[3 * stride], 0xAB) << "nothing past the lines asked for";
    EXPECT_EQ(GetDIBits(dc_, bitmap, 5, 9, part.data(), info.get(), DIB_RGB_COLORS), 2);
    // A start equal to the height is already past the last line.
    EXPECT_EQ(GetDIBits(dc_, bitmap, 7, 1, part.data(), info.get(), DIB_RGB_COLORS), 0);
    DeleteObject(bitmap);
  }
}

// The way pictures are made from decoded rows: one call a row, top row first, into the scan line
// counted from the bottom, with a header of the whole picture.
TEST_F(DiBits, OneRowACallBuildsAnUprightPicture) {
  constexpr int kWidth = 3, kHeight = 4;
  HBITMAP bitmap = Dib(kWidth, kHeight, 24);
  Info info = MakeInfo(kWidth, kHeight, 24);
  for (int i = 0; i < kHeight; ++i) {
    // Holds the 9 bytes of three pixels without the padding up to a 12-byte stride, so the call
    // may not read past the last pixel of the row.
    uint8_t row[kWidth * 3];
    for (int x = 0; x < kWidth; ++x) PutRaw(row, 24, x, Pattern(24, x, i));
    EXPECT_EQ(SetDIBits(dc_, bitmap, UINT(kHeight - 1 - i), 1, row, info.get(), DIB_RGB_COLORS), 1);
  }
  Selected selected(bitmap);
  ExpectPixels(selected.dc(), kWidth, kHeight, [](int x, int y) { return ColourOf(Pattern(24, x, y)); });
  // selected is still alive here and a selected bitmap cannot be deleted, so the stock bitmap of
  // dc_ takes its place first. The destructor then just selects that stock bitmap again.
  SelectObject(selected.dc(), GetCurrentObject(dc_, OBJ_BITMAP));
  DeleteObject(bitmap);
}

// ---- Conversions ---------------------------------------------------------------------------------

// Width 5 has a padding byte a row, which the read leaves as it was; width 4 none, so the last pixel
// of the buffer's last row ends the buffer.
TEST_F(DiBits, TwentyFourBitRowsGoIntoAThirtyTwoBitBitmapAndBack) {
  constexpr int kHeight = 3;
  constexpr uint8_t kMark = 0xAB;
  for (int width : {5, 4}) {
    SCOPED_TRACE(width);
    HBITMAP bitmap = CreateBitmap(width, kHeight, 1, 32, nullptr);  // a window's format
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof bm, &bm), int(sizeof bm));
    ASSERT_EQ(bm.bmBitsPixel, 32);
    const auto pattern = [](int x, int y) { return Pattern(24, x, y); };
    Info info24 = MakeInfo(width, kHeight, 24);
    const std::vector<uint8_t> data = Pack(width, kHeight, 24, false, pattern);
    ASSERT_EQ(SetDIBits(dc_, bitmap, 0, kHeight, data.data(), info24.get(), DIB_RGB_COLORS), kHeight);

    // A marker instead of zeros, so a byte the read leaves alone can be told from one it sets.
    std::vector<uint8_t> back24(data.size(), kMark);
    EXPECT_EQ(GetDIBits(dc_, bitmap, 0, kHeight, back24.data(), info24.get(), DIB_RGB_COLORS), kHeight);
    ExpectDib(back24, width, kHeight, 24, false, pattern);
    const size_t stride = Stride(width, 24);
    for (size_t i = 0; i < back24.size(); ++i) {
      // At width 5 a row is 16 bytes and this picks byte 15 of each. At width 4 the 12 bytes are
      // all pixels and the condition does not hold for any of them.
      if (i % stride >= size_t(width) * 3) ASSERT_EQ(back24[i], kMark) << "padding byte " << i;
    }
    Info info32 = MakeInfo(width, -kHeight, 32);
    std::vector<uint8_t> back32(Stride(width, 32) * kHeight, kMark);
    EXPECT_EQ(GetDIBits(dc_, bitmap, 0, kHeight, back32.data(), info32.get(), DIB_RGB_COLORS), kHeight);
    ExpectDib(back32, width, kHeight, 32, true, pattern);
    // GetRaw skips these bytes, so ExpectDib cannot see them. They must be set to 0 and not keep
    // the marker.
    for (size_t i = 3; i < back32.size(); i += 4) ASSERT_EQ(back32[i], 0) << "fourth byte of pixel " << i / 4;
    DeleteObject(bitmap);
  }
}

TEST_F(DiBits, ColoursWrittenIntoAPalettedBitmapTakeTheNearestEntry) {
  struct Case {
    COLORREF in, nearest;
  };
  // The 4-bit bitmap has the VGA palette.
  const Case cases[] = {{RGB(250, 5, 5), RGB(255, 0, 0)},         {RGB(120, 130, 0), RGB(128, 128, 0)},
                        {RGB(200, 190, 185), RGB(192, 192, 192)}, {RGB(3, 3, 3), RGB(0, 0, 0)},
                        {RGB(130, 0, 120), RGB(128, 0, 128)},     {RGB(255, 255, 250), RGB(255, 255, 255)}};
  const int n = int(std::size(cases));
  HBITMAP bitmap = CreateBitmap(n, 1, 1, 4, nullptr);
  Info info = MakeInfo(n, 1, 24);
  std::vector<uint8_t> row(Stride(n, 24), 0);
  for (int x = 0; x < n; ++x) {
    const COLORREF c = cases[x].in;
    PutRaw(row.data(), 24, x, GetBValue(c) | GetGValue(c) << 8 | uint32_t(GetRValue(c)) << 16);
  }
  ASSERT_EQ(SetDIBits(dc_, bitmap, 0, 1, row.data(), info.get(), DIB_RGB_COLORS), 1);
  std::vector<uint8_t> back(row.size(), 0);
  // Reading at 24 bits turns the stored indices back into palette colours, which shows the chosen
  // entry without the test knowing its index.
  ASSERT_EQ(GetDIBits(dc_, bitmap, 0, 1, back.data(), info.get(), DIB_RGB_COLORS), 1);
  for (int x = 0; x < n; ++x) {
    EXPECT_EQ(Hex(ColourOf(GetRaw(back.data(), 24, x))), Hex(cases[x].nearest))
        << "pixel " << x << " was " << Hex(cases[x].in);
  }
  DeleteObject(bitmap);
}

TEST_F(DiBits, ReadingIntoAPalettedFormatWritesTheDefaultPaletteAndNearestIndices) {
  // The first four are expected at 4 and 8 bits alike; the last is demanded of the 8-bit palette
  // alone.
  const COLORREF colours[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 0, 255), RGB(51, 102, 153)};
  const int n = int(std::size(colours));
  HBITMAP bitmap = Dib(n, 1, 24);
  Info in = MakeInfo(n, 1, 24);
  std::vector<uint8_t> row(Stride(n, 24), 0);
  for (int x = 0; x < n; ++x) {
    PutRaw(row.data(), 24, x,
           GetBValue(colours[x]) | GetGValue(colours[x]) << 8 | uint32_t(GetRValue(colours[x])) << 16);
  }
  ASSERT_EQ(SetDIBits(dc_, bitmap, 0, 1, row.data(), in.get(), DIB_RGB_COLORS), 1);
  for (int bpp : {1, 4, 8}) {
    SCOPED_TRACE("bpp " + std::to_string(bpp));
    Info out = MakeInfo(n, 1, bpp);
    std::vector<uint8_t> back(Stride(n, bpp), 0);
    ASSERT_EQ(GetDIBits(dc_, bitmap, 0, 1, back.data(), out.get(), DIB_RGB_COLORS), 1);
    for (int x = 0; x < n; ++x) {
      const uint32_t index = GetRaw(back.data(), bpp, x);
      // The index is looked up in the table that the same call wrote, so table and pixels are
      // checked together.
      const COLORREF got = ColourOf(out.colours[index]);
      if (bpp == 1) {
        // With two entries pure white must give white, while red, blue and the mid-tone all go to
        // black.
        EXPECT_EQ(Hex(got), Hex(colours[x] == RGB(255, 255, 255) ? RGB(255, 255, 255) : RGB(0, 0, 0))) << "pixel " << x;
      } else if (bpp == 8 || colours[x] != RGB(51, 102, 153)) {
        EXPECT_EQ(Hex(got), Hex(colours[x])) << "pixel " << x << ": these colours are in the default palette";
      }
    }
  }
  // A short colour table gets only its own entries, and the indices stay inside it.
  std::vector<uint8_t> shortInfo(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD), 0);
  // The buffer ends after two entries, so writing the full 256 would run past it. biClrUsed is
  // what tells GetDIBits where to stop.
  BITMAPINFOHEADER h = MakeInfo(n, 1, 8).h;
  h.biClrUsed = 2;
  std::memcpy(shortInfo.data(), &h, sizeof h);
  std::vector<uint8_t> back(Stride(n, 8), 0xAB);
  ASSERT_EQ(GetDIBits(dc_, bitmap, 0, 1, back.data(), reinterpret_cast<BITMAPINFO*>(shortInfo.data()), DIB_RGB_COLORS),
            1);
  // The marker 0xAB is above 1 too, so this also shows that each index was written.
  for (int x = 0; x < n; ++x) EXPECT_LT(back[x], 2) << "pixel " << x;
  DeleteObject(bitmap);
}

TEST_F(DiBits, ColourTablesAreReadOnlyAsFarAsTheyGo) {
  // Three entries declared and allocated; an index past them is black.
  std::vector<uint8_t> three(sizeof(BITMAPINFOHEADER) + 3 * sizeof(RGBQUAD), 0);
  BITMAPINFOHEADER h = MakeInfo(4, 1, 8).h;
  h.biClrUsed = 3;
  std::memcpy(three.data(), &h, sizeof h);
  // RGBQUAD lists blue first: {1, 2, 3} is RGB(3, 2, 1), and {200, 100, 0} is RGB(0, 100, 200).
  const RGBQUAD entries[3] = {{1, 2, 3, 0}, {40, 50, 60, 0}, {200, 100, 0, 0}};
  std::memcpy(three.data() + sizeof h, entries, sizeof entries);
  HBITMAP bitmap = Dib(4, 1, 24);
  const uint8_t indices[4] = {2, 0, 1, 5};
  ASSERT_EQ(SetDIBits(dc_, bitmap, 0, 1, indices, reinterpret_cast<BITMAPINFO*>(three.data()), DIB_RGB_COLORS), 1);
  {
    Selected selected(bitmap);
    const COLORREF want[4] = {RGB(0, 100, 200), RGB(3, 2, 1), RGB(60, 50, 40), RGB(0, 0, 0)};
    ExpectPixels(selected.dc(), 4, 1, [&](int x, int) { return want[x]; });
  }
  // More entries declared than the depth has: only 1 << bpp are read.
  std::vector<uint8_t> full(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
  // The buffer holds 256 entries, so taking 300 at its word would go 44 entries, or 176 bytes,
  // past the end.
  h.biClrUsed = 300;
  std::memcpy(full.data(), &h, sizeof h);
  EXPECT_EQ(SetDIBits(dc_, bitmap, 0, 1, indices, reinterpret_cast<BITMAPINFO*>(full.data()), DIB_RGB_COLORS), 1);
  // The temporary vector lives until the end of the full statement, so its pointer is valid for
  // the call. Its four bytes are one row of four 8-bit pixels.
  EXPECT_EQ(GetDIBits(dc_, bitmap, 0, 1, std::vector<uint8_t>(4).data(), reinterpret_cast<BITMAPINFO*>(full.data()),
                      DIB_RGB_COLORS),
            1);
  DeleteObject(bitmap);
}

// Rows are copied over the columns and scan lines both sides have; a larger DIB's extra pixels are
// neither read into nor written past the bitmap, a smaller DIB's buffer is not read past its end.
TEST_F(DiBits, HeaderSizesOtherThanTheBitmapsCopyTheCommonPart) {
  constexpr int kWidth = 4, kHeight = 2;
  struct Case {
    int width, height;
  };
  // One DIB is narrower, one shorter and one larger both ways than the 4 x 2 bitmap.
  for (const Case& c : {Case{2, 2}, Case{4, 1}, Case{7, 3}}) {
    SCOPED_TRACE("DIB " + std::to_string(c.width) + " x " + std::to_string(c.height));
    HBITMAP bitmap = Dib(kWidth, kHeight, 24);
    const int lines = std::min(c.height, kHeight);
    const auto common = [&](int x, int y) { return x < c.width && x < kWidth && y < lines; };
    Info info = MakeInfo(c.width, -c.height, 24);
    const std::vector<uint8_t> data = Pack(c.width, c.height, 24, true, [](int x, int y) { return Pattern(24, x, y); });
    // More lines asked for than either has: the smaller height ends the copy.
    EXPECT_EQ(SetDIBits(dc_, bitmap, 0, kHeight + 1, data.data(), info.get(), DIB_RGB_COLORS), lines);
    {
      Selected selected(bitmap);
      ExpectPixels(selected.dc(), kWidth, kHeight,
                   [&](int x, int y) { return common(x, y) ? ColourOf(Pattern(24, x, y)) : RGB(0, 0, 0); });
    }
    // Pixels that the read does not reach keep three marker bytes, which GetRaw returns as
    // 0xABABAB.
    std::vector<uint8_t> back(data.size(), 0xAB);
    EXPECT_EQ(GetDIBits(dc_, bitmap, 0, kHeight + 1, back.data(), info.get(), DIB_RGB_COLORS), lines);
    ExpectDib(back, c.width, c.height, 24, true,
              [&](int x, int y) { return common(x, y) ? Pattern(24, x, y) : 0xABABABu; });
    DeleteObject(bitmap);
  }
}

// ---- Header queries ------------------------------------------------------------------------------

TEST_F(DiBits, NullBitsAskForTheHeader) {
  struct Case {
    const char* label;
    std::function<HBITMAP()> make;
    int bpp;
    DWORD sizeImage;
  };
  const Case cases[] = {
      {"24-bit DIB section 13 x 5", [&] { return Dib(13, 5, 24); }, 24, 40 * 5},
      {"1-bit bitmap 13 x 5", [] { return CreateBitmap(13, 5, 1, 1, nullptr); }, 1, 4 * 5},
      {"32-bit top-down DIB section 13 x 5", [&] { return Dib(13, -5, 32); }, 32, 52 * 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HBITMAP bitmap = c.make();
    // A bit count of 0 asks for a description of the bitmap itself; just biSize has to be filled
    // in.
    Info info;
    info.h.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(GetDIBits(dc_, bitmap, 0, 0, nullptr, info.get(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(info.h.biWidth, 13);
    // The height comes back positive, even for the section made with -5.
    EXPECT_EQ(info.h.biHeight, 5);
    EXPECT_EQ(info.h.biPlanes, 1);
    EXPECT_EQ(info.h.biBitCount, c.bpp);
    EXPECT_EQ(info.h.biCompression, DWORD(BI_RGB));
    // DWORD-aligned rows times the height: 13 pixels at 1 bit need 4 bytes a row, so five rows
    // make 20.
    EXPECT_EQ(info.h.biSizeImage, c.sizeImage);
    DeleteObject(bitmap);
  }
  // With a depth filled in, the size of that format comes back and, for paletted formats, the table.
  HBITMAP bitmap = Dib(13, 5, 24);
  Info info = MakeInfo(13, -5, 8);
  // Filled with a marker, so the black expected in entry 0 has to be written by the call.
  std::memset(info.colours, 0xAB, sizeof info.colours);
  EXPECT_NE(GetDIBits(dc_, bitmap, 0, 5, nullptr, info.get(), DIB_RGB_COLORS), 0);
  // 13 one-byte pixels round up to a row of 16.
  EXPECT_EQ(info.h.biSizeImage, 16u * 5);
  EXPECT_EQ(info.h.biHeight, -5) << "the caller's header is kept";
  EXPECT_EQ(ColourOf(info.colours[0]), RGB(0, 0, 0));
  EXPECT_EQ(ColourOf(info.colours[215]), RGB(255, 255, 255));
  DeleteObject(bitmap);
}

// ---- Refusals and faults -------------------------------------------------------------------------

TEST_F(DiBits, BadArgumentsCopyNothing) {
  HBITMAP bitmap = Dib(2, 2, 24);
  // The bitmap starts black and the source is all 0xFF, so a refused call that copied something
  // after all would leave white pixels for the last check.
  std::vector<uint8_t> data(64, 0xFF);
  struct Case {
    const char* label;
    std::function<void(Info&)> change;
  };
  const Case cases[] = {
      {"header size 0", [](Info& i) { i.h.biSize = 0; }},
      {"core header size 12", [](Info& i) { i.h.biSize = 12; }},
      {"2 planes", [](Info& i) { i.h.biPlanes = 2; }},
      {"2 bits", [](Info& i) { i.h.biBitCount = 2; }},
      {"width 0", [](Info& i) { i.h.biWidth = 0; }},
      {"height 0", [](Info& i) { i.h.biHeight = 0; }},
      {"height INT_MIN", [](Info& i) { i.h.biHeight = INT32_MIN; }},
      {"RLE8",
       [](Info& i) {
         i.h.biBitCount = 8;
         i.h.biCompression = BI_RLE8;
       }},
      {"16-bit 5-6-5 bit fields",
       [](Info& i) {
         i.h.biBitCount = 16;
         i.h.biCompression = BI_BITFIELDS;
         // Bit-field masks lie right behind the 40-byte header, where a colour table would
         // otherwise begin.
         const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
         std::memcpy(i.colours, masks, sizeof masks);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Info info = MakeInfo(2, 2, 24);
    c.change(info);
    EXPECT_EQ(SetDIBits(dc_, bitmap, 0, 2, data.data(), info.get(), DIB_RGB_COLORS), 0);
    std::vector<uint8_t> back(64, 0xAB);
    EXPECT_EQ(GetDIBits(dc_, bitmap, 0, 2, back.data(), info.get(), DIB_RGB_COLORS), 0);
    // Returning 0 is not enough: a refused read must leave the buffer as it was.
    EXPECT_EQ(back, std::vector<uint8_t>(64, 0xAB));
  }
  Info info = MakeInfo(2, 2, 24);
  EXPECT_EQ(SetDIBits(dc_, bitmap, 0, 2, nullptr, info.get(), DIB_RGB_COLORS), 0) << "no bits";
  EXPECT_EQ(SetDIBits(dc_, bitmap, 0, 2, data.data(), nullptr, DIB_RGB_COLORS), 0) << "no header";
  EXPECT_EQ(SetDIBits(dc_, bitmap, 0, 2, data.data(), info.get(), DIB_PAL_COLORS), 0) << "palette indices";
  EXPECT_EQ(GetDIBits(dc_, bitmap, 0, 2, data.data(), info.get(), DIB_PAL_COLORS), 0) << "palette indices";
  EXPECT_EQ(GetDIBits(dc_, bitmap, 0, 2, data.data(), nullptr, DIB_RGB_COLORS), 0) << "no header";
  // One look after all the refused calls covers each of them, as nothing in between paints the
  // bitmap black again.
  Selected selected(bitmap);
  ExpectPixels(selected.dc(), 2, 2, [](int, int) { return RGB(0, 0, 0); });
  SelectObject(selected.dc(), GetCurrentObject(dc_, OBJ_BITMAP));
  DeleteObject(bitmap);
}

TEST_F(DiBits, SixteenBitBitFieldsOfFiveFiveFiveAreTaken) {
  HBITMAP bitmap = Dib(3, 1, 24);
  // Puts the three masks directly behind the header, which is where a BITMAPINFO with BI_BITFIELDS
  // has them.
  struct {
    BITMAPINFOHEADER h;
    DWORD masks[3];
  } info{MakeInfo(3, 1, 16).h, {0x7C00, 0x03E0, 0x001F}};
  info.h.biCompression = BI_BITFIELDS;
  const uint8_t row[8] = {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0, 0};  // blue, green, red
  ASSERT_EQ(SetDIBits(dc_, bitmap, 0, 1, row, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 1);
  Selected selected(bitmap);
  // Each channel is at its five-bit maximum and has to become 255, as in Expand5, not 31 << 3 =
  // 248.
  const COLORREF want[3] = {RGB(0, 0, 255), RGB(0, 255, 0), RGB(255, 0, 0)};
  ExpectPixels(selected.dc(), 3, 1, [&](int x, int) { return want[x]; });
  SelectObject(selected.dc(), GetCurrentObject(dc_, OBJ_BITMAP));
  DeleteObject(bitmap);
}

// We let a bitmap that sits in another DC be written and read (Win32 refuses SetDIBits then).
TEST_F(DiBits, ABitmapSelectedIntoAnotherDcCanBeWrittenAndRead) {
  HBITMAP bitmap = Dib(2, 1, 24);
  // Holds the bitmap for the whole test, so both transfers run while it is selected outside dc_.
  Selected holder(bitmap);
  Info info = MakeInfo(2, 1, 24);
  // Pixel 1 is the bytes 4, 5, 6 as blue, green, red, hence RGB(6, 5, 4). The last two bytes pad
  // the row to 8.
  const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 0, 0};
  EXPECT_EQ(SetDIBits(dc_, bitmap, 0, 1, row, info.get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(GetPixel(holder.dc(), 1, 0), RGB(6, 5, 4));
  uint8_t back[8] = {};
  EXPECT_EQ(GetDIBits(dc_, bitmap, 0, 1, back, info.get(), DIB_RGB_COLORS), 1);
  // Compares the six pixel bytes and leaves out the padding.
  EXPECT_EQ(0, std::memcmp(back, row, 6));
  SelectObject(holder.dc(), GetCurrentObject(dc_, OBJ_BITMAP));
  DeleteObject(bitmap);
}

TEST_F(DiBits, InjectedFaultsFailTheChosenCall) {
  HBITMAP bitmap = Dib(2, 3, 24);
  Info info = MakeInfo(2, 3, 24);
  uint8_t row[8] = {9, 9, 9, 9, 9, 9, 0, 0};
  for (const char* operation : {"SetDIBits", "GetDIBits"}) {
    SCOPED_TRACE(operation);
    // Starts the count afresh, so the 3 expected below belongs to this loop alone.
    PvResetCallCounts();
    // Lets two calls through and then fails one.
    PvInjectFault(operation, 2, 1);
    std::string results;
    for (UINT s = 0; s < 3; ++s) {
      const int lines = std::string(operation) == "SetDIBits"
                            ? SetDIBits(dc_, bitmap, s, 1, row, info.get(), DIB_RGB_COLORS)
                            : GetDIBits(dc_, bitmap, s, 1, row, info.get(), DIB_RGB_COLORS);
      results += lines == 1 ? '+' : '-';
    }
    EXPECT_EQ(results, "++-");
    // The call that failed is counted as well.
    EXPECT_EQ(PvCallCount(operation), 3u);
    // In the first pass this is the fourth call of the faulted operation, one past the single
    // failure asked for.
    EXPECT_EQ(SetDIBits(dc_, bitmap, 0, 1, row, info.get(), DIB_RGB_COLORS), 1) << "the fault is spent";
  }
  DeleteObject(bitmap);
}

}  // namespace
