// The GIF decoder of the picture decoder: the first image of a stream, as its own rectangle, with the
// transparent colour of its Graphic Control Extension. Tiny hand-built streams pin each field; the
// external suites are compared with ImageMagick's decoding of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codecs/picture.h"
#include "platform/extensions.h"
#include "tests/support/corpus.h"
#include "tests/support/png_reference.h"

namespace pv::codecs {
namespace {

using Bytes = std::vector<uint8_t>;

using pv::test::CorpusRow;
using pv::test::CorpusRows;
using pv::test::kExternal;
using pv::test::ReadFile;

// ---------------------------------------------------------------------------------------------------
// Building streams

void Append(Bytes* out, std::initializer_list<int> bytes) {
  for (int b : bytes) out->push_back(uint8_t(b));
}
void AppendU16(Bytes* out, int v) { Append(out, {v & 0xFF, (v >> 8) & 0xFF}); }

// The image data of `indices` as a GIF LZW stream: the minimum code size byte, the codes packed into
// sub-blocks, the terminator. Each index is sent as a literal and a clear code follows every two of
// them, so the code width never grows past minCodeSize + 1: a valid stream that any decoder reads,
// without needing an encoder in the test. The codes go into sub-blocks of at most `blockSize` bytes.
Bytes LzwLiterals(const std::vector<int>& indices, int minCodeSize, size_t blockSize = 255) {
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  const int width = minCodeSize + 1;
  std::vector<int> codes{clear};
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i > 0 && i % 2 == 0) codes.push_back(clear);
    codes.push_back(indices[i]);
  }
  codes.push_back(end);
  Bytes packed;
  uint32_t bits = 0;
  int count = 0;
  for (int code : codes) {
    bits |= uint32_t(code) << count;
    count += width;
    while (count >= 8) {
      packed.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) packed.push_back(uint8_t(bits));
  Bytes out{uint8_t(minCodeSize)};
  for (size_t at = 0; at < packed.size(); at += blockSize) {
    const size_t n = std::min(blockSize, packed.size() - at);
    out.push_back(uint8_t(n));
    out.insert(out.end(), packed.begin() + at, packed.begin() + at + n);
  }
  out.push_back(0);  // block terminator
  return out;
}

// Header and Logical Screen Descriptor (GIF89a, 17. and 18.).
Bytes Header(int screenWidth, int screenHeight, int globalTableBits /* 0: none */, const char* version = "GIF89a") {
  Bytes out(version, version + 6);
  AppendU16(&out, screenWidth);
  AppendU16(&out, screenHeight);
  // packed: bit 7 global table present, bits 4-6 colour resolution (7), bits 0-2 table size - 1
  Append(&out, {globalTableBits > 0 ? 0xF0 | (globalTableBits - 1) : 0x70});
  Append(&out, {0});  // background colour index
  Append(&out, {0});  // pixel aspect ratio: none given
  return out;
}

// Graphic Control Extension (GIF89a, 23.).
void AppendGce(Bytes* out, bool transparent, int transparentIndex) {
  Append(out, {0x21, 0xF9, 0x04});        // extension introducer, label, block size
  Append(out, {transparent ? 0x01 : 0});  // packed: disposal 0, no user input, transparent flag
  AppendU16(out, 10);                     // delay: 10 hundredths
  Append(out, {transparentIndex});        // transparent colour index
  Append(out, {0});                       // block terminator
}

// Image Descriptor (GIF89a, 20.), then the optional local table and the image data.
void AppendImage(Bytes* out, int left, int top, int width, int height, bool interlaced, int localTableBits,
                 const Bytes& data) {
  Append(out, {0x2C});  // image separator
  AppendU16(out, left);
  AppendU16(out, top);
  AppendU16(out, width);
  AppendU16(out, height);
  // packed: bit 7 local table present, bit 6 interlaced, bits 0-2 local table size - 1
  Append(out, {(localTableBits > 0 ? 0x80 | (localTableBits - 1) : 0) | (interlaced ? 0x40 : 0)});
  out->insert(out->end(), data.begin(), data.end());
}

// Colours of the fixtures: distinctive values in every channel.
constexpr int kRed[3] = {0xC0, 0x10, 0x20};
constexpr int kGreen[3] = {0x11, 0xB0, 0x22};
constexpr int kBlue[3] = {0x12, 0x23, 0xA0};
constexpr int kGrey[3] = {0x70, 0x71, 0x72};

void AppendColour(Bytes* out, const int (&rgb)[3]) { Append(out, {rgb[0], rgb[1], rgb[2]}); }
uint32_t Bgrx(const int (&rgb)[3]) { return uint32_t(rgb[2]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[0]) << 16; }

// ---------------------------------------------------------------------------------------------------
// Decoding and checking

// Owns a decoded picture and gives its bytes back to the bitmap account.
struct Decoded {
  DecodedPicture picture;
  DecodeResult result = DecodeResult::kFailed;
  ~Decoded() {
    if (picture.surface) gdi::ReleaseSurfaceBytes(*picture.surface);
  }
  int Width() const { return picture.surface->width; }
  int Height() const { return picture.surface->height; }
  uint32_t Pixel(int x, int y) const {
    uint32_t v;
    std::memcpy(&v, picture.surface->Row(y) + size_t(x) * 4, 4);
    return v;
  }
  bool Transparent(int x, int y) const {
    return !picture.transparent.empty() && picture.transparent[size_t(y) * Width() + x] != 0;
  }
};

// Decodes from an exactly sized heap copy, so that the sanitizer sees any read past the end.
void DecodeGifBytes(const Bytes& bytes, Decoded* out) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  out->result = DecodeGif(copy.get(), bytes.size(), &out->picture);
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", unsigned(v));
  return text;
}

// Expected pixels: a colour, or transparent (kClear).
constexpr int64_t kClear = -1;

void ExpectPixels(const Decoded& d, int width, int height, const std::vector<int64_t>& expected) {
  ASSERT_EQ(d.result, DecodeResult::kDecoded);
  ASSERT_EQ(d.Width(), width);
  ASSERT_EQ(d.Height(), height);
  int bad = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int64_t want = expected[size_t(y) * width + x];
      const bool clear = d.Transparent(x, y);
      const bool ok = want == kClear ? clear : (!clear && d.Pixel(x, y) == uint32_t(want));
      if (!ok && ++bad <= 10) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << (clear ? "transparent" : Hex(d.Pixel(x, y)))
                      << ", want " << (want == kClear ? "transparent" : Hex(uint32_t(want)));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Hand-built streams

// 2 x 2, global table of 2 colours, transparent index 1: the pixels of index 1 are marked and the
// others carry their colours.
TEST(GifFixture, TransparentIndexOfThePrecedingControlExtensionIsMarked) {
  Bytes gif = Header(2, 2, 1);
  AppendColour(&gif, kRed);    // global table entry 0
  AppendColour(&gif, kGreen);  // entry 1: the transparent one
  AppendGce(&gif, /*transparent=*/true, /*index=*/1);
  AppendImage(&gif, 0, 0, 2, 2, false, 0, LzwLiterals({0, 1, 1, 0}, 2));
  Append(&gif, {0x3B});  // trailer

  Decoded d;
  DecodeGifBytes(gif, &d);
  ExpectPixels(d, 2, 2, {Bgrx(kRed), kClear, kClear, Bgrx(kRed)});
}

// The same image with the transparent flag off (the index is still given) has no mask at all.
TEST(GifFixture, TransparentIndexWithTheFlagOffIsOpaque) {
  Bytes gif = Header(2, 2, 1);
  AppendColour(&gif, kRed);
  AppendColour(&gif, kGreen);
  AppendGce(&gif, /*transparent=*/false, /*index=*/1);
  AppendImage(&gif, 0, 0, 2, 2, false, 0, LzwLiterals({0, 1, 1, 0}, 2));
  Append(&gif, {0x3B});

  Decoded d;
  DecodeGifBytes(gif, &d);
  ExpectPixels(d, 2, 2, {Bgrx(kRed), Bgrx(kGreen), Bgrx(kGreen), Bgrx(kRed)});
  EXPECT_TRUE(d.picture.transparent.empty());
}

// 1 x 8 interlaced: the stream holds rows 0, 4 (pass 1, 2), 2, 6 (pass 3), 1, 3, 5, 7 (pass 4). Each
// row's index names its place in the stream, so a misplaced row shows.
TEST(GifFixture, InterlacedRowsLandInTheirPlaces) {
  Bytes gif = Header(1, 8, 2);
  AppendColour(&gif, kRed);    // 0
  AppendColour(&gif, kGreen);  // 1
  AppendColour(&gif, kBlue);   // 2
  AppendColour(&gif, kGrey);   // 3
  // stream order: rows 0, 4, 2, 6, 1, 3, 5, 7 get indices 0, 1, 2, 3, 0, 1, 2, 3
  AppendImage(&gif, 0, 0, 1, 8, /*interlaced=*/true, 0, LzwLiterals({0, 1, 2, 3, 0, 1, 2, 3}, 2));
  Append(&gif, {0x3B});

  Decoded d;
  DecodeGifBytes(gif, &d);
  // row y: 0 -> 0, 1 -> 0, 2 -> 2, 3 -> 1, 4 -> 1, 5 -> 2, 6 -> 3, 7 -> 3
  ExpectPixels(d, 1, 8,
               {Bgrx(kRed), Bgrx(kRed), Bgrx(kBlue), Bgrx(kGreen), Bgrx(kGreen), Bgrx(kBlue), Bgrx(kGrey),
                Bgrx(kGrey)});
}

// A local table replaces the global one for its image.
TEST(GifFixture, LocalTableWinsOverTheGlobalTable) {
  Bytes gif = Header(2, 1, 1);
  AppendColour(&gif, kRed);  // global 0
  AppendColour(&gif, kRed);  // global 1
  Bytes image;
  AppendColour(&image, kBlue);   // local 0
  AppendColour(&image, kGreen);  // local 1
  Bytes data = LzwLiterals({1, 0}, 2);
  image.insert(image.end(), data.begin(), data.end());
  AppendImage(&gif, 0, 0, 2, 1, false, /*localTableBits=*/1, image);
  Append(&gif, {0x3B});

  Decoded d;
  DecodeGifBytes(gif, &d);
  ExpectPixels(d, 2, 1, {Bgrx(kGreen), Bgrx(kBlue)});
}

// The stream the animation loader makes for one frame: the file's bytes before its first image (the
// screen of 100 x 80, the global table, a NETSCAPE loop block, a comment, the patched control
// extension), then the frame's 3 x 2 image at (40, 30), the trailer and one zero byte. The picture is
// the image's own 3 x 2 rectangle.
TEST(GifFixture, ImageAtAnOffsetGivesItsOwnRectangle) {
  Bytes gif = Header(100, 80, 2);
  AppendColour(&gif, kRed);
  AppendColour(&gif, kGreen);
  AppendColour(&gif, kBlue);
  AppendColour(&gif, kGrey);
  Append(&gif, {0x21, 0xFF, 11});  // application extension, block of 11 bytes
  for (char c : std::string("NETSCAPE2.0")) gif.push_back(uint8_t(c));
  Append(&gif, {3, 1, 0, 0, 0});    // loop sub-block: id 1, count 0; terminator
  Append(&gif, {0x21, 0xFE, 2, 'h', 'i', 0});  // comment extension "hi"
  AppendGce(&gif, /*transparent=*/true, /*index=*/3);
  AppendImage(&gif, 40, 30, 3, 2, false, 0, LzwLiterals({0, 1, 3, 2, 3, 0}, 2));
  Append(&gif, {0x3B, 0x00});  // trailer, and the zero the loader's block ends with

  Decoded d;
  DecodeGifBytes(gif, &d);
  ExpectPixels(d, 3, 2, {Bgrx(kRed), Bgrx(kGreen), kClear, Bgrx(kBlue), kClear, Bgrx(kRed)});
}

// Neither a global nor a local table: index 0 is black, 1 white, all others black.
TEST(GifFixture, MissingColourTableGivesBlackAndWhite) {
  Bytes gif = Header(4, 1, 0);
  AppendImage(&gif, 0, 0, 4, 1, false, 0, LzwLiterals({0, 1, 2, 3}, 2));
  Append(&gif, {0x3B});

  Decoded d;
  DecodeGifBytes(gif, &d);
  ExpectPixels(d, 4, 1, {0x000000, 0xFFFFFF, 0x000000, 0x000000});
}

// Indices beyond a table of 2 entries are black; the table's own entries keep their colours.
TEST(GifFixture, IndicesBeyondTheTableAreBlack) {
  Bytes gif = Header(4, 1, 1);
  AppendColour(&gif, kRed);
  AppendColour(&gif, kGreen);
  AppendImage(&gif, 0, 0, 4, 1, false, 0, LzwLiterals({0, 1, 2, 3}, 2));
  Append(&gif, {0x3B});

  Decoded d;
  DecodeGifBytes(gif, &d);
  ExpectPixels(d, 4, 1, {Bgrx(kRed), Bgrx(kGreen), 0x000000, 0x000000});
}

// A 2 x 8 image whose data breaks off part-way: the rows that arrived whole keep their colours, the
// rest of the rectangle is left undrawn (transparent) and the picture still has the image's size.
// The data comes in sub-blocks of 2 bytes, the unit in which giflib takes it.
TEST(GifFixture, CutImageDataKeepsTheWholeRowsAndLeavesTheRestUndrawn) {
  Bytes gif = Header(2, 8, 1);
  AppendColour(&gif, kRed);
  AppendColour(&gif, kGreen);
  const Bytes data = LzwLiterals(std::vector<int>(16, 1), 2, /*blockSize=*/2);
  AppendImage(&gif, 0, 0, 2, 8, false, 0, data);
  gif.resize(gif.size() - data.size() / 2);  // about half of the codes survive

  Decoded d;
  DecodeGifBytes(gif, &d);
  ASSERT_EQ(d.result, DecodeResult::kDecoded);
  ASSERT_EQ(d.Width(), 2);
  ASSERT_EQ(d.Height(), 8);
  EXPECT_TRUE(d.picture.endedEarly);
  int whole = 0;
  while (whole < 8 && !d.Transparent(0, whole)) ++whole;
  EXPECT_GT(whole, 0);
  EXPECT_LT(whole, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 2; ++x) {
      SCOPED_TRACE("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")");
      if (y < whole) {
        EXPECT_FALSE(d.Transparent(x, y));
        EXPECT_EQ(Hex(d.Pixel(x, y)), Hex(Bgrx(kGreen)));
      } else {
        EXPECT_TRUE(d.Transparent(x, y));
      }
    }
  }
}

// Codes for half the rows, then the end code and the trailer: the data is short, but the file is
// whole, so it has not ended early.
TEST(GifFixture, ShortImageDataInAWholeFileHasNotEndedEarly) {
  Bytes gif = Header(2, 8, 1);
  AppendColour(&gif, kRed);
  AppendColour(&gif, kGreen);
  AppendImage(&gif, 0, 0, 2, 8, false, 0, LzwLiterals(std::vector<int>(8, 1), 2));
  Append(&gif, {0x3B});
  Decoded d;
  DecodeGifBytes(gif, &d);
  ASSERT_EQ(d.result, DecodeResult::kDecoded);
  EXPECT_TRUE(d.Transparent(0, 7)) << "the last row is undrawn";
  EXPECT_FALSE(d.picture.endedEarly);
}

struct RefusalCase {
  const char* label;
  Bytes bytes;
  DecodeResult expected;
};

Bytes ValidSmallGif(const char* version = "GIF89a") {
  Bytes gif = Header(2, 1, 1, version);
  AppendColour(&gif, kRed);
  AppendColour(&gif, kGreen);
  AppendImage(&gif, 0, 0, 2, 1, false, 0, LzwLiterals({0, 1}, 2));
  Append(&gif, {0x3B});
  return gif;
}

Bytes WithImageSize(int width, int height) {
  Bytes gif = Header(2, 2, 1);
  AppendColour(&gif, kRed);
  AppendColour(&gif, kGreen);
  AppendImage(&gif, 0, 0, width, height, false, 0, LzwLiterals({0, 1}, 2));
  Append(&gif, {0x3B});
  return gif;
}

std::vector<RefusalCase> RefusalCases() {
  Bytes zeroScreen = ValidSmallGif();
  zeroScreen[6] = zeroScreen[7] = 0;  // logical screen width 0
  Bytes noImage = Header(2, 2, 1);
  AppendColour(&noImage, kRed);
  AppendColour(&noImage, kGreen);
  Append(&noImage, {0x3B});  // trailer straight after the table
  Bytes unknownBlock = Header(2, 2, 0);
  Append(&unknownBlock, {0x00, 0x2C});  // a byte that starts no block, before the image
  return {
      {"GIF87a is read", ValidSmallGif("GIF87a"), DecodeResult::kDecoded},
      {"another version is not ours", ValidSmallGif("GIF88a"), DecodeResult::kNotThisFormat},
      {"lower-case signature", ValidSmallGif("gif89a"), DecodeResult::kNotThisFormat},
      {"signature only", Bytes{'G', 'I', 'F', '8', '9', 'a'}, DecodeResult::kFailed},
      {"empty", Bytes{}, DecodeResult::kNotThisFormat},
      {"logical screen of width 0", zeroScreen, DecodeResult::kFailed},
      {"no image before the trailer", noImage, DecodeResult::kFailed},
      {"unknown block before the image", unknownBlock, DecodeResult::kFailed},
      {"image of width 0", WithImageSize(0, 2), DecodeResult::kFailed},
      {"image of height 0", WithImageSize(2, 0), DecodeResult::kFailed},
  };
}

TEST(GifFixture, RecognisesAndRefusesStreams) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.label);
    const size_t before = PvBitmapBytesInUse();
    {
      Decoded d;
      DecodeGifBytes(c.bytes, &d);
      EXPECT_EQ(int(d.result), int(c.expected));
      EXPECT_EQ(d.picture.surface != nullptr, c.expected == DecodeResult::kDecoded);
    }
    EXPECT_EQ(PvBitmapBytesInUse(), before);
  }
}

// An image of 65535 x 65535 in a small file: refused by the bitmap ceiling before any pixel memory
// is taken, and nothing stays charged to the account.
TEST(GifFixture, HugeImageFailsThroughTheCeiling) {
  const size_t before = PvBitmapBytesInUse();
  Decoded d;
  DecodeGifBytes(WithImageSize(65535, 65535), &d);
  EXPECT_EQ(d.result, DecodeResult::kFailed);
  EXPECT_EQ(PvBitmapBytesInUse(), before);
}

// Every prefix of a small stream with all the block kinds: a result, never a crash or a read past
// the end (the copy is exactly as long as the prefix), and nothing left charged.
TEST(GifFixture, EveryTruncationIsHandled) {
  Bytes gif = Header(6, 6, 2);
  for (const auto* c : {&kRed, &kGreen, &kBlue, &kGrey}) AppendColour(&gif, *c);
  Append(&gif, {0x21, 0xFE, 3, 'a', 'b', 'c', 0});
  AppendGce(&gif, true, 2);
  Bytes image;
  for (const auto* c : {&kGrey, &kBlue, &kGreen, &kRed}) AppendColour(&image, *c);
  std::vector<int> indices;
  for (int i = 0; i < 16; ++i) indices.push_back(i % 4);
  Bytes data = LzwLiterals(indices, 2);
  image.insert(image.end(), data.begin(), data.end());
  AppendImage(&gif, 1, 1, 4, 4, /*interlaced=*/true, 2, image);
  Append(&gif, {0x3B});

  const size_t before = PvBitmapBytesInUse();
  int decoded = 0;
  for (size_t n = 0; n <= gif.size(); ++n) {
    SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
    Decoded d;
    DecodeGifBytes(Bytes(gif.begin(), gif.begin() + n), &d);
    EXPECT_EQ(d.result == DecodeResult::kNotThisFormat, n < 6);
    if (d.result == DecodeResult::kDecoded) {
      ++decoded;
      EXPECT_EQ(d.Width(), 4);
      EXPECT_EQ(d.Height(), 4);
    }
  }
  EXPECT_GT(decoded, 0);
  EXPECT_EQ(PvBitmapBytesInUse(), before);
}

// ---------------------------------------------------------------------------------------------------
// The external suites

// giflib refuses an LZW minimum code size above 8 (these two files use 11, which other decoders
// accept): refused here although a picture is possible.
const std::vector<std::string> kRefusedByGiflib = {"gif/pillow/issue_2811.gif", "gif/pygif/max-codes.gif"};

// The first image descriptor's rectangle, found by a plain walk of the blocks (independent of the
// decoder). False when the walk finds none.
struct Rect {
  int left, top, width, height;
};
bool FirstImageRect(const Bytes& gif, Rect* rect) {
  if (gif.size() < 13) return false;
  size_t pos = 13;
  if (gif[10] & 0x80) pos += 3u << ((gif[10] & 7) + 1);
  auto skipBlocks = [&] {
    while (pos < gif.size() && gif[pos] != 0) pos += gif[pos] + 1u;
    ++pos;
  };
  while (pos < gif.size()) {
    if (gif[pos] == 0x2C) {
      if (pos + 9 > gif.size()) return false;
      auto u16 = [&](size_t at) { return gif[at] | (gif[at + 1] << 8); };
      *rect = {u16(pos + 1), u16(pos + 3), u16(pos + 5), u16(pos + 7)};
      return true;
    }
    if (gif[pos] != 0x21 || pos + 2 >= gif.size()) return false;
    pos += 2;
    skipBlocks();
  }
  return false;
}

std::string ReferenceOf(const std::string& path) {
  // gif/<source>/<name>.gif -> gif/reference/<source>/<name>.0.png
  const std::string rel = path.substr(4);
  return kExternal + "gif/reference/" + rel.substr(0, rel.size() - 4) + ".0.png";
}

class GifCorpus : public testing::TestWithParam<CorpusRow> {};

// decode: the picture is the first image's rectangle and equals ImageMagick's first frame there
// (where the screen shows it): opaque pixels exactly, pixels ImageMagick left clear marked
// transparent. refuse: no picture. decode-with-tolerance: either, without a fault.
TEST_P(GifCorpus, BehavesAsTheManifestSays) {
  const CorpusRow& row = GetParam();
  const Bytes bytes = ReadFile(kExternal + row.path);
  const size_t before = PvBitmapBytesInUse();
  {
    Decoded d;
    DecodeGifBytes(bytes, &d);
    const bool giflibRefuses =
        std::find(kRefusedByGiflib.begin(), kRefusedByGiflib.end(), row.path) != kRefusedByGiflib.end();
    if (row.expect == "refuse" || giflibRefuses) {
      EXPECT_EQ(d.result, DecodeResult::kFailed);
    } else if (row.expect == "decode") {
      ASSERT_EQ(d.result, DecodeResult::kDecoded);
    }
    if (d.result == DecodeResult::kDecoded) {
      Rect rect{};
      ASSERT_TRUE(FirstImageRect(bytes, &rect));
      ASSERT_EQ(d.Width(), rect.width);
      ASSERT_EQ(d.Height(), rect.height);
      if (!d.picture.transparent.empty()) {
        ASSERT_EQ(d.picture.transparent.size(), size_t(rect.width) * rect.height);
      }
      for (int y = 0; y < d.Height(); ++y) {
        for (int x = 0; x < d.Width(); ++x) {
          ASSERT_EQ(d.Pixel(x, y) >> 24, 0u) << "fourth byte not 0";
        }
      }
      test::RgbaImage ref;
      if (row.expect == "decode" && test::ReadPngReference(ReferenceOf(row.path), &ref)) {
        int bad = 0;
        for (int y = 0; y < rect.height; ++y) {
          for (int x = 0; x < rect.width; ++x) {
            const int sx = rect.left + x;
            const int sy = rect.top + y;
            if (sx >= ref.width || sy >= ref.height) continue;  // outside the screen: not shown
            const uint8_t* p = ref.At(sx, sy);
            const bool clear = p[3] == 0;
            const uint32_t want = uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
            const bool ok = clear ? d.Transparent(x, y) : (!d.Transparent(x, y) && d.Pixel(x, y) == want);
            if (!ok && ++bad <= 10) {
              ADD_FAILURE() << "pixel (" << x << ", " << y << "): got "
                            << (d.Transparent(x, y) ? "transparent" : Hex(d.Pixel(x, y))) << ", reference "
                            << (clear ? "transparent" : Hex(want));
            }
          }
        }
        EXPECT_EQ(bad, 0);
      }
    }
  }
  EXPECT_EQ(PvBitmapBytesInUse(), before);
}

INSTANTIATE_TEST_SUITE_P(External, GifCorpus, testing::ValuesIn(CorpusRows("gif")), pv::test::CorpusCaseName);

TEST(GifCorpusTable, IsRead) { EXPECT_GE(CorpusRows("gif").size(), 150u); }

}  // namespace
}  // namespace pv::codecs
