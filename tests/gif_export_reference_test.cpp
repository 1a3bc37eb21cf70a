// The GIF export read by two independent decoders: giflib (DGifSlurp) and Pillow. Every file decodes
// in both to exactly the palette indices that the frames were made of, with the standard palette as
// its global colour table; an animation's frame count, delays and loop count are what both report.
// Linux only: it runs giflib and /usr/bin/python3.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "bitmaputil/export/PaletteImage.h"
#include "tests/support/gif_export_reader.h"
#include "tests/support/picture_files.h"
#include "tests/support/store_fixture.h"

namespace {

using pv::test::BgrPicture;
using pv::test::FileBytes;

// The 256 standard colours as red, green, blue bytes.
std::vector<uint8_t> StdTable() {
  // The picture's size is of no account. An 8-bit image is made because its palette has the 256
  // entries that SetStdPalette fills.
  PaletteImage image;
  image.Create(1, 1, 8);
  image.SetStdPalette();
  std::vector<uint8_t> table;
  for (int i = 0; i < 256; ++i) {
    const RGBQUAD& q = image.GetPalette()[i];
    // RGBQUAD keeps blue first in memory, so the fields are taken by name to get the red, green,
    // blue order of a GIF colour table. Entry i starts at byte i * 3, and the whole table is 768
    // bytes.
    table.insert(table.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
  }
  return table;
}

// A picture of standard colours: pixel (x, y), top row first, is entry indices[y * width + x].
BgrPicture OfIndices(int width, int height, const std::vector<uint8_t>& indices) {
  const std::vector<uint8_t> table = StdTable();
  BgrPicture picture{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (size_t i = 0; i < indices.size(); ++i) {
    // The table runs red, green, blue and the picture blue, green, red, hence the offsets 2, 1, 0.
    // Index 40, the colour (254,0,0), becomes the bytes 0, 0, 254.
    picture.bgr[i * 3] = table[indices[i] * 3u + 2];
    picture.bgr[i * 3 + 1] = table[indices[i] * 3u + 1];
    picture.bgr[i * 3 + 2] = table[indices[i] * 3u];
  }
  return picture;
}

// Compares the sizes first, since the loop reads both lists by the same i. A difference is named
// by its column and row: element 30 at width 13 is (4,2).
testing::AssertionResult SameIndices(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual,
                                     int width) {
  if (expected.size() != actual.size()) {
    return testing::AssertionFailure() << actual.size() << " indices, expected " << expected.size();
  }
  std::ostringstream out;
  int differing = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    // The count goes up at each difference, but the text stops after eight, so that a wholly wrong
    // frame doesn't flood the log.
    if (expected[i] != actual[i] && ++differing <= 8) {
      out << "\n  (" << i % size_t(width) << "," << i / size_t(width) << ") " << int(actual[i]) << ", expected "
          << int(expected[i]);
    }
  }
  if (differing == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differing << " indices differ:" << out.str();
}

// ---- giflib ----------------------------------------------------------------------------------------

struct DecodedGif {
  // Stays false when the file can't be opened or read, or has no global colour table. The tests
  // assert it before they look at the other fields.
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> globalTable;
  std::vector<std::vector<uint8_t>> frames;  // indices, top row first
  std::vector<int> delays;                   // hundredths of a second
  int repeat = -1;                           // -1: no loop block
};

// Opens the file, lets giflib read all of it into memory, and copies out what the tests compare. A
// failure is told by ok alone.
DecodedGif DecodeWithGiflib(const std::string& path) {
  DecodedGif out;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return out;
  if (DGifSlurp(gif) == GIF_OK && gif->SColorMap != nullptr) {
    out.ok = true;
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      out.globalTable.insert(out.globalTable.end(), {c.Red, c.Green, c.Blue});
    }
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      const size_t pixels = size_t(image.ImageDesc.Width) * size_t(image.ImageDesc.Height);
      // RasterBits holds one byte per pixel, whatever the code size in the file. The indices are
      // copied because DGifCloseFile below frees giflib's own.
      out.frames.emplace_back(image.RasterBits, image.RasterBits + pixels);
      GraphicsControlBlock control{};
      // -1 marks a frame without a control block, which a delay of 0 couldn't be told from.
      out.delays.push_back(DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK ? control.DelayTime : -1);
      // giflib keeps an application block and its data as two neighbouring entries, so the search
      // looks at pairs. With k + 1 as the bound, a frame with no blocks or just one is passed
      // over.
      for (int k = 0; k + 1 < image.ExtensionBlockCount; ++k) {
        const ExtensionBlock& block = image.ExtensionBlocks[k];
        const ExtensionBlock& data = image.ExtensionBlocks[k + 1];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::string(reinterpret_cast<const char*>(block.Bytes), 11) == "NETSCAPE2.0" && data.ByteCount == 3) {
          // Byte 0 is the sub-block's id and the count follows with its low byte first: 1, 4, 0
          // gives 4. The shift binds tighter than the bitwise or.
          out.repeat = data.Bytes[1] | data.Bytes[2] << 8;
        }
      }
    }
  }
  DGifCloseFile(gif, &error);
  return out;
}

// ---- Pillow ----------------------------------------------------------------------------------------

struct PillowGif {
  bool ok = false;
  int frames = 0;
  // Text, because the script writes either a number or the word none in this place.
  std::string loop;  // "none" without a loop block
  std::vector<int> durations;
  std::vector<uint8_t> firstIndices;  // frame 0 in mode P, top row first
  std::vector<uint8_t> palette;       // of frame 0, 768 bytes
  std::vector<std::vector<uint8_t>> rgb;
};

// Pillow writes what it read beside `out`: the facts as text, frame 0's indices and palette, and
// every frame in RGB.
constexpr char kPillowScript[] = R"(
import sys
from PIL import Image
src, out = sys.argv[1], sys.argv[2]
im = Image.open(src)
count = getattr(im, 'n_frames', 1)
durations = []
for i in range(count):
    im.seek(i)
    durations.append(str(im.info.get('duration', -1)))
    if i == 0:
        open(out + '.p0', 'wb').write(im.tobytes() if im.mode == 'P' else b'')
        open(out + '.pal', 'wb').write(bytes((im.getpalette() or [])[:768]))
    open(out + '.rgb%d' % i, 'wb').write(im.convert('RGB').tobytes())
with open(out + '.info', 'w') as f:
    f.write('%d %s %s\n' % (count, im.info.get('loop', 'none'), ' '.join(durations)))
)";

// Writes the script beside `out`, runs it, and reads back the files it leaves there. When Python
// or Pillow is missing, or the script raises an exception, the exit status isn't 0 and the result
// keeps ok false.
PillowGif DecodeWithPillow(const std::string& path, const std::string& out) {
  PillowGif result;
  const std::string script = out + ".py";
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before Python opens it.
  std::ofstream(script) << kPillowScript;
  // The single quotes keep a path with spaces in it as one argument.
  const std::string command = "/usr/bin/python3 '" + script + "' '" + path + "' '" + out + "'";
  if (std::system(command.c_str()) != 0) return result;
  std::ifstream info(out + ".info");
  // The line reads, for example, "4 0 120 50 1000 30": the frame count, the loop value, then one
  // duration in milliseconds per frame, as many as there are up to the end of the file.
  if (!(info >> result.frames >> result.loop)) return result;
  int duration = 0;
  while (info >> duration) result.durations.push_back(duration);
  result.firstIndices = FileBytes(out + ".p0");
  result.palette = FileBytes(out + ".pal");
  for (int i = 0; i < result.frames; ++i) result.rgb.push_back(FileBytes(out + ".rgb" + std::to_string(i)));
  result.ok = true;
  return result;
}

// Swaps blue and red so that a source picture can be compared byte for byte with Pillow's RGB
// output.
std::vector<uint8_t> Rgb(const BgrPicture& picture) {
  std::vector<uint8_t> rgb(picture.bgr.size());
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = picture.bgr[i + 2];
    rgb[i + 1] = picture.bgr[i + 1];
    rgb[i + 2] = picture.bgr[i];
  }
  return rgb;
}

class GifExportReferenceTest : public pv::test::CStoreFixture {
 protected:
  GifExportReferenceTest() : CStoreFixture("gif-export-reference-test") {}
};

// ---- Stills of known indices -------------------------------------------------------------------------

struct StillCase {
  const char* label;
  int width, height;
};

class GifExportStillTest : public GifExportReferenceTest, public testing::WithParamInterface<StillCase> {};

// The picture is made of palette colours alone, so the export must find each one again at distance
// 0, with no error to diffuse. Getting the same indices back also needs the 256 colours to be
// distinct, because the lowest index wins a tie.
TEST_P(GifExportStillTest, DecodesToItsIndices) {
  const StillCase& c = GetParam();
  // The seed comes from the size, 13007 for 13x7, so a failing case gives the same indices on each
  // run.
  std::minstd_rand random(uint32_t(c.width * 1000 + c.height));
  std::vector<uint8_t> indices(size_t(c.width) * c.height);
  for (uint8_t& v : indices) v = uint8_t(random() % 256);
  const BgrPicture picture = OfIndices(c.width, c.height, indices);
  ASSERT_EQ(store_->SetFrameFromData(c.width, c.height, picture.bgr.data(), 0, 0), 1);
  const std::string path = dir_.File("still.gif");
  ASSERT_GT(store_->SaveGIFFile(store_->GetFrameTable(0), path.c_str(), 0), 0);

  const DecodedGif gif = DecodeWithGiflib(path);
  ASSERT_TRUE(gif.ok);
  EXPECT_EQ(gif.width, c.width);
  EXPECT_EQ(gif.height, c.height);
  EXPECT_EQ(gif.globalTable, StdTable());
  ASSERT_EQ(gif.frames.size(), 1u);
  EXPECT_TRUE(SameIndices(indices, gif.frames[0], c.width)) << "giflib";
  // A still is written with a delay of 100 hundredths, though no delay was set for this frame.
  EXPECT_EQ(gif.delays, std::vector<int>{100});
  EXPECT_EQ(gif.repeat, -1);

  const PillowGif pillow = DecodeWithPillow(path, dir_.File("pillow"));
  ASSERT_TRUE(pillow.ok);
  EXPECT_EQ(pillow.frames, 1);
  EXPECT_TRUE(SameIndices(indices, pillow.firstIndices, c.width)) << "Pillow";
  EXPECT_EQ(pillow.palette, StdTable());
  // Compares colours rather than indices, so a right index with a wrong palette entry would show
  // here.
  EXPECT_EQ(pillow.rgb.at(0), Rgb(picture));
}

INSTANTIATE_TEST_SUITE_P(Sizes, GifExportStillTest,
                         testing::Values(StillCase{"1x1", 1, 1}, StillCase{"2x2", 2, 2}, StillCase{"13x7", 13, 7},
                                         // random indices: the code table fills and is cleared many times
                                         StillCase{"512x512", 512, 512}),
                         [](const testing::TestParamInfo<StillCase>& info) { return std::string("S") + info.param.label; });

// A frame reduced with error diffusion: the three decoders (ours, giflib, Pillow) agree on every index.
TEST_F(GifExportReferenceTest, DiffusedFrameDecodesAlike) {
  constexpr int kWidth = 211;
  constexpr int kHeight = 97;
  // Two ramps and an xor pattern give many colours that aren't in the palette, so there is error
  // to diffuse. The ramps stay in a byte: x = 210 gives 210 * 255 / 211 = 253.
  const BgrPicture picture = pv::test::Painted(kWidth, kHeight, [](int x, int y) {
    return uint32_t(x * 255 / kWidth) << 16 | uint32_t(y * 255 / kHeight) << 8 | uint32_t((x ^ y) & 0xFF);
  });
  ASSERT_EQ(store_->SetFrameFromData(kWidth, kHeight, picture.bgr.data(), 0, 0), 1);
  const std::string path = dir_.File("diffused.gif");
  ASSERT_GT(store_->SaveGIFFile(store_->GetFrameTable(0), path.c_str(), 0), 0);
  pv::test::GifExportFile file;
  ASSERT_TRUE(pv::test::ParseGifExport(FileBytes(path), &file));
  std::vector<uint8_t> ours;
  // The expected indices come from the file itself. This test shows that the decoders agree, not
  // that the reduction is right.
  ASSERT_TRUE(pv::test::DecodeGifIndices(8, file.frames.at(0).data, size_t(kWidth) * kHeight, &ours));
  const DecodedGif gif = DecodeWithGiflib(path);
  ASSERT_TRUE(gif.ok);
  EXPECT_TRUE(SameIndices(ours, gif.frames.at(0), kWidth)) << "giflib";
  const PillowGif pillow = DecodeWithPillow(path, dir_.File("pillow"));
  ASSERT_TRUE(pillow.ok);
  EXPECT_TRUE(SameIndices(ours, pillow.firstIndices, kWidth)) << "Pillow";
}

// ---- Animations -------------------------------------------------------------------------------------

struct AnimationCase {
  const char* label;
  int32_t loopCount;
  // The file counts the repeats after the first showing, so 5 showings are stored as 4. One
  // showing needs no block, and 0 stands for no end.
  int repeat;              // in the file; -1 for none
  const char* pillowLoop;  // as Pillow reports it
};

class GifExportAnimationTest : public GifExportReferenceTest, public testing::WithParamInterface<AnimationCase> {};

TEST_P(GifExportAnimationTest, FramesDelaysAndLoopAsTheDecodersReport) {
  const AnimationCase& c = GetParam();
  constexpr int kWidth = 19;
  constexpr int kHeight = 11;
  // The file holds hundredths of a second and the division drops the rest: 35 ms becomes 3, which
  // Pillow reports as 30 ms.
  const int32_t delaysMs[] = {120, 50, 1000, 35};
  std::vector<std::vector<uint8_t>> indices;
  std::vector<BgrPicture> pictures;
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight);
    // Step and start differ by frame, so that no two frames are alike: element 10 is 30 in frame 0
    // and 10 * 5 + 80 = 130 in frame 2.
    for (size_t k = 0; k < frame.size(); ++k) frame[k] = uint8_t((k * (i + 3) + size_t(i) * 40) % 256);
    pictures.push_back(OfIndices(kWidth, kHeight, frame));
    indices.push_back(frame);
    ASSERT_EQ(store_->SetFrameFromData(kWidth, kHeight, pictures.back().bgr.data(), 0, i), 1);
    store_->GetFrameTable(0)->delays[i] = delaysMs[i];
  }
  store_->SetGIFLoopCount(c.loopCount);
  const std::string path = dir_.File("animation.gif");
  ASSERT_GT(store_->SaveGIFFile(store_->GetFrameTable(0), path.c_str(), 0), 0);

  const DecodedGif gif = DecodeWithGiflib(path);
  ASSERT_TRUE(gif.ok);
  EXPECT_EQ(gif.globalTable, StdTable());
  ASSERT_EQ(gif.frames.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(SameIndices(indices[i], gif.frames[i], kWidth)) << "frame " << i;
  EXPECT_EQ(gif.delays, (std::vector<int>{12, 5, 100, 3}));
  EXPECT_EQ(gif.repeat, c.repeat);

  const PillowGif pillow = DecodeWithPillow(path, dir_.File("pillow"));
  ASSERT_TRUE(pillow.ok);
  EXPECT_EQ(pillow.frames, 4);
  EXPECT_EQ(pillow.durations, (std::vector<int>{120, 50, 1000, 30}));
  EXPECT_EQ(pillow.loop, c.pillowLoop);
  EXPECT_TRUE(SameIndices(indices[0], pillow.firstIndices, kWidth));
  // Pillow may hold later frames in RGB, so frames after the first are compared by colour. Each
  // frame covers the whole picture, so nothing of the one before it shows through.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(pillow.rgb.at(i), Rgb(pictures[i])) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Loops, GifExportAnimationTest,
                         testing::Values(AnimationCase{"ForEver", 0, 0, "0"}, AnimationCase{"Once", 1, -1, "none"},
                                         AnimationCase{"FiveTimes", 5, 4, "4"}),
                         [](const testing::TestParamInfo<AnimationCase>& info) { return info.param.label; });

}  // namespace
