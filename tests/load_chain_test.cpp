// The load chain: which decoder takes which file (by content, never by extension), the picture
// decoder's extent turned into pixels at the screen's dots per inch, table replacement by size, the
// whole path for long paths, the codes that a failed load leaves, and the state that a failure of the
// system picture path leaves alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/picture_files.h"
#include "tests/support/platform_probes.h"

namespace {

using pv::test::BgrPicture;
using pv::test::CTempDir;
using pv::test::Painted;
using pv::test::ReadFrame;
using pv::test::SamePixels;

constexpr int32_t kUntouched = 77;
// Which decoder made a frame: the system picture path makes a screen-compatible bitmap (of the
// screen's depth: 24 bits on our platform, usually 32 on Windows), the own decoders a 24-bit DIB section.
enum class Decoder { kSystem, kOwn };
constexpr int kOwnDepth = 24;

int ScreenDepth() {
  HDC screen = GetDC(nullptr);
  const int depth = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  return depth;
}

// Flat 8 x 8 blocks of distinct colours: exact through BMP, GIF and PNG, and within a step or two
// through a JPEG without chroma subsampling.
BgrPicture Blocks(int width, int height) {
  static constexpr uint32_t kColours[] = {0xC01020, 0x20C040, 0x3050E0, 0xF0F0F0, 0x101010, 0x808000};
  return Painted(width, height, [](int x, int y) { return kColours[(x / 8 + 2 * (y / 8)) % 6]; });
}

// Black and white only, for the one-bit formats.
BgrPicture BlackAndWhite(int width, int height) {
  return Painted(width, height, [](int x, int y) { return (x * 3 + y * 5) % 7 < 3 ? 0xFFFFFFu : 0u; });
}

enum class Format { kBmp, kGif, kPng, kJpeg, kWbmp, kOta };

std::vector<uint8_t> Encode(Format format, const BgrPicture& picture) {
  switch (format) {
    case Format::kBmp: return pv::test::BmpBytes(picture);
    case Format::kGif: return pv::test::GifBytes(picture);
    case Format::kPng: return pv::test::PngBytes(picture);
    case Format::kJpeg: return pv::test::JpegBytes(picture);
    case Format::kWbmp: return pv::test::WbmpBytes(picture);
    case Format::kOta: return pv::test::OtaBytes(picture);
  }
  return {};
}

int DepthOf(HBITMAP bitmap) {
  BITMAP description{};
  if (GetObjectA(bitmap, sizeof description, &description) == 0) return 0;
  return description.bmPlanes * description.bmBitsPixel;
}

// The decoder a frame's kind and depth point to: a DIB section (its bits are the caller's to see) of
// 24 bits, or a device-dependent bitmap of the screen's depth; nullopt for anything else.
std::optional<Decoder> MadeBy(HBITMAP bitmap) {
  BITMAP description{};
  if (GetObjectA(bitmap, sizeof description, &description) == 0) return std::nullopt;
  if (description.bmBits != nullptr) {
    return DepthOf(bitmap) == kOwnDepth ? std::optional(Decoder::kOwn) : std::nullopt;
  }
  return DepthOf(bitmap) == ScreenDepth() ? std::optional(Decoder::kSystem) : std::nullopt;
}

std::vector<uint8_t> Bgr(int width, int height, uint8_t value) {
  return std::vector<uint8_t>(size_t(width) * height * 3, value);
}

// A deleted bitmap's handle is stale: GetObjectA refuses it.
bool Alive(HBITMAP bitmap) {
  BITMAP description{};
  return GetObjectA(bitmap, sizeof description, &description) != 0;
}

// Our platform's screen is one for the whole process, so every case starts and ends at 96 dots per
// inch; on Windows the screen has the dots per inch of the prefix the cases run in.
void ResetScreenDpi() {
#if !defined(_WIN32)
  PvSetScreenDpi(96);
#endif
}

class LoadChainTest : public testing::Test {
 protected:
  void SetUp() override {
    PvClearFaults();
    ResetScreenDpi();
    store_.lastError = kUntouched;
  }
  void TearDown() override {
    PvClearFaults();
    ResetScreenDpi();
  }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(pv::test::WriteBytes(path, bytes)) << path;
    return path;
  }

  // Frames of width x height at the given indices of slot 0, each with a delay of its own.
  void Fill(int width, int height, const std::vector<int>& indices) {
    const std::vector<uint8_t> pixels = Bgr(width, height, 0x40);
    for (int index : indices) {
      ASSERT_EQ(store_.SetFrameFromData(width, height, pixels.data(), 0, index), 1);
      store_.GetFrameTable(0)->delays[index] = 40 + index;
    }
  }

  void EmptySlot(int slot) {
    for (int index = 0; index < kMaxFrames; ++index) store_.DeleteFrame(slot, index);
  }

  CTempDir dir_{"load-chain"};
  CZBitmapUtil store_;
};

// ---- Which decoder takes which file ---------------------------------------------------------------

struct StillCase {
  const char* label;
  Format format;
  const char* fileName;
  int index;
  Decoder decoder;
  int tolerance;  // per channel
};

class StillFileTest : public LoadChainTest, public testing::WithParamInterface<StillCase> {
 protected:
  BgrPicture Picture() const {
    const Format format = GetParam().format;
    return format == Format::kWbmp || format == Format::kOta ? BlackAndWhite(24, 16) : Blocks(24, 16);
  }
  std::string WriteFile() { return Write(GetParam().fileName, Encode(GetParam().format, Picture())); }
};

TEST_P(StillFileTest, LoadsAsAStillAtTheIndex) {
  const StillCase& c = GetParam();
  const BgrPicture picture = Picture();
  const std::string path = WriteFile();

  HBITMAP loaded = store_.LoadImageFile(path.c_str(), 0, c.index);
  ASSERT_NE(loaded, nullptr);
  // The frame tells which decoder made it: the system decoder takes only what it knows by content.
  EXPECT_EQ(MadeBy(loaded), c.decoder);
  EXPECT_EQ(loaded, store_.GetFrameBitmap(0, c.index));
  EXPECT_EQ(store_.GetFrameCount(0), 1);
  EXPECT_EQ(store_.GetFrameDelay(0, c.index), 0);
  EXPECT_EQ(store_.GetWidth(0), 24);
  EXPECT_EQ(store_.GetHeight(0), 16);
  EXPECT_EQ(store_.GetFrameTable(0)->stride, 72);
  EXPECT_EQ(store_.GetFrameTable(0)->imageSize, 72 * 16);
  EXPECT_TRUE(SamePixels(picture, ReadFrame(loaded), c.tolerance));
  // A success through the system decoder sets no code.
  if (c.decoder == Decoder::kSystem) {
    EXPECT_EQ(store_.lastError, kUntouched);
  }
}

TEST_P(StillFileTest, AsksTheSystemDecoderOnce) {
  PV_NEEDS_PROBES();
  const std::string path = WriteFile();
  PvResetCallCounts();
  ASSERT_NE(store_.LoadImageFile(path.c_str(), 0, GetParam().index), nullptr);
  // Asked first for every file, whatever an own decoder then makes of it.
  EXPECT_EQ(PvCallCount("OleLoadPicturePath"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StillFileTest,
    testing::Values(StillCase{"Bmp", Format::kBmp, "picture.bmp", 0, Decoder::kSystem, 0},
                    // A GIF of one image is declined by the animation loader and opened as a still.
                    StillCase{"GifOfOneImage", Format::kGif, "still.gif", 5, Decoder::kSystem, 0},
                    StillCase{"GifNamedJpg", Format::kGif, "really-a-gif.jpg", 0, Decoder::kSystem, 0},
                    StillCase{"JpegNamedGif", Format::kJpeg, "really-a-jpeg.gif", 0, Decoder::kSystem, 3},
                    StillCase{"Jpeg", Format::kJpeg, "photo.jpg", 2, Decoder::kSystem, 3},
                    StillCase{"PngThroughLoadPNGFile", Format::kPng, "picture.png", 0, Decoder::kOwn, 0},
                    StillCase{"WbmpThroughLoadWBMPFile", Format::kWbmp, "picture.wbmp", 1, Decoder::kOwn, 0},
                    StillCase{"OtaThroughLoadOTABitmapFile", Format::kOta, "picture.otb", 0, Decoder::kOwn, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- The picture's extent in pixels ---------------------------------------------------------------

struct ExtentCase {
  const char* label;
  int dpi;
  int width;
  int height;
  LONG himetric;  // the extent the decoder reports for the width; 0 when not checked
};

class ExtentTest : public LoadChainTest, public testing::WithParamInterface<ExtentCase> {};

TEST_P(ExtentTest, ExtentBecomesThePictureSize) {
  const ExtentCase& c = GetParam();
  PV_NEEDS_DPI(c.dpi);
  const std::string path =
      Write("picture.bmp", pv::test::BmpBytes(Painted(c.width, c.height, [](int, int) { return 0x336699u; })));

  if (c.himetric != 0) {
    const std::basic_string<OLECHAR> wide(path.begin(), path.end());
    IPicture* picture = nullptr;
    ASSERT_EQ(OleLoadPicturePath(const_cast<LPOLESTR>(wide.c_str()), nullptr, 0, 0, IID_IPicture,
                                 reinterpret_cast<void**>(&picture)),
              S_OK);
    LONG extent = 0;
    picture->get_Width(&extent);
    picture->Release();
    EXPECT_EQ(extent, c.himetric);
  }

  ASSERT_NE(store_.LoadImageFile(path.c_str(), 0, 0), nullptr);
  EXPECT_EQ(store_.GetWidth(0), c.width);
  EXPECT_EQ(store_.GetHeight(0), c.height);
  BITMAP description{};
  ASSERT_NE(GetObjectA(store_.GetFrameBitmap(0, 0), sizeof description, &description), 0);
  EXPECT_EQ(description.bmWidth, c.width);
  EXPECT_EQ(description.bmHeight, c.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ExtentTest,
                         testing::Values(ExtentCase{"Himetric2646At96Dpi", 96, 100, 100, 2646},
                                         ExtentCase{"Himetric2646At120Dpi", 120, 125, 125, 2646},
                                         ExtentCase{"OnePixelAt96Dpi", 96, 1, 1, 26},
                                         ExtentCase{"OddSizesAt72Dpi", 72, 5, 3, 0},
                                         ExtentCase{"TallAt144Dpi", 144, 37, 211, 0},
                                         ExtentCase{"WideAt120Dpi", 120, 333, 7, 0},
                                         ExtentCase{"OneRowAt96Dpi", 96, 640, 1, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Table replacement by size --------------------------------------------------------------------

struct ReplaceCase {
  const char* label;
  int oldWidth, oldHeight;
  std::vector<int> oldIndices;
  int width, height;
  int index;
  bool replaced;  // the whole table goes, not only the frame at the index
};

class ReplaceTest : public LoadChainTest, public testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceTest, OtherSizeReplacesTheTableSameSizeOnlyTheFrame) {
  const ReplaceCase& c = GetParam();
  const unsigned bitmapsBefore = PvLiveObjects(OBJ_BITMAP);
  Fill(c.oldWidth, c.oldHeight, c.oldIndices);
  const FrameTable before = *store_.GetFrameTable(0);
  const std::string path = Write("picture.bmp", pv::test::BmpBytes(Blocks(c.width, c.height)));

  HBITMAP loaded = store_.LoadImageFile(path.c_str(), 0, c.index);
  ASSERT_NE(loaded, nullptr);
  const FrameTable& after = *store_.GetFrameTable(0);
  EXPECT_EQ(after.frames[c.index], loaded);
  EXPECT_EQ(after.delays[c.index], 0);
  ASSERT_NE(after.header, nullptr);
  EXPECT_EQ(after.header->bmiHeader.biWidth, c.width);
  EXPECT_EQ(after.header->bmiHeader.biHeight, c.height);
  EXPECT_EQ(after.stride, StrideOf24(c.width));
  EXPECT_EQ(after.imageSize, StrideOf24(c.width) * c.height);

  bool hadFrameAtIndex = false;
  for (int old : c.oldIndices) hadFrameAtIndex = hadFrameAtIndex || old == c.index;
  if (c.replaced) {
    EXPECT_EQ(store_.GetFrameCount(0), 1);
    for (int old : c.oldIndices) {
      if (old != c.index) {
        EXPECT_EQ(after.frames[old], nullptr) << "frame " << old;
        EXPECT_EQ(after.delays[old], 0) << "delay " << old;
      }
    }
  } else {
    if (before.header != nullptr) {
      EXPECT_EQ(after.header, before.header);
    }
    EXPECT_EQ(store_.GetFrameCount(0), int(c.oldIndices.size()) + (hadFrameAtIndex ? 0 : 1));
    for (int old : c.oldIndices) {
      if (old != c.index) {
        EXPECT_EQ(after.frames[old], before.frames[old]) << "frame " << old;
        EXPECT_EQ(after.delays[old], before.delays[old]) << "delay " << old;
      }
    }
  }
  // The bitmaps that left the table are deleted, the others live on ...
  for (int old : c.oldIndices) {
    EXPECT_EQ(Alive(before.frames[old]), !c.replaced && old != c.index) << "bitmap of frame " << old;
  }
  // ... and no other bitmap was left behind.
  EmptySlot(0);
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmapsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ReplaceTest,
    testing::Values(ReplaceCase{"OtherSizeAtTheOldFrame", 64, 64, {0, 1, 2}, 100, 80, 0, true},
                    ReplaceCase{"OtherSizeAtAnEmptyIndex", 64, 64, {0}, 100, 80, 3, true},
                    ReplaceCase{"OtherHeightOnly", 64, 64, {0, 1}, 64, 65, 0, true},
                    ReplaceCase{"SameSizeReplacesFrame3Only", 64, 64, {0, 1, 3}, 64, 64, 3, false},
                    ReplaceCase{"SameSizeIntoAGap", 64, 64, {0, 1}, 64, 64, 3, false},
                    ReplaceCase{"EmptyTableTakesAnySize", 64, 64, {}, 100, 80, 0, false}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Long paths -----------------------------------------------------------------------------------

struct PathCase {
  const char* label;
  size_t bytes;           // length of the whole path
  const char* character;  // what the directory names are made of
};

class LongPathTest : public LoadChainTest, public testing::WithParamInterface<PathCase> {};

// A path of exactly `bytes` bytes (or up to one character more for multibyte names) below `root`,
// its directories made.
std::string PathOfLength(const std::filesystem::path& root, size_t bytes, const std::string& character) {
  std::string path = root.string();
  const std::string suffix = ".bmp";
  // Bytes of a directory name: Wine keeps a name in UTF-8 on the Unix side, where a name of 120
  // two-byte characters of the ANSI code page still fits the 255 bytes of a Unix name.
  constexpr size_t kMaxName = 120;
  while (path.size() + 1 + kMaxName + 1 + suffix.size() + 1 < bytes) {
    std::string name;
    while (name.size() + character.size() <= kMaxName) name += character;
    path += "/" + name;
  }
  std::filesystem::create_directories(path);
  path += "/p";
  while (path.size() + suffix.size() < bytes) path += 'x';
  return path + suffix;
}

TEST_P(LongPathTest, SystemDecoderGetsTheWholePath) {
  const PathCase& c = GetParam();
  const std::string path = PathOfLength(dir_.Path(), c.bytes, c.character);
  ASSERT_GE(path.size(), c.bytes);
  ASSERT_LE(path.size(), c.bytes + 1);
  const BgrPicture picture = Blocks(16, 8);
  ASSERT_TRUE(pv::test::WriteBytes(path, pv::test::BmpBytes(picture))) << path;

  HBITMAP loaded = store_.LoadImageFile(path.c_str(), 0, 0);
  ASSERT_NE(loaded, nullptr) << path.size() << " bytes";
  EXPECT_EQ(MadeBy(loaded), Decoder::kSystem);
  EXPECT_TRUE(SamePixels(picture, ReadFrame(loaded)));
}

INSTANTIATE_TEST_SUITE_P(Paths, LongPathTest,
                         testing::Values(PathCase{"Fits255", 255, "d"}, PathCase{"Fits256", 256, "d"},
                                         PathCase{"Needs257", 257, "d"}, PathCase{"Of301", 301, "d"},
                                         PathCase{"Of4000", 4000, "d"},
                                         // UTF-8 on our platform, two bytes one unit: 600 bytes are some
                                         // 300 units; in the single-byte code page of Windows, 600 units.
                                         PathCase{"MultibyteOf600", 600, "\xC3\xA9"}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Failed loads ---------------------------------------------------------------------------------

struct FailureCase {
  const char* label;
  bool exists;
  std::vector<uint8_t> bytes;
  int32_t code;  // what LoadOTABitmapFile, the last decoder asked, leaves
};

class FailureTest : public LoadChainTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, EveryDecoderRefusesAndTheFrameAtTheIndexIsGone) {
  const FailureCase& c = GetParam();
  const unsigned bitmapsBefore = PvLiveObjects(OBJ_BITMAP);
  Fill(4, 4, {0});
  const HBITMAP old = store_.GetFrameBitmap(0, 0);
  const std::string path = c.exists ? Write("picture.jpg", c.bytes) : dir_.File("no-such-file.jpg");

  EXPECT_EQ(store_.LoadImageFile(path.c_str(), 0, 0), nullptr);
  EXPECT_EQ(store_.lastError, c.code);
  EXPECT_EQ(store_.GetFrameCount(0), 0);
  EXPECT_EQ(store_.GetFrameTable(0)->header, nullptr);
  EXPECT_FALSE(Alive(old));
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmapsBefore);
}

std::vector<uint8_t> LowerCaseGif() { return pv::test::GifBytes(Blocks(8, 8), "gif"); }

INSTANTIATE_TEST_SUITE_P(Files, FailureTest,
                         testing::Values(FailureCase{"NoSuchFile", false, {}, kErrorCannotOpen},
                                         FailureCase{"HundredBytesOfFF", true, std::vector<uint8_t>(100, 0xFF),
                                                     kErrorNotMine},
                                         // Not the animation path, and no GIF to the system decoder.
                                         FailureCase{"LowerCaseGif", true, LowerCaseGif(), kErrorNotMine},
                                         FailureCase{"EmptyFile", true, {}, kErrorNotMine}),
                         [](const auto& info) { return std::string(info.param.label); });

// A directory cannot be opened as a file, on every system: the code of a path that names nothing.
TEST_F(LoadChainTest, DirectoryCannotBeOpenedAndIsNotReadIntoMemory) {
  const unsigned bitmapsBefore = PvLiveObjects(OBJ_BITMAP);
  EXPECT_EQ(store_.LoadImageFile(dir_.Path().string().c_str(), 0, 0), nullptr);
  EXPECT_EQ(store_.lastError, kErrorCannotOpen);
  EXPECT_EQ(store_.GetFrameCount(0), 0);
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmapsBefore);
}

TEST_F(LoadChainTest, RefusedArgumentsChangeNothing) {
  Fill(4, 4, {0});
  const std::string path = Write("picture.bmp", pv::test::BmpBytes(Blocks(8, 8)));
  HBITMAP kept = store_.GetFrameBitmap(0, 0);
  {
    SCOPED_TRACE("no path: code 5");
    EXPECT_EQ(store_.LoadImageFile(nullptr, 0, 0), nullptr);
    EXPECT_EQ(store_.lastError, kErrorNoFileName);
    EXPECT_EQ(store_.DecodeImageFile(nullptr, 0, 0), nullptr);
    store_.lastError = kUntouched;
  }
  for (int slot : {-1, 8}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    EXPECT_EQ(store_.LoadImageFile(path.c_str(), slot, 0), nullptr);
    EXPECT_EQ(store_.DecodeImageFile(path.c_str(), slot, 0), nullptr);
    EXPECT_EQ(store_.lastError, kUntouched);
  }
  for (int index : {-1, kMaxFrames}) {
    SCOPED_TRACE("index " + std::to_string(index));
    EXPECT_EQ(store_.LoadImageFile(path.c_str(), 0, index), nullptr);
    EXPECT_EQ(store_.DecodeImageFile(path.c_str(), 0, index), nullptr);
    EXPECT_EQ(store_.lastError, kUntouched);
  }
  EXPECT_EQ(store_.GetFrameBitmap(0, 0), kept);
  EXPECT_EQ(store_.GetFrameCount(0), 1);
}

TEST_F(LoadChainTest, EveryLoadReleasesTheComposeCacheFirst) {
  const auto arm = [this] {
    store_.ReleaseComposeCache();
    store_.composeRows[1] = new BYTE[8];
    store_.composeRowCount = 3;
    store_.composeCachedSet = 1;
    store_.composeCachedIndex = 2;
  };
  arm();
  // A slot without a table is refused before anything is done.
  store_.DecodeImageFile(dir_.File("none.gif").c_str(), 8, 0);
  EXPECT_NE(store_.composeRows[1], nullptr);
  EXPECT_EQ(store_.composeCachedIndex, 2);
  // A load that fails in every decoder has still released it.
  store_.DecodeImageFile(dir_.File("none.gif").c_str(), 0, 0);
  EXPECT_EQ(store_.composeRows[1], nullptr);
  EXPECT_EQ(store_.composeRowCount, 0);
  EXPECT_EQ(store_.composeCachedSet, 0);
  EXPECT_EQ(store_.composeCachedIndex, -1);
}

// ---- Failures inside the system picture path ------------------------------------------------------

struct FaultCase {
  const char* operation;
  unsigned skip;  // calls of it that succeed first
};

class PictureFaultTest : public LoadChainTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(PictureFaultTest, LeavesTheTableAsItFoundIt) {
  PV_NEEDS_PROBES();
  const FaultCase& c = GetParam();
  Fill(64, 64, {0, 1});
  const FrameTable before = *store_.GetFrameTable(0);
  const std::string path = Write("picture.bmp", pv::test::BmpBytes(Blocks(100, 80)));
  const unsigned bitmaps = PvLiveObjects(OBJ_BITMAP);
  const unsigned memoryDcs = PvLiveObjects(OBJ_MEMDC);
  const unsigned dcs = PvLiveObjects(OBJ_DC);

  PvInjectFault(c.operation, c.skip, 1);
  EXPECT_EQ(store_.DecodeImageFile(path.c_str(), 0, 0), nullptr);
  PvClearFaults();

  const FrameTable& after = *store_.GetFrameTable(0);
  EXPECT_EQ(after.header, before.header);
  EXPECT_EQ(after.frames[0], before.frames[0]);
  EXPECT_EQ(after.frames[1], before.frames[1]);
  EXPECT_EQ(store_.GetWidth(0), 64);
  EXPECT_EQ(store_.lastError, kUntouched);
  EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmaps);
  EXPECT_EQ(PvLiveObjects(OBJ_MEMDC), memoryDcs);
  EXPECT_EQ(PvLiveObjects(OBJ_DC), dcs);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PictureFaultTest,
    testing::Values(FaultCase{"CreateCompatibleBitmap", 0},
                    // The picture decoder takes the screen's context once while it loads.
                    FaultCase{"GetDC", 1}, FaultCase{"CreateCompatibleDC", 0}, FaultCase{"SelectObject", 0}),
    [](const auto& info) { return std::string(info.param.operation); });

}  // namespace
