// Bitmap resources (LoadBitmapA): packed DIBs of every depth made into screen-format bitmaps, and the
// malformed ones refused; and the order in which EnumResourceTypesA reports named types.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/handles.h"
#include "platform/extensions.h"
#include "platform/gdi/objects.h"
#include "platform/win32.h"

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kGrey = 0x808080;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v);
  Put16(out, v >> 16);
}

struct Dib {
  int32_t width;
  int32_t height;  // negative: top-down
  uint16_t bpp;
  uint32_t compression = BI_RGB;
  uint32_t clrUsed = 0;
  std::vector<uint32_t> table;  // 0x00RRGGBB, written as RGBQUADs after the header (and any masks)
  std::vector<uint8_t> bits;    // the rows as they lie in the resource, padded to 4 bytes
  std::vector<uint32_t> masks = {};  // BI_BITFIELDS
};

// A packed DIB: BITMAPINFOHEADER, masks, colour table, bits.
std::vector<uint8_t> Pack(const Dib& d) {
  std::vector<uint8_t> out;
  Put32(out, 40);            // biSize
  Put32(out, d.width);       // biWidth
  Put32(out, d.height);      // biHeight
  Put16(out, 1);             // biPlanes
  Put16(out, d.bpp);         // biBitCount
  Put32(out, d.compression); // biCompression
  Put32(out, 0);             // biSizeImage: may be 0 for BI_RGB
  Put32(out, 2835);          // biXPelsPerMeter
  Put32(out, 2835);          // biYPelsPerMeter
  Put32(out, d.clrUsed);     // biClrUsed
  Put32(out, 0);             // biClrImportant
  for (uint32_t m : d.masks) Put32(out, m);
  for (uint32_t c : d.table) Put32(out, c);  // RGBQUAD: blue, green, red, 0 = the word 0x00RRGGBB
  out.insert(out.end(), d.bits.begin(), d.bits.end());
  return out;
}

// The bitmap's pixels, top row first, as 0x00RRGGBB.
std::vector<uint32_t> PixelsOf(HBITMAP bitmap) {
  const auto* object = pv::Lookup<pv::gdi::BitmapObject>(bitmap);
  if (!object) return {};
  const pv::gdi::Surface& s = *object->surface;
  const size_t bytes = size_t(s.bpp) / 8;  // B, G, R first, whatever the true-colour depth
  std::vector<uint32_t> out;
  for (int y = 0; y < s.height; ++y) {
    for (const uint8_t* p = s.Row(y); p < s.Row(y) + size_t(s.width) * bytes; p += bytes) {
      out.push_back(p[0] | p[1] << 8 | uint32_t(p[2]) << 16);
    }
  }
  return out;
}

std::string Hex(const std::vector<uint32_t>& pixels) {
  std::string out;
  char word[12];
  for (uint32_t p : pixels) {
    std::snprintf(word, sizeof word, " %06X", p);
    out += word;
  }
  return out;
}

HINSTANCE Self() { return GetModuleHandleA(nullptr); }

struct GoodCase {
  const char* label;
  Dib dib;
  int width, height;
  std::vector<uint32_t> expected;  // top row first
};

TEST(LoadBitmap, MakesScreenBitmapsOfEveryDepthAndRowOrder) {
  const GoodCase cases[] = {
      // 1 bit, bottom-up: the first row in memory is the bottom one; rows pad to 4 bytes.
      {"1 bit bottom-up", {3, 2, 1, BI_RGB, 0, {kRed, kBlue}, {0b10100000, 0, 0, 0, 0b01000000, 0, 0, 0}}, 3, 2,
       {kRed, kBlue, kRed, kBlue, kRed, kBlue}},
      // 4 bits with biClrUsed 3: the table is 3 entries long and the bits follow it.
      {"4 bits short table", {2, -1, 4, BI_RGB, 3, {kRed, kGreen, kBlue}, {0x21, 0, 0, 0}}, 2, 1, {kBlue, kGreen}},
      {"8 bits top-down", {2, -2, 8, BI_RGB, 2, {kGrey, kWhite}, {1, 0, 0, 0, 0, 1, 0, 0}}, 2, 2,
       {kWhite, kGrey, kGrey, kWhite}},
      // 5-5-5: 0x7C00 is full red, 0x001F full blue.
      {"16 bits", {2, 1, 16, BI_RGB, 0, {}, {0x00, 0x7C, 0x1F, 0x00}}, 2, 1, {kRed, kBlue}},
      // 24 bits: 3 pixels are 9 bytes, padded to 12.
      {"24 bits bottom-up",
       {3, 2, 24, BI_RGB, 0, {}, {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF,
                                  0, 0, 0, 0, 0, 0}},
       3, 2, {kGrey, kWhite, 0, kRed, kGreen, kBlue}},
      // 24 bits with a table of biClrUsed colours for palette devices: the bits start after it.
      {"24 bits optimisation table", {1, 1, 24, BI_RGB, 2, {kWhite, kWhite}, {0xFF, 0, 0, 0}}, 1, 1, {kBlue}},
      {"32 bits bit fields",
       {2, -1, 32, BI_BITFIELDS, 0, {}, {0x00, 0xFF, 0x00, 0x55, 0x80, 0x80, 0x80, 0xAA}, {0xFF0000, 0xFF00, 0xFF}},
       2, 1, {kGreen, kGrey}},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> bytes = Pack(c.dib);
    const WORD id = WORD(100 + (&c - cases));
    ASSERT_TRUE(PvRegisterResource(Self(), RT_BITMAP, MAKEINTRESOURCEA(id), bytes.data(), DWORD(bytes.size())));
    const unsigned before = PvLiveObjects(OBJ_BITMAP);
    HBITMAP bitmap = LoadBitmapA(Self(), MAKEINTRESOURCEA(id));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), before + 1);
    BITMAP info{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, c.width);
    EXPECT_EQ(info.bmHeight, c.height);
    EXPECT_EQ(info.bmBitsPixel, 24) << "the screen's format";
    const std::vector<uint32_t> pixels = PixelsOf(bitmap);
    EXPECT_EQ(pixels, c.expected) << "got" << Hex(pixels) << "\nwanted" << Hex(c.expected);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), before);
  }
}

TEST(LoadBitmap, TakesTextNamesAndRefusesMissingOnes) {
  const std::vector<uint8_t> bytes = Pack({1, 1, 32, BI_RGB, 0, {}, {1, 2, 3, 0}});
  ASSERT_TRUE(PvRegisterResource(Self(), RT_BITMAP, "Toolbar", bytes.data(), DWORD(bytes.size())));
  ASSERT_TRUE(PvRegisterResource(Self(), RT_RCDATA, MAKEINTRESOURCEA(7), bytes.data(), DWORD(bytes.size())));
  HBITMAP bitmap = LoadBitmapA(Self(), "toolbar");
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(PixelsOf(bitmap), std::vector<uint32_t>{0x030201});
  EXPECT_TRUE(DeleteObject(bitmap));

  EXPECT_EQ(LoadBitmapA(Self(), MAKEINTRESOURCEA(7)), nullptr) << "an RT_RCDATA resource is no bitmap";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadBitmapA(Self(), MAKEINTRESOURCEA(8)), nullptr);
  EXPECT_EQ(LoadBitmapA(nullptr, "Toolbar"), nullptr) << "no OEM bitmaps";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(LoadBitmapA(Self(), nullptr), nullptr);
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), 0u);
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

std::vector<uint8_t> WithHeaderSize(std::vector<uint8_t> bytes, uint32_t size) {
  for (int i = 0; i < 4; ++i) bytes[size_t(i)] = uint8_t(size >> (8 * i));
  return bytes;
}

TEST(LoadBitmap, RefusesMalformedResourcesCleanly) {
  const Dib eightBits{2, 1, 8, BI_RGB, 2, {kRed, kBlue}, {0, 1, 0, 0}};
  struct BadCase {
    const char* label;
    std::vector<uint8_t> bytes;
  };
  const BadCase cases[] = {
      {"empty", {}},
      {"half a header", Truncated(Pack(eightBits), 30)},
      {"bits one byte short", Truncated(Pack(eightBits), 1)},
      {"table cut", Truncated(Pack(eightBits), 6)},
      {"core header", WithHeaderSize(Pack(eightBits), 12)},
      {"header larger than the resource", WithHeaderSize(Pack(eightBits), 124)},
      {"more colours than the depth has", Pack({2, 1, 8, BI_RGB, 257, {kRed, kBlue}, {0, 1, 0, 0}})},
      {"RLE8", Pack({2, 1, 8, 1 /* BI_RLE8 */, 2, {kRed, kBlue}, {2, 0, 0, 1}})},
      {"zero width", Pack({0, 1, 24, BI_RGB, 0, {}, {0, 0, 0, 0}})},
      {"2 bits", Pack({2, 1, 2, BI_RGB, 0, {}, {0, 0, 0, 0}})},
      {"odd masks", Pack({1, 1, 32, BI_BITFIELDS, 0, {}, {0, 0, 0, 0}, {0xFF, 0xFF00, 0xFF0000}})},
      {"masks cut", Truncated(Pack({1, 1, 32, BI_BITFIELDS, 0, {}, {}, {0xFF0000, 0xFF00, 0xFF}}), 4)},
      // The size of the bits overflows any size_t long before anything is allocated.
      {"huge extents", Pack({0x7FFFFFFF, 0x7FFFFFFF, 32, BI_RGB, 0, {}, {0, 0, 0, 0}})},
      {"huge optimisation table", Pack({1, 1, 24, BI_RGB, 0xFFFFFFFF, {}, {0, 0, 0, 0}})},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.label);
    const WORD id = WORD(200 + (&c - cases));
    ASSERT_TRUE(PvRegisterResource(Self(), RT_BITMAP, MAKEINTRESOURCEA(id), c.bytes.data(), DWORD(c.bytes.size())));
    SetLastError(0);
    EXPECT_EQ(LoadBitmapA(Self(), MAKEINTRESOURCEA(id)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_BITMAP));
  }
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), 0u);
  EXPECT_EQ(PvBitmapBytesInUse(), 0u);
}

TEST(LoadBitmap, FailsUnderTheCeilingAndInjectedFaults) {
  const std::vector<uint8_t> bytes = Pack({4, 4, 24, BI_RGB, 0, {}, std::vector<uint8_t>(16 * 3, 0x40)});
  ASSERT_TRUE(PvRegisterResource(Self(), RT_BITMAP, MAKEINTRESOURCEA(1), bytes.data(), DWORD(bytes.size())));
  PvSetBitmapCeiling(32, 0);  // 4 x 4 at 32 bits is 64 bytes
  EXPECT_EQ(LoadBitmapA(Self(), MAKEINTRESOURCEA(1)), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  PvSetBitmapCeiling(0, 0);
  PvInjectFault("LoadBitmapA", 0, 1);
  EXPECT_EQ(LoadBitmapA(Self(), MAKEINTRESOURCEA(1)), nullptr);
  HBITMAP bitmap = LoadBitmapA(Self(), MAKEINTRESOURCEA(1));
  EXPECT_NE(bitmap, nullptr) << "the fault was for one call only";
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), 0u);
}

BOOL CALLBACK CollectAll(HMODULE, LPSTR type, LONG_PTR into) {
  auto* types = reinterpret_cast<std::vector<std::string>*>(into);
  types->push_back(IS_INTRESOURCE(type) ? "#" + std::to_string(ULONG_PTR(type)) : std::string(type));
  return TRUE;
}

TEST(EnumResourceTypes, GivesNamedTypesInTheOrderOfTheirFirstRegistration) {
  const HMODULE self = Self();
  // Types that other cases of this program registered before come first.
  std::vector<std::string> expected;
  EnumResourceTypesA(self, CollectAll, reinterpret_cast<LONG_PTR>(&expected));
  expected.insert(expected.end(), {"ZETA", "alpha", "#16", "MIDDLE"});
  ASSERT_TRUE(PvRegisterResource(self, "ZETA", "a", "1", 1));
  ASSERT_TRUE(PvRegisterResource(self, "alpha", "a", "1", 1));
  ASSERT_TRUE(PvRegisterResource(self, RT_VERSION, "a", "1", 1));
  ASSERT_TRUE(PvRegisterResource(self, "Zeta", "b", "1", 1));  // the same type in another case
  ASSERT_TRUE(PvRegisterResource(self, "MIDDLE", "a", "1", 1));
  ASSERT_TRUE(PvRegisterResource(self, "ALPHA", "b", "1", 1));
  std::vector<std::string> types;
  EXPECT_TRUE(EnumResourceTypesA(self, CollectAll, reinterpret_cast<LONG_PTR>(&types)));
  EXPECT_EQ(types, expected);
}

}  // namespace
