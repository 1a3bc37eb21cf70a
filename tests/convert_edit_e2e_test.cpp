// pictavo convert's edit steps as a user runs them: the built program in a child process, its input
// and output decoded by Pillow (the system's /usr/bin/python3), and the expected pixels computed here,
// apart from the module: mirror and tile exactly, scale as an area average within a stated tolerance,
// background as the alpha blend of the PNG's own pixels. Animations are checked through a lossless
// path (one frame saved as PNG) for pixels, and as GIF for size, frames, delays and loop count. Then
// the bad values (exit 2) and the failed edits (exit 1, OUT untouched). Linux only: it starts
// processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/bmp_file.h"
#include "tests/support/child_process.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/picture_files.h"

namespace {

namespace fs = std::filesystem;

using pv::test::BgrPicture;
using pv::test::ChildResult;
using pv::test::SamePixels;

const std::string kSamples = PICTAVO_SOURCE_DIR "/samples/";

// Frame argv[3] of argv[1] as RGBA, into argv[2]: "W H" and a newline, then the pixels; with the GIF
// facts (frames, each duration, the loop block's count) into argv[4] when it is given.
constexpr char kDecodeScript[] =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "if len(sys.argv) > 4:\n"
    "    d = []\n"
    "    for i in range(im.n_frames):\n"
    "        im.seek(i); d.append(str(im.info.get('duration', -1)))\n"
    "    open(sys.argv[4], 'w').write('%d %s %s' % (im.n_frames, im.info.get('loop', 'none'), ' '.join(d)))\n"
    "im.seek(int(sys.argv[3]))\n"
    "rgba = im.convert('RGBA')\n"
    "open(sys.argv[2], 'wb').write(b'%d %d\\n' % rgba.size + rgba.tobytes())\n";

// What Pillow reads of a file: the picture and its alpha, and for a GIF its facts.
struct Decoded {
  BgrPicture picture;
  std::vector<uint8_t> alpha;
  int frames = 0;
  std::string loop;
  std::vector<int> durations;
};

class ConvertEdit : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pv::test::WriteBytes(logs.File("decode.py"), Bytes(kDecodeScript))); }

  static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

  ChildResult Pictavo(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {PICTAVO_EXE, "convert"});
    const ChildResult result =
        pv::test::RunChild(arguments, pv::test::EnvironmentWith({"PICTAVO_REGISTRY"}, {"PICTAVO_REGISTRY=" + logs.File("r.reg")}),
                           logs.File("stdout.txt"), logs.File("stderr.txt"));
    if (result.exitCode < 0) ADD_FAILURE() << "cannot start " << PICTAVO_EXE;
    return result;
  }

  // A conversion that must succeed quietly.
  void Convert(const std::vector<std::string>& arguments) {
    const ChildResult result = Pictavo(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }

  Decoded Decode(const std::string& path, int frame = 0, bool gifFacts = false) {
    const std::string pixels = logs.File("pixels.raw");
    const std::string facts = logs.File("facts.txt");
    std::string command = "/usr/bin/python3 '" + logs.File("decode.py") + "' '" + path + "' '" + pixels + "' " +
                          std::to_string(frame);
    if (gifFacts) command += " '" + facts + "'";
    Decoded decoded;
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "Pillow cannot read " << path;
      return decoded;
    }
    const std::string bytes = pv::test::ReadText(pixels);
    std::istringstream header(bytes);
    int width = 0;
    int height = 0;
    header >> width >> height;
    const size_t start = bytes.find('\n') + 1;
    if (width <= 0 || height <= 0 || bytes.size() != start + size_t(width) * height * 4) {
      ADD_FAILURE() << "Pillow's pixels of " << path << " are cut short";
      return decoded;
    }
    decoded.picture = BgrPicture{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (size_t i = 0; i < size_t(width) * height; ++i) {
      const auto* rgba = reinterpret_cast<const uint8_t*>(bytes.data() + start + 4 * i);
      decoded.picture.bgr[3 * i] = rgba[2];
      decoded.picture.bgr[3 * i + 1] = rgba[1];
      decoded.picture.bgr[3 * i + 2] = rgba[0];
      decoded.alpha.push_back(rgba[3]);
    }
    if (gifFacts) {
      std::istringstream in(pv::test::ReadText(facts));
      in >> decoded.frames >> decoded.loop;
      for (int duration; in >> duration;) decoded.durations.push_back(duration);
    }
    return decoded;
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.Path())) names.insert(entry.path().filename().string());
    return names;
  }

  pv::test::CTempDir temp{"convert-edit"};
  pv::test::CTempDir logs{"convert-edit-logs"};  // apart, so that the test's folder holds only OUT
};

// ------------------------------------------------------------------ the expectations

BgrPicture Mirrored(const BgrPicture& in, bool horizontal, bool vertical) {
  BgrPicture out = in;
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const uint8_t* from = in.At(horizontal ? in.width - 1 - x : x, vertical ? in.height - 1 - y : y);
      std::copy_n(from, 3, out.At(x, y));
    }
  }
  return out;
}

BgrPicture Tiled(const BgrPicture& in, int width, int height) {
  BgrPicture out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) std::copy_n(in.At(x % in.width, y % in.height), 3, out.At(x, y));
  }
  return out;
}

// For each of `to` target positions along an axis of `from` source pixels, the weight of each source
// pixel: the part of it that the target pixel's span [i * from / to, (i + 1) * from / to) covers.
std::vector<std::vector<double>> Coverage(int from, int to) {
  std::vector<std::vector<double>> weights(size_t(to), std::vector<double>(size_t(from), 0.0));
  const double span = double(from) / to;
  for (int i = 0; i < to; ++i) {
    const double begin = i * span;
    const double end = begin + span;
    for (int j = int(begin); j < from && j < end; ++j) {
      weights[size_t(i)][size_t(j)] = (std::min(end, j + 1.0) - std::max(begin, double(j))) / span;
    }
  }
  return weights;
}

// The area average (a box filter) to P x Q percent of the size, each extent rounded down.
BgrPicture Scaled(const BgrPicture& in, int horizontal, int vertical) {
  const int width = horizontal * in.width / 100;
  const int height = vertical * in.height / 100;
  const auto across = Coverage(in.width, width);
  const auto down = Coverage(in.height, height);
  BgrPicture out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0};
      for (int sy = 0; sy < in.height; ++sy) {
        const double wy = down[size_t(y)][size_t(sy)];
        if (wy == 0) continue;
        for (int sx = 0; sx < in.width; ++sx) {
          const double w = wy * across[size_t(x)][size_t(sx)];
          for (int c = 0; c < 3; ++c) sum[c] += w * in.At(sx, sy)[c];
        }
      }
      for (int c = 0; c < 3; ++c) out.At(x, y)[c] = uint8_t(std::lround(sum[c]));
    }
  }
  return out;
}

// ------------------------------------------------------------------ mirror, tile, scale

struct EditCase {
  const char* label;
  std::string input;  // a sample
  int frame;
  std::vector<std::string> options;
  std::function<BgrPicture(const BgrPicture&)> expected;  // from the unedited frame
  // The platform's area average works in fixed point, this test's in doubles: a channel may round the
  // other way, one level.
  int tolerance;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.label; }

class ConvertEditPixels : public ConvertEdit, public testing::WithParamInterface<EditCase> {};

// The unedited frame is the module's own, saved losslessly: the module composes an animation's frames
// as its loader does (disposal 3 kept like 1), which Pillow does not, and the edits start from that.
TEST_P(ConvertEditPixels, AreTheEditOfTheUneditedFrame) {
  const EditCase& c = GetParam();
  const std::vector<std::string> frame{"--frame", std::to_string(c.frame)};
  std::vector<std::string> plain{kSamples + c.input, temp.File("plain.png")};
  plain.insert(plain.end(), frame.begin(), frame.end());
  Convert(plain);
  std::vector<std::string> edited{kSamples + c.input, temp.File("edited.png")};
  edited.insert(edited.end(), frame.begin(), frame.end());
  edited.insert(edited.end(), c.options.begin(), c.options.end());
  Convert(edited);
  const BgrPicture unedited = Decode(temp.File("plain.png")).picture;
  ASSERT_GT(unedited.width, 0);
  EXPECT_TRUE(SamePixels(c.expected(unedited), Decode(temp.File("edited.png")).picture, c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertEditPixels,
    testing::Values(
        EditCase{"mirror_h_still", "photo.jpg", 0, {"--mirror", "h"},
                 [](const BgrPicture& p) { return Mirrored(p, true, false); }, 0},
        EditCase{"mirror_hv_still", "photo.jpg", 0, {"--mirror=hv"},
                 [](const BgrPicture& p) { return Mirrored(p, true, true); }, 0},
        EditCase{"mirror_v_animation_frame_3", "anim.gif", 3, {"--mirror", "v"},
                 [](const BgrPicture& p) { return Mirrored(p, false, true); }, 0},
        // 80 x 60: a part tile at the right and at the bottom.
        EditCase{"tile_still", "photo.jpg", 0, {"--tile", "200x130"},
                 [](const BgrPicture& p) { return Tiled(p, 200, 130); }, 0},
        EditCase{"tile_smaller_than_the_frame", "anim.gif", 5, {"--tile", "30x100"},
                 [](const BgrPicture& p) { return Tiled(p, 30, 100); }, 0},
        EditCase{"scale_down_still", "photo.jpg", 0, {"--scale", "50"},
                 [](const BgrPicture& p) { return Scaled(p, 50, 50); }, 1},
        EditCase{"scale_up_and_down_still", "photo.jpg", 0, {"--scale", "150x75"},
                 [](const BgrPicture& p) { return Scaled(p, 150, 75); }, 1},
        EditCase{"scale_animation_frame_6", "anim.gif", 6, {"--scale=33"},
                 [](const BgrPicture& p) { return Scaled(p, 33, 33); }, 1},
        // Given in another order, applied as scale, mirror, tile.
        EditCase{"all_in_their_order", "anim.gif", 2, {"--tile", "50x30", "--mirror", "h", "--scale", "50x40"},
                 [](const BgrPicture& p) { return Tiled(Mirrored(Scaled(p, 50, 40), true, false), 50, 30); }, 1}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.label); });

// ------------------------------------------------------------------ background

TEST_F(ConvertEdit, BackgroundShowsThroughThePngsAlpha) {
  Convert({kSamples + "alpha.png", temp.File("over.png"), "--background", "#2080C0"});
  const Decoded input = Decode(kSamples + "alpha.png");
  ASSERT_GT(input.picture.width, 0);
  std::set<int> alphas(input.alpha.begin(), input.alpha.end());
  ASSERT_TRUE(alphas.count(0) == 1 && alphas.count(255) == 1 && alphas.size() > 2) << "the sample has every kind";

  const uint8_t background[3] = {0xC0, 0x80, 0x20};  // blue, green, red
  BgrPicture expected = input.picture;
  for (size_t i = 0; i < input.alpha.size(); ++i) {
    const int a = input.alpha[i];
    for (int c = 0; c < 3; ++c) {
      uint8_t& v = expected.bgr[3 * i + size_t(c)];
      v = uint8_t(std::lround((background[c] * (255.0 - a) + v * a) / 255.0));
    }
  }
  // Exact to the level: an opaque pixel keeps its colour, a transparent one is the background.
  EXPECT_TRUE(SamePixels(expected, Decode(temp.File("over.png")).picture));
}

TEST_F(ConvertEdit, BackgroundLeavesAPictureWithoutAlphaAsItIs) {
  Convert({kSamples + "photo.jpg", temp.File("plain.png")});
  Convert({kSamples + "photo.jpg", temp.File("over.png"), "--background=#FF0000"});
  EXPECT_TRUE(SamePixels(Decode(temp.File("plain.png")).picture, Decode(temp.File("over.png")).picture));
}

// ------------------------------------------------------------------ transparency

// Every kind of PNG transparency, made by Pillow and ImageMagick (the 16-bit one): 8-bit RGBA, a
// palette with a transparency chunk, grey with alpha, 16-bit RGBA, RGB with a transparent colour. Each
// 8 x 4, alpha 0, 255 and levels between, colours that the store's PNG loader would bring one level
// down (33, 37, 41).
constexpr char kTransparentScript[] =
    "import sys, subprocess\n"
    "from PIL import Image\n"
    "d = sys.argv[1]\n"
    "px = [((33 + 7 * i) % 256, (37 + 31 * i) % 256, (41 + 53 * i) % 256, [0, 255, 64, 128, 200, 1][i % 6]) for i in range(32)]\n"
    "im = Image.new('RGBA', (8, 4)); im.putdata(px); im.save(d + '/rgba.png')\n"
    "p = Image.new('P', (8, 4)); p.putpalette(sum([list(c[:3]) for c in px[:16]], [])); p.putdata([i % 16 for i in range(32)])\n"
    "p.save(d + '/palette.png', transparency=bytes(c[3] for c in px[:16]))\n"
    "la = Image.new('LA', (8, 4)); la.putdata([(c[0], c[3]) for c in px]); la.save(d + '/grey.png')\n"
    "rgb = Image.new('RGB', (8, 4)); rgb.putdata([c[:3] if i % 3 else (10, 20, 30) for i, c in enumerate(px)])\n"
    "rgb.save(d + '/keyed.png', transparency=(10, 20, 30))\n"
    "subprocess.check_call(['convert-im6.q16', d + '/rgba.png', '-depth', '16', 'PNG64:' + d + '/deep.png'])\n";

struct Transparent {
  const char* name;
  bool opaqueSomewhere;
};
constexpr Transparent kTransparent[] = {
    {"rgba.png", true}, {"palette.png", true}, {"grey.png", true}, {"deep.png", true}, {"keyed.png", true}};

// round((c * a + b * (255 - a)) / 255) of every channel.
BgrPicture Over(const Decoded& picture, const uint8_t background[3]) {
  BgrPicture out = picture.picture;
  for (size_t i = 0; i < picture.alpha.size(); ++i) {
    const int a = picture.alpha[i];
    for (int c = 0; c < 3; ++c) {
      uint8_t& v = out.bgr[3 * i + size_t(c)];
      v = uint8_t(std::lround((background[c] * (255.0 - a) + v * a) / 255.0));
    }
  }
  return out;
}

class ConvertTransparency : public ConvertEdit {
 protected:
  void SetUp() override {
    ConvertEdit::SetUp();
    ASSERT_TRUE(pv::test::WriteBytes(logs.File("make.py"), Bytes(kTransparentScript)));
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + logs.File("make.py") + "' '" + logs.Path().string() + "'").c_str()), 0);
  }
  std::string In(const char* name) { return logs.File(name); }
};

TEST_F(ConvertTransparency, APngKeepsItsAlphaExactly) {
  for (const Transparent& t : kTransparent) {
    SCOPED_TRACE(t.name);
    Convert({In(t.name), temp.File("out.png")});
    const Decoded input = Decode(In(t.name));
    const Decoded output = Decode(temp.File("out.png"));
    ASSERT_EQ(std::set<int>(input.alpha.begin(), input.alpha.end()).count(0), 1u) << "the fixture has transparency";
    EXPECT_EQ(output.alpha, input.alpha);
    // Where a pixel shows at all, its colour is the file's.
    BgrPicture shown = input.picture;
    BgrPicture got = output.picture;
    for (size_t i = 0; i < input.alpha.size(); ++i) {
      if (input.alpha[i] == 0) std::fill_n(&shown.bgr[3 * i], 3, 0), std::fill_n(&got.bgr[3 * i], 3, 0);
    }
    EXPECT_TRUE(SamePixels(shown, got));
  }
}

TEST_F(ConvertTransparency, FormatsWithoutAlphaShowItOverWhiteOrTheBackground) {
  const uint8_t white[3] = {255, 255, 255};
  const uint8_t teal[3] = {0x80, 0x80, 0x00};  // blue, green, red
  const uint8_t orange[3] = {0x00, 0x88, 0xFF};
  for (const Transparent& t : kTransparent) {
    SCOPED_TRACE(t.name);
    const Decoded input = Decode(In(t.name));
    Convert({In(t.name), temp.File("white.bmp")});
    EXPECT_TRUE(SamePixels(Over(input, white), Decode(temp.File("white.bmp")).picture));
    Convert({In(t.name), temp.File("teal.png"), "--background", "teal"});
    const Decoded flat = Decode(temp.File("teal.png"));
    EXPECT_TRUE(SamePixels(Over(input, teal), flat.picture));
    EXPECT_EQ(std::set<int>(flat.alpha.begin(), flat.alpha.end()), std::set<int>{255}) << "laid over: opaque";
    Convert({In(t.name), temp.File("orange.bmp"), "--background", "#F80"});
    EXPECT_TRUE(SamePixels(Over(input, orange), Decode(temp.File("orange.bmp")).picture));
    // JPEG loses detail and colour resolution, not the white underneath: the mean of each channel
    // stays within a few levels of the picture over white (the hidden colours are tens of levels off).
    Convert({In(t.name), temp.File("white.jpg"), "--quality", "100"});
    const BgrPicture jpeg = Decode(temp.File("white.jpg")).picture;
    const BgrPicture over = Over(input, white);
    ASSERT_EQ(jpeg.bgr.size(), over.bgr.size());
    for (size_t c = 0; c < 3; ++c) {
      double got = 0;
      double expected = 0;
      for (size_t i = c; i < over.bgr.size(); i += 3) got += jpeg.bgr[i], expected += over.bgr[i];
      EXPECT_NEAR(got / double(over.bgr.size() / 3), expected / double(over.bgr.size() / 3), 8.0) << "channel " << c;
    }
  }
}

TEST_F(ConvertTransparency, EditStepsCarryTheAlpha) {
  const Decoded input = Decode(In("rgba.png"));
  const auto alphaPicture = [](const Decoded& d) {
    BgrPicture p{d.picture.width, d.picture.height, {}};
    for (uint8_t a : d.alpha) p.bgr.insert(p.bgr.end(), {a, a, a});
    return p;
  };
  const BgrPicture alpha = alphaPicture(input);
  Convert({In("rgba.png"), temp.File("m.png"), "--mirror", "hv", "--tile", "20x6"});
  EXPECT_TRUE(SamePixels(Tiled(Mirrored(alpha, true, true), 20, 6), alphaPicture(Decode(temp.File("m.png")))));
  Convert({In("rgba.png"), temp.File("s.png"), "--scale", "50%"});
  const Decoded scaled = Decode(temp.File("s.png"));
  EXPECT_TRUE(SamePixels(Scaled(alpha, 50, 50), alphaPicture(scaled), 1));
  // A pixel whose neighbours are all transparent shows no colour of theirs: the colours are weighted
  // by their alpha before the average. 2 x 1 -> 1 x 1 of an opaque red and a transparent blue.
  ASSERT_TRUE(pv::test::WriteBytes(logs.File("two.py"), Bytes("from PIL import Image\n"
                                                              "im = Image.new('RGBA', (2, 1)); im.putdata([(255, 0, 0, 255), (0, 0, 255, 0)])\n"
                                                              "im.save('" + logs.File("two.png") + "')\n")));
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + logs.File("two.py") + "'").c_str()), 0);
  Convert({logs.File("two.png"), temp.File("one.png"), "--resize", "1x1!"});
  const Decoded one = Decode(temp.File("one.png"));
  ASSERT_EQ(one.alpha.size(), 1u);
  EXPECT_NEAR(one.alpha[0], 128, 1);
  EXPECT_EQ(one.picture.bgr, (std::vector<uint8_t>{0, 0, 255}));
}

// PNGs of fewer than 8 bits a sample, which the store's loader does not take, convert as any other:
// black and white, a 16-colour palette, a 4-colour one.
TEST_F(ConvertEdit, APngOfFewerThan8BitsConverts) {
  ASSERT_TRUE(pv::test::WriteBytes(logs.File("low.py"),
                                   Bytes("import sys\n"
                                         "from PIL import Image\n"
                                         "d = sys.argv[1]\n"
                                         "Image.new('1', (9, 3)).save(d + '/mono.png')\n"
                                         "p = Image.new('P', (9, 3)); p.putpalette([(i * 16) % 256 for i in range(48)])\n"
                                         "p.putdata([i % 16 for i in range(27)]); p.save(d + '/sixteen.png', bits=4)\n"
                                         "f = Image.new('P', (9, 3)); f.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 9, 9, 9])\n"
                                         "f.putdata([i % 4 for i in range(27)]); f.save(d + '/four.png', bits=2)\n")));
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + logs.File("low.py") + "' '" + logs.Path().string() + "'").c_str()), 0);
  for (const char* name : {"mono.png", "sixteen.png", "four.png"}) {
    SCOPED_TRACE(name);
    Convert({logs.File(name), temp.File("out.bmp")});
    EXPECT_TRUE(SamePixels(Decode(logs.File(name)).picture, Decode(temp.File("out.bmp")).picture));
  }
}

// ------------------------------------------------------------------ sizes and colours

TEST_F(ConvertEdit, SizesInFamiliarForms) {
  ASSERT_TRUE(pv::test::WriteBytes(logs.File("wide.bmp"), pv::test::Bmp24(400, 200, [](int x, int y) {
    return uint32_t(x * 7 + y * 3) * 0x010203u;
  })));
  struct Case {
    std::vector<std::string> options;
    int width, height;
  };
  const Case cases[] = {
      {{"--resize", "100x100"}, 100, 50},   {{"--resize", "100x10"}, 20, 10},  {{"--resize", "1000x1000"}, 1000, 500},
      {{"--resize", "100x100!"}, 100, 100}, {{"--resize", "300"}, 300, 150},   {{"--scale", "50%"}, 200, 100},
      {{"--scale", "50%x10%"}, 200, 20},    {{"--scale", "25x50"}, 100, 100},  {{"--resize", "3x3"}, 3, 2},
      // Scale, then resize, both after the background.
      {{"--resize", "100", "--scale", "50", "--background", "white"}, 100, 50},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{logs.File("wide.bmp"), temp.File("sized.png")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(arguments[3]);
    Convert(arguments);
    const Decoded sized = Decode(temp.File("sized.png"));
    EXPECT_EQ(sized.picture.width, c.width);
    EXPECT_EQ(sized.picture.height, c.height);
  }
  // Through the area average, as --scale: 400 x 200 to 100 x 50 is --scale 25.
  Convert({logs.File("wide.bmp"), temp.File("quarter.png"), "--scale", "25"});
  Convert({logs.File("wide.bmp"), temp.File("fitted.png"), "--resize", "100x100"});
  EXPECT_TRUE(SamePixels(Decode(temp.File("quarter.png")).picture, Decode(temp.File("fitted.png")).picture));
}

TEST_F(ConvertEdit, ColoursByNameAndInShortForms) {
  ASSERT_TRUE(pv::test::WriteBytes(logs.File("clear.py"), Bytes("from PIL import Image\n"
                                                                "Image.new('RGBA', (2, 2), (9, 9, 9, 0)).save('" +
                                                                logs.File("clear.png") + "')\n")));
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + logs.File("clear.py") + "'").c_str()), 0);
  const std::pair<std::string, std::vector<uint8_t>> cases[] = {
      {"white", {255, 255, 255}}, {"Black", {0, 0, 0}},       {"grey", {128, 128, 128}}, {"gray", {128, 128, 128}},
      {"red", {0, 0, 255}},       {"lime", {0, 255, 0}},      {"navy", {128, 0, 0}},     {"#0F8", {136, 255, 0}},
      {"12AB3c", {0x3C, 0xAB, 0x12}}, {"#FFFFFF", {255, 255, 255}},
  };
  for (const auto& [colour, bgr] : cases) {
    SCOPED_TRACE(colour);
    Convert({logs.File("clear.png"), temp.File("c.bmp"), "--background", colour});
    const Decoded flat = Decode(temp.File("c.bmp"));
    ASSERT_EQ(flat.picture.bgr.size(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(flat.picture.bgr.begin(), flat.picture.bgr.begin() + 3), bgr);
  }
}

// ------------------------------------------------------------------ animations

TEST_F(ConvertEdit, AnAnimationKeepsItsFramesDelaysAndLoopCount) {
  const Decoded original = Decode(kSamples + "anim.gif", 0, true);
  ASSERT_EQ(original.frames, 8);
  ASSERT_EQ(original.picture.width, 64);
  struct Case {
    std::vector<std::string> options;
    int firstFrame;
    int width, height;
    std::string loop;  // Pillow's: the loop block's repeat count
  };
  const Case cases[] = {
      {{"--scale", "50x25"}, 0, 32, 16, original.loop},
      {{"--mirror", "hv", "--tile", "100x40"}, 0, 100, 40, original.loop},
      {{"--frame", "5", "--background", "#00FF00", "--scale", "150", "--loop", "3"}, 5, 96, 96, "2"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{kSamples + "anim.gif", temp.File("edited.gif")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(arguments[2]);
    Convert(arguments);
    const Decoded edited = Decode(temp.File("edited.gif"), 0, true);
    EXPECT_EQ(edited.picture.width, c.width);
    EXPECT_EQ(edited.picture.height, c.height);
    EXPECT_EQ(edited.frames, original.frames - c.firstFrame);
    EXPECT_EQ(edited.durations,
              std::vector<int>(original.durations.begin() + c.firstFrame, original.durations.end()));
    EXPECT_EQ(edited.loop, c.loop);
  }
}

// ------------------------------------------------------------------ failures

struct BadValue {
  const char* label;
  std::vector<std::string> options;
  std::string problem;  // the line after "pictavo: convert: "
};

void PrintTo(const BadValue& c, std::ostream* os) { *os << c.label; }

class ConvertEditBadValue : public ConvertEdit, public testing::WithParamInterface<BadValue> {};

TEST_P(ConvertEditBadValue, IsACommandLineErrorNamingTheOption) {
  std::vector<std::string> arguments{kSamples + "alpha.png", temp.File("out.png")};
  arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
  const ChildResult result = Pictavo(arguments);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "pictavo: convert: " + GetParam().problem + " (see 'pictavo convert --help')\n");
  EXPECT_TRUE(Names().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertEditBadValue,
    testing::Values(
        BadValue{"background_five_digits", {"--background", "2080C"}, "--background '2080C' is not a colour (#RRGGBB, #RGB or a name)"},
        BadValue{"background_four_digits", {"--background", "#FFFF"}, "--background '#FFFF' is not a colour (#RRGGBB, #RGB or a name)"},
        BadValue{"background_short_without_hash", {"--background", "FFF"}, "--background 'FFF' is not a colour (#RRGGBB, #RGB or a name)"},
        BadValue{"background_not_hex", {"--background=#12345G"}, "--background '#12345G' is not a colour (#RRGGBB, #RGB or a name)"},
        BadValue{"background_unknown_name", {"--background", "whitish"}, "--background 'whitish' is not a colour (#RRGGBB, #RGB or a name)"},
        BadValue{"background_missing", {"--background"}, "--background needs a colour (#RRGGBB, #RGB or a name)"},
        BadValue{"scale_zero", {"--scale", "0"}, "--scale '0' is not P% or P%xQ% (percentages from 1 on)"},
        BadValue{"scale_zero_percent", {"--scale", "0%"}, "--scale '0%' is not P% or P%xQ% (percentages from 1 on)"},
        BadValue{"scale_negative", {"--scale=-50"}, "--scale '-50' is not P% or P%xQ% (percentages from 1 on)"},
        BadValue{"scale_half", {"--scale", "50x"}, "--scale '50x' is not P% or P%xQ% (percentages from 1 on)"},
        BadValue{"scale_zero_height", {"--scale", "50x0"}, "--scale '50x0' is not P% or P%xQ% (percentages from 1 on)"},
        BadValue{"scale_fraction", {"--scale", "12.5"}, "--scale '12.5' is not P% or P%xQ% (percentages from 1 on)"},
        BadValue{"scale_two_signs", {"--scale", "50%%"}, "--scale '50%%' is not P% or P%xQ% (percentages from 1 on)"},
        BadValue{"scale_ten_digits", {"--scale", "1000000000"},
                 "--scale '1000000000' is not P% or P%xQ% (percentages from 1 on)"},
        BadValue{"resize_zero", {"--resize", "0x10"}, "--resize '0x10' is not WxH, WxH! or W (each from 1 to 32767)"},
        BadValue{"resize_height_only", {"--resize", "x10"}, "--resize 'x10' is not WxH, WxH! or W (each from 1 to 32767)"},
        BadValue{"resize_bang_alone", {"--resize", "10!"}, "--resize '10!' is not WxH, WxH! or W (each from 1 to 32767)"},
        BadValue{"resize_too_wide", {"--resize", "32768"}, "--resize '32768' is not WxH, WxH! or W (each from 1 to 32767)"},
        BadValue{"resize_missing", {"--resize"}, "--resize needs a value WxH, WxH! or W"},
        BadValue{"mirror_other", {"--mirror", "x"}, "--mirror 'x' is not h, v or hv"},
        BadValue{"mirror_empty", {"--mirror="}, "--mirror '' is not h, v or hv"},
        BadValue{"tile_zero", {"--tile", "0x5"}, "--tile '0x5' is not WxH (each from 1 to 32767)"},
        BadValue{"tile_one_number", {"--tile", "5"}, "--tile '5' is not WxH (each from 1 to 32767)"},
        BadValue{"tile_too_wide", {"--tile", "32768x1"}, "--tile '32768x1' is not WxH (each from 1 to 32767)"},
        BadValue{"tile_missing", {"--tile"}, "--tile needs a value WxH"}),
    [](const testing::TestParamInfo<BadValue>& info) { return std::string(info.param.label); });

TEST_F(ConvertEdit, AFailedEditIsOneLineAndLeavesOutAsItWas) {
  struct Case {
    std::vector<std::string> options;
    std::string out;
    std::string line;  // "@" the photograph, "&" OUT
  };
  const Case cases[] = {
      // 80 x 60 at 1 percent is 0 x 0.
      {{"--scale", "1"}, "keep.png", "pictavo: @: --scale 1x1 makes a picture of 0 x 0 pixels\n"},
      // 32767 x 32767 pixels are more than the platform's ceiling for one bitmap.
      {{"--tile", "32767x32767"}, "keep.png", "pictavo: @: --tile 32767x32767 failed (not enough memory)\n"},
      // The phone formats' limit holds for the edited picture.
      {{"--tile", "300x10"}, "keep.wbmp", "pictavo: &: 300 x 10 is larger than the 255 x 255 that WBMP holds\n"},
  };
  for (const Case& c : cases) {
    const std::string out = temp.File(c.out);
    ASSERT_TRUE(pv::test::WriteBytes(out, Bytes("keep me")));
    std::vector<std::string> arguments{kSamples + "photo.jpg", out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.line);
    const ChildResult result = Pictavo(arguments);
    EXPECT_EQ(result.exitCode, 1);
    std::string line;
    for (char ch : c.line) line += ch == '@' ? kSamples + "photo.jpg" : ch == '&' ? out : std::string(1, ch);
    EXPECT_EQ(result.err, line);
    EXPECT_EQ(pv::test::ReadText(out), "keep me");
    EXPECT_EQ(Names(), std::set<std::string>{c.out});
    fs::remove(out);
  }
}

TEST_F(ConvertEdit, APictureTooWideForWbmpFitsOnceScaled) {
  ASSERT_TRUE(pv::test::WriteBytes(logs.File("wide.bmp"), pv::test::Bmp24(300, 20, [](int x, int) {
    return x % 2 ? 0xFFFFFFu : 0u;
  })));
  Convert({logs.File("wide.bmp"), temp.File("small.wbmp"), "--scale", "50"});
  CZBitmapUtil store;  // Pillow reads no WBMP
  ASSERT_NE(store.LoadImageFile(temp.File("small.wbmp").c_str(), 0, 0), nullptr);
  EXPECT_EQ(store.GetWidth(0), 150);
  EXPECT_EQ(store.GetHeight(0), 10);
}

}  // namespace
