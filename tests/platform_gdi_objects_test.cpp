// The GDI object layer: handles, memory DCs and selection, bitmap creation and its formats, fills,
// the allocation ceiling, the live-object counters, fault injection and the device capabilities.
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

// A BITMAPINFO with room for a full colour table.
struct Info {
  // Must come first with the colours directly behind it, because get() and the casts in the tests
  // treat the struct as a BITMAPINFO.
  BITMAPINFOHEADER h{};
  RGBQUAD colours[256]{};
  // Const, since creating a bitmap just reads the header. GetDIBits writes to header and table, so
  // those calls cast the address of the Info instead.
  const BITMAPINFO* get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// A negative height means top-down. The colours start as zeros and biClrUsed as 0, so a paletted
// header used as it stands declares a full table of black.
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

// Works without a DC, which CreateDIBSection allows with DIB_RGB_COLORS. The caller owns the
// bitmap, and a pointer returned through bits is good until the bitmap is deleted.
HBITMAP MakeDib(int width, int height, int bpp, void** bits = nullptr) {
  Info info = MakeInfo(width, height, bpp);
  // Gives the call a place for the pixel pointer when the caller does not want it.
  void* ignored = nullptr;
  return CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, bits ? bits : &ignored, nullptr, 0);
}

// A snapshot of the counters, compared as a whole to show that a step neither leaked nor freed an
// object.
struct Live {
  unsigned bitmaps, brushes, memoryDcs, dcs;
  // The defaulted comparison covers each member, so a counter added here joins the checks by
  // itself.
  bool operator==(const Live&) const = default;
};

Live Now() {
  // The values are assigned by position and must follow the order of the members in Live.
  return {PvLiveObjects(OBJ_BITMAP), PvLiveObjects(OBJ_BRUSH), PvLiveObjects(OBJ_MEMDC), PvLiveObjects(OBJ_DC)};
}

std::string Describe(const Live& l) {
  return "bitmaps " + std::to_string(l.bitmaps) + ", brushes " + std::to_string(l.brushes) + ", memory DCs " +
         std::to_string(l.memoryDcs) + ", DCs " + std::to_string(l.dcs);
}

std::string Hex(COLORREF c) {
  char text[16];
  // The low byte of a COLORREF is red, so the digits read blue, green, red: RGB(255, 0, 0) prints
  // as 0000FF.
  std::snprintf(text, sizeof text, "%06X", unsigned(c));
  return text;
}

// Compares every pixel of a DC's bitmap with `expected(x, y)`; reports the first differing pixels.
void ExpectPixels(HDC dc, int width, int height, const std::function<COLORREF(int, int)>& expected) {
  std::string diff;
  int count = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const COLORREF got = GetPixel(dc, x, y), want = expected(x, y);
      // The second operand runs just when the pixel differs, so count reaches the full total while
      // the text is cut off after 16 entries.
      if (got != want && count++ < 16)
        diff += " (" + std::to_string(x) + "," + std::to_string(y) + ") got " + Hex(got) + " want " + Hex(want);
    }
  }
  EXPECT_EQ(count, 0) << count << " pixels differ:" << diff;
}

class GdiObjects : public ::testing::Test {
 protected:
  void SetUp() override { PvClearFaults(); }
  // Faults, ceilings and DPI outlive a test, and zeros restore the defaults. Doing it here covers
  // a test that stopped at a failed ASSERT, which would otherwise leave a tiny ceiling or a
  // changed DPI to the next one.
  void TearDown() override {
    PvClearFaults();
    PvSetBitmapCeiling(0, 0);
    PvSetScreenDpi(0);
  }
};

// ---- Handles -----------------------------------------------------------------------------------

enum class Bad {
  kNull,
  kStaleBitmap,
  kStaleMemoryDc,
  kStaleScreenDc,
  kStaleBrush,
  kBitmap,
  kMemoryDc,
  kScreenDc,
  kBrush
};

// Indexed by the value of the enumerator, so this list, the handles array of the test below and
// Bad must keep the same order.
const char* Name(Bad b) {
  static const char* const names[] = {"null",        "stale bitmap", "stale memory DC", "stale screen DC",
                                      "stale brush", "live bitmap",  "live memory DC",  "live screen DC",
                                      "live brush"};
  return names[int(b)];
}

TEST_F(GdiObjects, StaleNullAndWrongTypedHandlesFailEverywhere) {
  // These handles are valid once and then freed before more objects are made. None of them may
  // come to mean one of the later objects.
  HBITMAP staleBitmap = CreateBitmap(2, 2, 1, 32, nullptr);
  HDC staleMemoryDc = CreateCompatibleDC(nullptr);
  HDC staleScreenDc = GetDC(nullptr);
  HBRUSH staleBrush = CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_TRUE(DeleteObject(staleBitmap));
  ASSERT_TRUE(DeleteDC(staleMemoryDc));
  ASSERT_EQ(ReleaseDC(nullptr, staleScreenDc), 1);
  ASSERT_TRUE(DeleteObject(staleBrush));

  // Live objects of the wrong kind; none of the calls may harm them.
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
  HDC memoryDc = CreateCompatibleDC(nullptr);
  HDC screenDc = GetDC(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
  ASSERT_TRUE(bitmap && memoryDc && screenDc && brush);
  // In the order of Bad.
  void* const handles[] = {nullptr, staleBitmap, staleMemoryDc, staleScreenDc, staleBrush,
                           bitmap,  memoryDc,    screenDc,      brush};

  // A healthy DC, bitmap and format for the arguments that are not under test.
  HDC goodDc = CreateCompatibleDC(nullptr);
  // Matches the 4 x 4, 24-bit header that follows, so a call given good handles has nothing else
  // to refuse.
  HBITMAP goodBitmap = MakeDib(4, 4, 24);
  Info info = MakeInfo(4, 4, 24);
  // Four rows of 16 bytes, more than the 12 that a row of four 24-bit pixels takes.
  std::vector<uint8_t> bits(16 * 4);
  const RECT rect{0, 0, 2, 2};
  BITMAP bm;
  void* dibBits;

  // For calls that need an existing DC of either kind, so null has to fail as well.
  const std::vector<Bad> kDcs = {Bad::kNull, Bad::kStaleMemoryDc, Bad::kStaleScreenDc, Bad::kBitmap, Bad::kBrush};
  // Null is missing because it is a valid DC for CreateCompatibleDC and CreateDIBSection, as the
  // tests here use it.
  const std::vector<Bad> kNonNullDcs = {Bad::kStaleMemoryDc, Bad::kStaleScreenDc, Bad::kBitmap, Bad::kBrush};
  // A live screen DC counts as bad here: DeleteDC refuses it, and it does not accept the bitmap
  // that the SelectObject case offers.
  const std::vector<Bad> kMemoryDcs = {Bad::kNull, Bad::kStaleMemoryDc, Bad::kScreenDc, Bad::kBitmap};
  const std::vector<Bad> kBitmaps = {Bad::kNull, Bad::kStaleBitmap, Bad::kMemoryDc, Bad::kBrush};
  const std::vector<Bad> kBrushes = {Bad::kNull, Bad::kStaleBrush, Bad::kBitmap, Bad::kMemoryDc};
  // Live DCs are in the list because a DC can be neither selected into a DC nor freed with
  // DeleteObject.
  const std::vector<Bad> kGdiObjects = {Bad::kNull, Bad::kStaleBitmap, Bad::kStaleBrush, Bad::kMemoryDc,
                                        Bad::kScreenDc};
  // GetObjectType recognises the live objects of this test whatever their kind, so just null and
  // dead handles can make it return 0.
  const std::vector<Bad> kStale = {Bad::kNull, Bad::kStaleBitmap, Bad::kStaleMemoryDc, Bad::kStaleBrush};
  struct Call {
    const char* name;
    std::vector<Bad> bad;
    std::function<bool(void*)> fails;  // calls the operation with the bad handle; true when it failed
  };
  const std::vector<Call> calls = {
      {"CreateCompatibleDC", kNonNullDcs, [](void* h) { return CreateCompatibleDC(HDC(h)) == nullptr; }},
      {"DeleteDC", kMemoryDcs, [](void* h) { return !DeleteDC(HDC(h)); }},
      {"SelectObject(dc)", kMemoryDcs, [&](void* h) { return SelectObject(HDC(h), goodBitmap) == nullptr; }},
      {"SelectObject(object)", kGdiObjects, [&](void* h) { return SelectObject(goodDc, h) == nullptr; }},
      {"DeleteObject", kGdiObjects, [](void* h) { return !DeleteObject(h); }},
      {"GetObjectA", kBitmaps, [&](void* h) { return GetObjectA(h, sizeof bm, &bm) == 0; }},
      {"GetObjectType", kStale, [](void* h) { return GetObjectType(h) == 0; }},
      {"GetCurrentObject", kDcs, [](void* h) { return GetCurrentObject(HDC(h), OBJ_BITMAP) == nullptr; }},
      {"GetDeviceCaps", kDcs, [](void* h) { return GetDeviceCaps(HDC(h), LOGPIXELSX) == 0; }},
      {"CreateCompatibleBitmap", kDcs, [](void* h) { return CreateCompatibleBitmap(HDC(h), 4, 4) == nullptr; }},
      {"CreateDIBSection", kNonNullDcs,
       [&](void* h) { return CreateDIBSection(HDC(h), info.get(), DIB_RGB_COLORS, &dibBits, nullptr, 0) == nullptr; }},
      {"SetDIBits(dc)", kNonNullDcs,
       [&](void* h) { return SetDIBits(HDC(h), goodBitmap, 0, 4, bits.data(), info.get(), DIB_RGB_COLORS) == 0; }},
      {"SetDIBits(bitmap)", kBitmaps,
       [&](void* h) { return SetDIBits(goodDc, HBITMAP(h), 0, 4, bits.data(), info.get(), DIB_RGB_COLORS) == 0; }},
      {"GetDIBits(dc)", kDcs,
       [&](void* h) {
         return GetDIBits(HDC(h), goodBitmap, 0, 4, bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
                          DIB_RGB_COLORS) == 0;
       }},
      {"GetDIBits(bitmap)", kBitmaps,
       [&](void* h) {
         return GetDIBits(goodDc, HBITMAP(h), 0, 4, bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
                          DIB_RGB_COLORS) == 0;
       }},
      {"FillRect(dc)", kDcs, [&](void* h) { return FillRect(HDC(h), &rect, brush) == 0; }},
      {"FillRect(brush)", kBrushes, [&](void* h) { return FillRect(goodDc, &rect, HBRUSH(h)) == 0; }},
      {"GetPixel", kDcs, [](void* h) { return GetPixel(HDC(h), 0, 0) == CLR_INVALID; }},
      {"ReleaseDC",
       {Bad::kNull, Bad::kStaleScreenDc, Bad::kMemoryDc, Bad::kBitmap},
       [](void* h) { return ReleaseDC(nullptr, HDC(h)) == 0; }},
  };
  // Taken once the setup is complete, so it includes the live objects that are passed as
  // wrong-typed handles.
  const Live before = Now();
  for (const Call& call : calls) {
    for (Bad b : call.bad) {
      SCOPED_TRACE(std::string(call.name) + " with a " + Name(b) + " handle");
      EXPECT_TRUE(call.fails(handles[int(b)]));
      // A refused call must also leave no half-made object behind and free none of the live ones.
      EXPECT_EQ(Now(), before) << Describe(Now());
    }
  }
  // The wrong-typed objects are all still there and unchanged in kind.
  EXPECT_EQ(GetObjectType(bitmap), DWORD(OBJ_BITMAP));
  EXPECT_EQ(GetObjectType(memoryDc), DWORD(OBJ_MEMDC));
  EXPECT_EQ(GetObjectType(screenDc), DWORD(OBJ_DC));
  EXPECT_EQ(GetObjectType(brush), DWORD(OBJ_BRUSH));
  EXPECT_EQ(GetObjectType(staleBitmap), 0u);

  // This succeeds before goodDc is deleted, which also shows that no failed SelectObject left
  // goodBitmap selected.
  EXPECT_TRUE(DeleteObject(goodBitmap));
  EXPECT_TRUE(DeleteDC(goodDc));
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteDC(memoryDc));
  EXPECT_EQ(ReleaseDC(nullptr, screenDc), 1);
  EXPECT_TRUE(DeleteObject(brush));
}

// ---- Memory DCs and selection --------------------------------------------------------------------

TEST_F(GdiObjects, MemoryDcStartsWithTheStockMonochromeBitmapAndWhiteBrush) {
  // Stock objects are outside these counters, so the two memory DCs below are the only rise to
  // expect until target is made.
  const Live before = Now();
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), DWORD(OBJ_MEMDC));
  HGDIOBJ stock = GetCurrentObject(dc, OBJ_BITMAP);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(GetObjectType(stock), DWORD(OBJ_BITMAP));
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(stock, sizeof bm, &bm), int(sizeof bm));
  EXPECT_EQ(bm.bmType, 0);
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmHeight, 1);
  // One pixel of 1 bit is rounded up to a 16-bit word, so 2 bytes.
  EXPECT_EQ(bm.bmWidthBytes, 2);
  EXPECT_EQ(bm.bmPlanes, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  // A device-dependent bitmap does not hand out its memory; DIB sections do.
  EXPECT_EQ(bm.bmBits, nullptr);
  // A memory DC reports the depth of the bitmap selected into it, here the stock one.
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 1);

  // A DC made from a memory DC starts with the same stock bitmap; stock objects are not counted.
  HDC second = CreateCompatibleDC(dc);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetCurrentObject(second, OBJ_BITMAP), stock);
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), before.bitmaps);
  EXPECT_EQ(PvLiveObjects(OBJ_MEMDC), before.memoryDcs + 2);

  // Deleting a stock object succeeds and does nothing.
  EXPECT_TRUE(DeleteObject(stock));
  EXPECT_EQ(GetObjectType(stock), DWORD(OBJ_BITMAP));

  // The brush every DC starts with is white.
  HGDIOBJ brush = GetCurrentObject(dc, OBJ_BRUSH);
  EXPECT_EQ(GetObjectType(brush), DWORD(OBJ_BRUSH));
  // The stock bitmap is 1 x 1 and monochrome. A 32-bit target shows the real colour of the brush
  // over several pixels.
  HBITMAP target = MakeDib(3, 2, 32);
  SelectObject(dc, target);
  const RECT all{0, 0, 3, 2};
  EXPECT_NE(FillRect(dc, &all, HBRUSH(brush)), 0);
  ExpectPixels(dc, 3, 2, [](int, int) { return RGB(255, 255, 255); });
  EXPECT_TRUE(DeleteObject(brush));  // stock
  EXPECT_EQ(GetObjectType(brush), DWORD(OBJ_BRUSH));

  // target has to leave the DC before it can be deleted.
  SelectObject(dc, stock);
  EXPECT_TRUE(DeleteObject(target));
  EXPECT_TRUE(DeleteDC(second));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(Now(), before) << Describe(Now());
}

TEST_F(GdiObjects, SelectObjectReturnsThePreviousObjectAndKeepsABitmapInOneDc) {
  HDC one = CreateCompatibleDC(nullptr);
  HDC two = CreateCompatibleDC(nullptr);
  HDC screen = GetDC(nullptr);
  HBITMAP a = CreateBitmap(2, 2, 1, 32, nullptr);
  HBITMAP b = MakeDib(2, 2, 24);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  ASSERT_TRUE(one && two && screen && a && b && red);
  // The same stock bitmap is current in one and two at once, so the rule that a bitmap sits in one
  // DC does not apply to it.
  HGDIOBJ stock = GetCurrentObject(one, OBJ_BITMAP);

  EXPECT_EQ(SelectObject(one, a), stock);
  EXPECT_EQ(GetCurrentObject(one, OBJ_BITMAP), a);
  EXPECT_EQ(SelectObject(one, a), a) << "selecting the current bitmap again returns it";
  EXPECT_EQ(SelectObject(two, a), nullptr) << "a bitmap in another DC is refused";
  // A refused selection leaves the DC with what it had.
  EXPECT_EQ(GetCurrentObject(two, OBJ_BITMAP), stock);
  EXPECT_EQ(SelectObject(one, b), a);
  EXPECT_EQ(SelectObject(two, a), stock) << "a is free once b replaced it";
  EXPECT_EQ(SelectObject(screen, b), nullptr) << "only a memory DC holds a bitmap";

  HGDIOBJ white = GetCurrentObject(one, OBJ_BRUSH);
  EXPECT_EQ(SelectObject(one, red), white);
  EXPECT_EQ(GetCurrentObject(one, OBJ_BRUSH), red);
  EXPECT_EQ(SelectObject(one, white), red);
  // The starting white brush is a shared stock object, so what the screen DC gives back is the
  // handle that two still holds.
  EXPECT_EQ(SelectObject(screen, red), GetCurrentObject(two, OBJ_BRUSH)) << "a brush goes into any DC";
  EXPECT_EQ(SelectObject(screen, white), red);

  // The stock bitmap goes back in before the deletes, since DeleteObject refuses a bitmap that is
  // selected. The returned handles confirm which bitmap each DC held.
  EXPECT_EQ(SelectObject(one, stock), b);
  EXPECT_EQ(SelectObject(two, stock), a);
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_TRUE(DeleteDC(one));
  EXPECT_TRUE(DeleteDC(two));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST_F(GdiObjects, SelectedBitmapCannotBeDeletedUntilReleased) {
  const Live before = Now();
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = MakeDib(4, 4, 32);
  // stock is the handle that puts the DC back and, being shared, is also what a later DC starts
  // with.
  HGDIOBJ stock = SelectObject(dc, bitmap);
  ASSERT_NE(stock, nullptr);
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_EQ(GetObjectType(bitmap), DWORD(OBJ_BITMAP)) << "nothing was deleted";

  // Selecting it out makes it deletable again...
  EXPECT_EQ(SelectObject(dc, stock), bitmap);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(GetObjectType(bitmap), 0u);
  EXPECT_FALSE(DeleteObject(bitmap)) << "a stale handle";

  // ...and so does deleting its DC, which leaves the bitmap alive and free for another DC.
  HBITMAP kept = MakeDib(4, 4, 32);
  // Left selected on purpose when the DC is deleted in the next step.
  SelectObject(dc, kept);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(GetObjectType(kept), DWORD(OBJ_BITMAP));
  HDC other = CreateCompatibleDC(nullptr);
  // Getting stock back means the selection was accepted, so the deleted DC no longer counts as the
  // holder of kept.
  EXPECT_EQ(SelectObject(other, kept), stock);
  EXPECT_EQ(SelectObject(other, stock), kept);
  EXPECT_TRUE(DeleteObject(kept));
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_EQ(Now(), before) << Describe(Now());
}

TEST_F(GdiObjects, LiveCountersRiseAndFallAndNothingLeaks) {
  const Live before = Now();
  // The bytes are tracked apart from the object counts, and both have to return to their starting
  // values.
  const size_t bytesBefore = PvBitmapBytesInUse();
  HDC memory = CreateCompatibleDC(nullptr);
  HDC screen = GetDC(nullptr);
  HBITMAP a = MakeDib(10, 10, 24);                     // 32 bytes a row
  HBITMAP b = CreateCompatibleBitmap(screen, 10, 10);  // the screen's 24 bits: 32 bytes a row too
  HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
  EXPECT_EQ(Now(), (Live{before.bitmaps + 2, before.brushes + 1, before.memoryDcs + 1, before.dcs + 1}))
      << Describe(Now());
  // 10 pixels at 24 bits are 240 bits, or 8 words of 32 bits, so 32 bytes a row and 320 for ten
  // rows. The count uses DWORD rows for both bitmaps, although GetObjectA reports word-aligned
  // rows, 30 bytes here, for a device-dependent one.
  EXPECT_EQ(PvBitmapBytesInUse(), bytesBefore + 320 + 320);

  EXPECT_FALSE(DeleteDC(screen)) << "the screen's DC is released, not deleted";
  EXPECT_EQ(ReleaseDC(nullptr, memory), 0) << "a memory DC is deleted, not released";
  SelectObject(memory, a);
  SelectObject(memory, brush);
  // Goes through with a and brush still selected. It must release a, or DeleteObject(a) below
  // would be refused.
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  // The first release made the handle stale, so a second one fails and the count does not fall
  // twice.
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(Now(), before) << Describe(Now());
  EXPECT_EQ(PvBitmapBytesInUse(), bytesBefore);
}

// ---- Bitmap creation ------------------------------------------------------------------------------

// Reads a bitmap through a 32-bit top-down DIB.
std::vector<uint32_t> ReadAll32(HBITMAP bitmap, int width, int height) {
  HDC dc = CreateCompatibleDC(nullptr);
  Info info = MakeInfo(width, -height, 32);
  // A marker, so the black that callers look for has to come from the read. 32-bit rows have no
  // padding, so width * height pixels are exactly the size of the DIB.
  std::vector<uint32_t> pixels(size_t(width) * height, 0xDEADBEEF);
  EXPECT_EQ(GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS),
            height);
  DeleteDC(dc);
  return pixels;
}

TEST_F(GdiObjects, CreateCompatibleBitmapTakesTheFormatOfTheDc) {
  HDC screen = GetDC(nullptr);
  HDC fresh = CreateCompatibleDC(nullptr);
  HDC with24 = CreateCompatibleDC(nullptr);
  HDC with8 = CreateCompatibleDC(nullptr);
  HBITMAP dib24 = MakeDib(2, 2, 24);
  Info info8 = MakeInfo(2, 2, 8);
  // Declares two entries. Entry 1 has blue 10, green 20 and red 30, which the compatible bitmap
  // made further down must show again.
  info8.h.biClrUsed = 2;
  info8.colours[1] = RGBQUAD{10, 20, 30, 0};
  void* bits;
  HBITMAP dib8 = CreateDIBSection(nullptr, info8.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(with24, dib24);
  SelectObject(with8, dib8);

  struct Case {
    const char* label;
    HDC dc;
    int cx, cy;
    int width, height, bpp;
  };
  const Case cases[] = {
      {"screen (24 bits: frames need no fourth byte)", screen, 7, 5, 7, 5, 24},
      {"memory DC with a 24-bit DIB section", with24, 7, 5, 7, 5, 24},
      {"memory DC with an 8-bit DIB section", with8, 7, 5, 7, 5, 8},
      {"fresh memory DC (stock monochrome bitmap)", fresh, 7, 5, 7, 5, 1},
      {"zero width gives 1 x 1 monochrome", screen, 0, 5, 1, 1, 1},
      {"zero height gives 1 x 1 monochrome", with24, 5, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HBITMAP bitmap = CreateCompatibleBitmap(c.dc, c.cx, c.cy);
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, c.width);
    EXPECT_EQ(bm.bmHeight, c.height);
    EXPECT_EQ(bm.bmBitsPixel, c.bpp);
    EXPECT_EQ(bm.bmPlanes, 1);
    // Rows are rounded to 16 bits here: 7 pixels at 24 bits are 168 bits, (168 + 15) / 16 = 11
    // words, so 22 bytes where a DIB row would have 24.
    EXPECT_EQ(bm.bmWidthBytes, (c.width * c.bpp + 15) / 16 * 2) << "word-aligned rows";
    EXPECT_EQ(bm.bmBits, nullptr);
    for (uint32_t p : ReadAll32(bitmap, c.width, c.height)) ASSERT_EQ(p, 0u) << "new bitmaps are black";
    EXPECT_TRUE(DeleteObject(bitmap));
  }
  // A bitmap compatible with a paletted DC has that DC's palette.
  HBITMAP paletted = CreateCompatibleBitmap(with8, 2, 2);
  Info query = MakeInfo(2, 2, 8);
  // Null bits fetch the header and colour table without pixels.
  ASSERT_NE(GetDIBits(with8, paletted, 0, 2, nullptr, reinterpret_cast<BITMAPINFO*>(&query), DIB_RGB_COLORS), 0);
  EXPECT_EQ(query.colours[1].rgbBlue, 10);
  EXPECT_EQ(query.colours[1].rgbGreen, 20);
  EXPECT_EQ(query.colours[1].rgbRed, 30);
  EXPECT_TRUE(DeleteObject(paletted));

  // Cleared first, so the code read below was set by one of the two refused calls.
  SetLastError(0);
  EXPECT_EQ(CreateCompatibleBitmap(screen, -1, 5), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(screen, 5, -1), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  // fresh has kept its stock bitmap throughout. Selecting it into the other two DCs releases the
  // sections, which could not be deleted otherwise.
  SelectObject(with24, GetCurrentObject(fresh, OBJ_BITMAP));
  SelectObject(with8, GetCurrentObject(fresh, OBJ_BITMAP));
  DeleteObject(dib24);
  DeleteObject(dib8);
  DeleteDC(with24);
  DeleteDC(with8);
  DeleteDC(fresh);
  ReleaseDC(nullptr, screen);
}

TEST_F(GdiObjects, CreateBitmapReadsWordAlignedRows) {
  struct Case {
    int bpp, width;
    LONG widthBytes;
  };
  // 17 pixels at 1 bit need two 16-bit words, so 4 bytes. Three pixels at 24 bits are 72 bits,
  // five words or 10 bytes, while a DIB row would take 12; reading the input with the DIB stride
  // would shift the second row by 2 bytes.
  const Case cases[] = {{1, 3, 2}, {1, 17, 4}, {4, 3, 2}, {8, 3, 4}, {24, 1, 4}, {24, 3, 10}, {32, 3, 12}};
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ stock = GetCurrentObject(dc, OBJ_BITMAP);
  for (const Case& c : cases) {
    SCOPED_TRACE("bpp " + std::to_string(c.bpp) + " width " + std::to_string(c.width));
    const int height = 3;
    // Distinctive bytes; each row begins at a multiple of widthBytes.
    std::vector<uint8_t> data(size_t(c.widthBytes) * height);
    // The factor is odd, so no byte value repeats within the 36 bytes of the largest case, and a
    // row taken from the wrong offset shows up.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
    HBITMAP bitmap = CreateBitmap(c.width, height, 1, UINT(c.bpp), data.data());
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidthBytes, c.widthBytes);
    EXPECT_EQ(bm.bmBitsPixel, c.bpp);

    // Read back as DIB rows of the same depth (palette indices for the paletted depths).
    const size_t stride = size_t((c.width * c.bpp + 31) / 32 * 4);
    std::vector<uint8_t> back(stride * height);
    Info info = MakeInfo(c.width, -height, c.bpp);
    // With equal depths the bitmap's own palette goes into the header, so the pixels come back as
    // the stored indices.
    ASSERT_EQ(GetDIBits(dc, bitmap, 0, height, back.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS),
              height);
    // Compares pixel bits and leaves out the padding, which differs between the two layouts. At 32
    // bits this takes in the fourth byte of each pixel, which must come back as it was given.
    const size_t bits = size_t(c.width) * c.bpp;
    for (int y = 0; y < height; ++y) {
      for (size_t bit = 0; bit < bits; ++bit) {
        // Bit 0 is the top bit of the first byte. Source rows start at multiples of widthBytes,
        // the rows read back at multiples of stride.
        const int want = (data[y * c.widthBytes + bit / 8] >> (7 - bit % 8)) & 1;
        const int got = (back[y * stride + bit / 8] >> (7 - bit % 8)) & 1;
        ASSERT_EQ(got, want) << "row " << y << " bit " << bit;
      }
    }
    EXPECT_TRUE(DeleteObject(bitmap));
  }
  // Creating and reading the bitmaps has not selected any of them into the DC.
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), stock);

  const Live before = Now();
  EXPECT_EQ(CreateBitmap(4, 4, 2, 32, nullptr), nullptr) << "planes";
  EXPECT_EQ(CreateBitmap(4, 4, 1, 16, nullptr), nullptr) << "16 bits";
  EXPECT_EQ(CreateBitmap(4, 4, 1, 2, nullptr), nullptr) << "2 bits";
  EXPECT_EQ(CreateBitmap(-4, 4, 1, 8, nullptr), nullptr) << "negative width";
  EXPECT_EQ(Now(), before);
  // A zero dimension is not refused as a negative one is; it gives a 1 x 1 monochrome bitmap.
  HBITMAP empty = CreateBitmap(0, 4, 1, 32, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(empty, sizeof bm, &bm), int(sizeof bm));
  // Packs three values into one number: width 1, height 1 and 1 bit give 100 + 10 + 1.
  EXPECT_EQ(bm.bmWidth * 100 + bm.bmHeight * 10 + bm.bmBitsPixel, 111) << "1 x 1, 1 bit";
  DeleteObject(empty);
  DeleteDC(dc);
}

TEST_F(GdiObjects, DefaultPalettesHaveBlackFirstAndDistinctEntries) {
  HDC dc = CreateCompatibleDC(nullptr);
  for (int bpp : {1, 4, 8}) {
    SCOPED_TRACE("bpp " + std::to_string(bpp));
    HBITMAP bitmap = CreateBitmap(1, 1, 1, UINT(bpp), nullptr);
    Info info = MakeInfo(1, 1, bpp);
    ASSERT_NE(GetDIBits(dc, bitmap, 0, 1, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 0);
    const int entries = 1 << bpp;
    bool white = false;
    for (int i = 0; i < entries; ++i) {
      const RGBQUAD& q = info.colours[i];
      // White may be at any index; only black has a fixed place, in entry 0.
      white = white || (q.rgbRed == 255 && q.rgbGreen == 255 && q.rgbBlue == 255);
      for (int j = 0; j < i; ++j) {
        // Compares the blue, green and red bytes and leaves out the reserved fourth. With equal
        // entries, an index turned into a colour and matched again could end up as a different
        // index.
        EXPECT_FALSE(std::memcmp(&q, &info.colours[j], 3) == 0) << "entries " << j << " and " << i;
      }
    }
    EXPECT_EQ(info.colours[0].rgbRed + info.colours[0].rgbGreen + info.colours[0].rgbBlue, 0);
    EXPECT_TRUE(white);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
}

TEST_F(GdiObjects, CreateDibSectionRefusesEverythingButItsFormats) {
  // A header larger than 40 bytes (V5: 124) is read for its first 40 bytes; its colour table follows it.
  struct Case {
    const char* label;
    std::function<void(BITMAPINFOHEADER&)> change;
    bool accepted;
  };
  const Case cases[] = {
      {"plain 24 bits", [](BITMAPINFOHEADER&) {}, true},
      {"header of 39 bytes", [](BITMAPINFOHEADER& h) { h.biSize = 39; }, false},
      {"V4 header", [](BITMAPINFOHEADER& h) { h.biSize = 108; }, true},
      {"V5 header", [](BITMAPINFOHEADER& h) { h.biSize = 124; }, true},
      {"header of 125 bytes", [](BITMAPINFOHEADER& h) { h.biSize = 125; }, false},
      {"0 planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 0; }, false},
      {"2 planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }, false},
      {"0 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 0; }, false},
      {"2 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 2; }, false},
      {"16 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 16; }, false},
      {"64 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 64; }, false},
      {"1 bit", [](BITMAPINFOHEADER& h) { h.biBitCount = 1; }, true},
      {"4 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 4; }, true},
      {"8 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 8; }, true},
      {"32 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 32; }, true},
      {"RLE8",
       [](BITMAPINFOHEADER& h) {
         // The depth is set to the one RLE8 is meant for, so the compression alone is what gets
         // refused.
         h.biBitCount = 8;
         h.biCompression = BI_RLE8;
       },
       false},
      {"RLE4",
       [](BITMAPINFOHEADER& h) {
         h.biBitCount = 4;
         h.biCompression = BI_RLE4;
       },
       false},
      {"bit fields, 24 bits", [](BITMAPINFOHEADER& h) { h.biCompression = BI_BITFIELDS; }, false},
      {"compression 99", [](BITMAPINFOHEADER& h) { h.biCompression = 99; }, false},
      {"width 0", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }, false},
      {"width -3", [](BITMAPINFOHEADER& h) { h.biWidth = -3; }, false},
      {"height 0", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }, false},
      {"height INT_MIN", [](BITMAPINFOHEADER& h) { h.biHeight = INT32_MIN; }, false},
      {"top-down", [](BITMAPINFOHEADER& h) { h.biHeight = -h.biHeight; }, true},
      {"width and height near INT_MAX", [](BITMAPINFOHEADER& h) { h.biWidth = h.biHeight = INT32_MAX; }, false},
      {"width INT_MAX at 32 bits",
       [](BITMAPINFOHEADER& h) {
         // A row of this many pixels at 4 bytes each comes to about 8 GiB, which does not fit a
         // 32-bit size. The single row keeps the height out of the question.
         h.biWidth = INT32_MAX;
         h.biBitCount = 32;
         h.biHeight = 1;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The header at the front of 124 + 1024 bytes, so that every header size stays inside the buffer.
    std::vector<uint8_t> buffer(124 + 1024, 0);
    // change edits a healthy 3 x 2 header, so each case differs from an accepted one just in what
    // its label names. Only these 40 bytes are copied into the buffer; what a longer header would
    // hold after them is zero.
    BITMAPINFOHEADER h = MakeInfo(3, 2, 24).h;
    c.change(h);
    std::memcpy(buffer.data(), &h, sizeof h);
    const Live before = Now();
    const size_t bytes = PvBitmapBytesInUse();
    // Starts as a non-null dummy, so the check below shows that a refused call sets the pointer to
    // null itself.
    void* bits = reinterpret_cast<void*>(1);
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(buffer.data()), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
    EXPECT_EQ(bitmap != nullptr, c.accepted);
    EXPECT_EQ(bits != nullptr, c.accepted);
    if (bitmap) {
      EXPECT_TRUE(DeleteObject(bitmap));
    }
    // Holds for accepted cases too, since their bitmap has been deleted by now.
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(PvBitmapBytesInUse(), bytes);
  }

  // Bit fields: 32 bits with the masks of the plain layout are taken, other masks are not.
  struct {
    // The masks follow the header directly, at the place where the colour table of a BITMAPINFO
    // begins.
    BITMAPINFOHEADER h;
    DWORD masks[3];
  } fields{MakeInfo(2, 2, 32).h, {0xFF0000, 0xFF00, 0xFF}};
  fields.h.biCompression = BI_BITFIELDS;
  void* bits;
  HBITMAP taken = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&fields), DIB_RGB_COLORS, &bits, nullptr, 0);
  EXPECT_NE(taken, nullptr);
  DeleteObject(taken);
  // Swaps the red and blue masks. The memory handed out has blue in the low byte, so this layout
  // cannot be taken as it is.
  fields.masks[0] = 0xFF;
  fields.masks[2] = 0xFF0000;
  EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&fields), DIB_RGB_COLORS, &bits, nullptr, 0),
            nullptr);

  // Palette indices, file mappings and a missing header are refused.
  Info info = MakeInfo(2, 2, 8);
  // Just its address is used, as a file mapping handle that is not null.
  int mapping;
  EXPECT_EQ(CreateDIBSection(nullptr, info.get(), DIB_PAL_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, &mapping, 0), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST_F(GdiObjects, DibSectionMemoryIsInDibLayout) {
  HDC dc = CreateCompatibleDC(nullptr);
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    void* bits = nullptr;
    HBITMAP bitmap = MakeDib(3, topDown ? -2 : 2, 24, &bits);
    ASSERT_NE(bits, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof bm, &bm), int(sizeof bm));
    // A DIB section gives the same pointer through GetObjectA as through its creation.
    EXPECT_EQ(bm.bmBits, bits);
    // Three pixels are 9 bytes; word alignment would give 10, so 12 tells the two roundings apart.
    EXPECT_EQ(bm.bmWidthBytes, 12) << "the DIB stride";
    EXPECT_EQ(bm.bmHeight, 2);
    // Two rows of 12 bytes, with the three padding bytes of each row included.
    for (int i = 0; i < 24; ++i) ASSERT_EQ(static_cast<uint8_t*>(bits)[i], 0) << "new DIB sections are black";
    // The first row in memory: blue, green, red of pixel 0 = 1, 2, 3.
    uint8_t* p = static_cast<uint8_t*>(bits);
    p[0] = 1;
    p[1] = 2;
    p[2] = 3;
    HGDIOBJ stock = SelectObject(dc, bitmap);
    // The first row in memory is the bottom one of a bottom-up section, y = 1 of 2, and the top
    // one of a top-down section.
    const int memoryRow0 = topDown ? 0 : 1;
    // The bytes written through the pointer are seen by GetPixel without any call in between.
    EXPECT_EQ(GetPixel(dc, 0, memoryRow0), RGB(3, 2, 1));
    EXPECT_EQ(GetPixel(dc, 0, 1 - memoryRow0), RGB(0, 0, 0));
    // Coordinates equal to the width or height, and -1, are the nearest ones outside the bitmap.
    EXPECT_EQ(GetPixel(dc, 3, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, 0, 2), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, -1, 0), CLR_INVALID);
    SelectObject(dc, stock);
    EXPECT_TRUE(DeleteObject(bitmap));
  }
  DeleteDC(dc);
}

TEST_F(GdiObjects, GetObjectCopiesAtMostTheRecord) {
  HBITMAP bitmap = MakeDib(5, 3, 8);
  EXPECT_EQ(GetObjectA(bitmap, 0, nullptr), int(sizeof(BITMAP))) << "a null buffer asks for the size";
  // With a size of 0 nothing may be stored. The pointer does not refer to real memory, so a write
  // through it would be a crash.
  EXPECT_EQ(GetObjectA(bitmap, 0, reinterpret_cast<void*>(8)), 0);
  uint8_t buffer[sizeof(BITMAP) + 8];
  std::memset(buffer, 0xAB, sizeof buffer);
  EXPECT_EQ(GetObjectA(bitmap, 8, buffer), 8);
  // A BITMAP begins with bmType and bmWidth as two LONGs, so the first 8 bytes hold 0 and the
  // width 5.
  LONG head[2];
  std::memcpy(head, buffer, 8);
  EXPECT_EQ(head[0], 0);
  EXPECT_EQ(head[1], 5);
  EXPECT_EQ(buffer[8], 0xAB) << "nothing beyond the 8 bytes asked for";
  // A buffer larger than the record gets just the record, and the return value is the number of
  // bytes copied.
  EXPECT_EQ(GetObjectA(bitmap, sizeof buffer, buffer), int(sizeof(BITMAP)));
  EXPECT_EQ(buffer[sizeof(BITMAP)], 0xAB);
  HBRUSH brush = CreateSolidBrush(0);
  EXPECT_EQ(GetObjectA(brush, sizeof buffer, buffer), 0) << "only bitmaps are described";
  DeleteObject(brush);
  DeleteObject(bitmap);
}

// ---- FillRect ------------------------------------------------------------------------------------

TEST_F(GdiObjects, FillRectClipsAndLeavesOutRightAndBottom) {
  const COLORREF kFill = RGB(10, 200, 30);
  // Differs from kFill by 4, 4 and 3, so a paletted bitmap has to match by nearness: the brush
  // asks for this colour and the pixels must show kFill.
  const COLORREF kAsked = RGB(14, 196, 33);  // nearest to kFill among the palette's entries
  for (int bpp : {1, 4, 8, 24, 32}) {
    SCOPED_TRACE("bpp " + std::to_string(bpp));
    Info info = MakeInfo(19, 7, bpp);
    if (bpp <= 8) {
      info.h.biClrUsed = 3;
      // Placed in entry 1 so that a 1-bit bitmap, which has just entries 0 and 1, can show it too.
      // Entry 0 stays black from the zeroed table.
      info.colours[1] = RGBQUAD{30, 200, 10, 0};  // kFill
      info.colours[2] = RGBQUAD{255, 255, 255, 0};
    }
    void* bits;
    HBITMAP bitmap = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ stock = SelectObject(dc, bitmap);
    // 24 and 32 bits store a colour exactly, so there the brush has the very colour that is
    // expected.
    HBRUSH brush = CreateSolidBrush(bpp <= 8 ? kAsked : kFill);
    const RECT spill{-3, 2, 5, 100};  // clipped to x 0..4, y 2..6
    const RECT odd{7, 0, 16, 1};      // starts and ends inside bytes of 1- and 4-bit rows
    const RECT single{17, 3, 18, 4};
    const RECT empty{12, 5, 12, 6};
    const RECT inverted{12, 5, 10, 3};
    // The empty and the inverted rectangle succeed as well but paint nothing, which is why the
    // expectation below leaves them out.
    for (const RECT* r : {&spill, &odd, &single, &empty, &inverted}) EXPECT_NE(FillRect(dc, r, brush), 0);
    const auto inside = [](const RECT& r, int x, int y) {
      // Left and top belong to the rectangle, right and bottom do not: single covers the one pixel
      // (17, 3). No clipping is needed, as only coordinates of the bitmap are asked about.
      return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    ExpectPixels(dc, 19, 7, [&](int x, int y) {
      return inside(spill, x, y) || inside(odd, x, y) || inside(single, x, y) ? kFill : RGB(0, 0, 0);
    });
    SelectObject(dc, stock);
    DeleteObject(brush);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
}

// ---- Ceiling and faults --------------------------------------------------------------------------

TEST_F(GdiObjects, BitmapOverThePerBitmapCeilingFailsCleanly) {
  const Live before = Now();
  const size_t bytes = PvBitmapBytesInUse();
  // Allows 1 MiB for one bitmap; the 0 leaves the total at its default.
  PvSetBitmapCeiling(size_t(1) << 20, 0);
  HDC screen = GetDC(nullptr);
  struct Case {
    const char* label;
    std::function<HBITMAP()> make;
  };
  // These take 3 MiB, 3 MiB and 1,100,000 bytes. The last is just over the limit of 1,048,576, so
  // the byte size is what counts.
  const Case over[] = {
      {"CreateDIBSection 1024 x 1024 x 24", [] { return MakeDib(1024, 1024, 24); }},
      {"CreateCompatibleBitmap 1024 x 1024", [&] { return CreateCompatibleBitmap(screen, 1024, 1024); }},
      {"CreateBitmap 1100 x 1000 x 8", [] { return CreateBitmap(1100, 1000, 1, 8, nullptr); }},
  };
  for (const Case& c : over) {
    SCOPED_TRACE(c.label);
    // Cleared for each case, so an error left by the case before cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(c.make(), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(PvBitmapBytesInUse(), bytes);
    // The one DC more is screen, which is still held here.
    EXPECT_EQ(Now(), (Live{before.bitmaps, before.brushes, before.memoryDcs, before.dcs + 1}));
  }
  HBITMAP fits = MakeDib(512, 512, 32);  // exactly the ceiling
  EXPECT_NE(fits, nullptr);
  // 512 * 512 * 4 is 1,048,576, so a bitmap of exactly the ceiling is accepted.
  EXPECT_EQ(PvBitmapBytesInUse(), bytes + (size_t(1) << 20));
  DeleteObject(fits);

  // The default ceiling (1 GiB) refuses a hostile size without trying to allocate it.
  PvSetBitmapCeiling(0, 0);
  EXPECT_EQ(MakeDib(40000, 40000, 32), nullptr);
  // At 24 bits a row is 196,608 bytes and the whole bitmap 12 GiB. Both that size and the pixel
  // count are multiples of 2^32, so worked out in 32 bits they would come to 0 and look
  // acceptable.
  EXPECT_EQ(CreateCompatibleBitmap(screen, 65536, 65536), nullptr);
  EXPECT_EQ(PvBitmapBytesInUse(), bytes);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(Now(), before);
}

TEST_F(GdiObjects, TotalCeilingCountsAllLiveBitmaps) {
  const size_t bytes = PvBitmapBytesInUse();
  const size_t kBitmapBytes = 256 * 256 * 4;
  // Set relative to the bytes already in use. It has room for two bitmaps of 262,144 bytes, and
  // the 100 left over cannot hold a third.
  PvSetBitmapCeiling(0, bytes + 2 * kBitmapBytes + 100);
  HBITMAP a = MakeDib(256, 256, 32);
  // A negative height takes the same number of bytes as a positive one.
  HBITMAP b = MakeDib(256, -256, 32);
  ASSERT_TRUE(a && b);
  SetLastError(0);
  EXPECT_EQ(MakeDib(256, 256, 32), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  // The refused bitmap was not added to the total.
  EXPECT_EQ(PvBitmapBytesInUse(), bytes + 2 * kBitmapBytes);
  EXPECT_TRUE(DeleteObject(a));
  HBITMAP c = MakeDib(256, 256, 32);
  EXPECT_NE(c, nullptr) << "deleting a bitmap gives its bytes back";
  DeleteObject(b);
  DeleteObject(c);
  EXPECT_EQ(PvBitmapBytesInUse(), bytes);
}

TEST_F(GdiObjects, InjectedFaultsFailTheChosenCalls) {
  struct Case {
    const char* operation;
    std::function<bool()> succeeds;  // makes and frees an object through the operation
  };
  const Case cases[] = {
      {"CreateDIBSection",
       [] {
         HBITMAP b = MakeDib(2, 2, 24);
         return b && DeleteObject(b);
       }},
      {"CreateCompatibleDC",
       [] {
         HDC d = CreateCompatibleDC(nullptr);
         return d && DeleteDC(d);
       }},
      {"CreateCompatibleBitmap",
       [] {
         HDC s = GetDC(nullptr);
         HBITMAP b = CreateCompatibleBitmap(s, 2, 2);
         // Released before the result is looked at, so the failing call leaves no screen DC behind
         // to upset the comparison with before.
         ReleaseDC(nullptr, s);
         return b && DeleteObject(b);
       }},
      {"CreateSolidBrush",
       [] {
         HBRUSH b = CreateSolidBrush(0);
         return b && DeleteObject(b);
       }},
  };
  const Live before = Now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    // Keeps the count expected below to the five calls of this case.
    PvResetCallCounts();
    PvInjectFault(c.operation, 2, 1);  // the third call fails
    std::string results;
    // The two successes after the failure show that the fault does not go on past its one call.
    for (int i = 0; i < 5; ++i) results += c.succeeds() ? '+' : '-';
    EXPECT_EQ(results, "++-++");
    // The failed call is counted as well. The other functions that a case uses do not add to the
    // count of its operation.
    EXPECT_EQ(PvCallCount(c.operation), 5u);
  }
  EXPECT_EQ(Now(), before);
}

// ---- Device capabilities and the screen ----------------------------------------------------------

TEST_F(GdiObjects, DeviceCapsReportTheScreenDpiAndTheSurface) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  ASSERT_TRUE(screen && memory);
  EXPECT_EQ(GetObjectType(screen), DWORD(OBJ_DC));
  // A memory DC reports the resolution of the screen, while its depth and size come from its
  // bitmap.
  for (HDC dc : {screen, memory}) {
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
  }
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 24) << "the format of screen-compatible bitmaps";
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1920);
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 1080);
  // Still the stock monochrome bitmap, although the DC was made from a 24-bit screen DC.
  EXPECT_EQ(GetDeviceCaps(memory, BITSPIXEL), 1);
  HBITMAP dib = MakeDib(33, 17, 24);
  HGDIOBJ stock = SelectObject(memory, dib);
  EXPECT_EQ(GetDeviceCaps(memory, BITSPIXEL), 24);
  // For a memory DC the horizontal and vertical sizes are those of the selected bitmap.
  EXPECT_EQ(GetDeviceCaps(memory, HORZRES), 33);
  EXPECT_EQ(GetDeviceCaps(memory, VERTRES), 17);

  // Both DCs were made before the change and must report it all the same, so the value cannot be
  // one stored when the DC was created.
  PvSetScreenDpi(120);
  for (HDC dc : {screen, memory}) {
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 120);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 120);
  }
  PvSetScreenDpi(0);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96) << "0 restores the default";

  // dib is selected, so the stock bitmap has to return before the delete can succeed.
  SelectObject(memory, stock);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

TEST_F(GdiObjects, ScreenDcsAreMadeAndReleasedOneByOne) {
  const unsigned before = PvLiveObjects(OBJ_DC);
  HDC a = GetDC(nullptr);
  HDC b = GetDC(nullptr);
  ASSERT_TRUE(a && b);
  // Two requests for the screen give two handles, each of which has to be released.
  EXPECT_NE(a, b);
  EXPECT_EQ(PvLiveObjects(OBJ_DC), before + 2);
  // A live handle of another kind is no window. The final count also shows that this refused call
  // made no DC.
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(a)), nullptr) << "not a window";
  EXPECT_EQ(ReleaseDC(nullptr, a), 1);
  EXPECT_EQ(GetObjectType(a), 0u);
  // Releasing a does not touch b, which goes on answering.
  EXPECT_EQ(GetDeviceCaps(b, BITSPIXEL), 24);
  EXPECT_EQ(ReleaseDC(nullptr, b), 1);
  EXPECT_EQ(PvLiveObjects(OBJ_DC), before);
}

}  // namespace
