// A PNG with alpha loaded into the image slot and composed over a solid background, against Pillow's
// alpha composite of the same file (the system's python3). The PNG loader takes each colour value
// through its curve, 255 * (v * k) truncated with k the double just below 1/255, which gives some
// values one level lower; Pillow composes the colours after the same curve. The compose divides by 256
// and truncates where Pillow divides by 255 and rounds, which keeps every channel within 2 levels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/corpus.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/store_fixture.h"

namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr int kMostLevelsApart = 2;

// The RGB pixels of the file composed over an opaque colour, as hex on one line after the size.
constexpr char kComposite[] =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1]).convert('RGBA')\n"
    "curve = [int(255.0 * (v * (1.0 / 255.0))) for v in range(256)]\n"
    "im = Image.merge('RGBA', [c.point(curve) for c in im.split()[:3]] + [im.split()[3]])\n"
    "r, g, b = (int(v) for v in sys.argv[2:5])\n"
    "out = Image.alpha_composite(Image.new('RGBA', im.size, (r, g, b, 255)), im).convert('RGB')\n"
    "print(out.size[0], out.size[1])\n"
    "print(out.tobytes().hex())\n";

// Pillow's composite as a picture of blue, green, red bytes; an empty one when Pillow fails.
pv::test::BgrPicture PillowComposite(const std::string& path, int red, int green, int blue) {
  setenv("PICTAVO_COMPOSITE", kComposite, 1);
  const std::string command = std::string(kPython) + " -c \"$PICTAVO_COMPOSITE\" '" + path + "' " +
                              std::to_string(red) + " " + std::to_string(green) + " " + std::to_string(blue);
  pv::test::BgrPicture picture;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return picture;
  std::string out;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  if (pclose(pipe) != 0) return picture;
  std::istringstream lines(out);
  std::string hex;
  int width = 0, height = 0;
  if (!(lines >> width >> height >> hex) || hex.size() != size_t(width) * height * 6) return picture;
  picture = {width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (size_t i = 0; i < picture.bgr.size(); i += 3) {
    for (int c = 0; c < 3; ++c) picture.bgr[i + 2 - c] = uint8_t(std::stoi(hex.substr((i + c) * 2, 2), nullptr, 16));
  }
  return picture;
}

struct Case {
  const char* file;  // below the repository, or of the external suites
  bool external;
  int red, green, blue;
};

class ComposeReference : public pv::test::CStoreFixture, public testing::WithParamInterface<Case> {
 protected:
  ComposeReference() : CStoreFixture("compose-reference") {}
};

TEST_P(ComposeReference, MatchesPillowsAlphaCompositeWithinTwoLevels) {
  const Case& c = GetParam();
  const std::string path =
      c.external ? pv::test::kExternal + c.file : std::string(PICTAVO_SOURCE_DIR) + "/" + c.file;
  ASSERT_NE(store_->LoadImageFile(path.c_str(), 0, 0), nullptr) << path;
  ASSERT_NE(store_->GetFrameBitmap(1, 0), nullptr) << "an alpha mask in slot 1";
  // COLORREF: red in the low byte.
  ASSERT_NE(store_->FillBackgroundFrame(RGB(c.red, c.green, c.blue), 0, 0), 0);
  ASSERT_EQ(store_->ComposeFrame(2, 0, 0), store_->GetHeight(0));

  const pv::test::BgrPicture expected = PillowComposite(path, c.red, c.green, c.blue);
  ASSERT_GT(expected.width, 0) << "Pillow could not compose " << path;
  const pv::test::BgrPicture ours = pv::test::ReadFrame(store_->GetFrameBitmap(3, 0));
  EXPECT_TRUE(pv::test::SamePixels(expected, ours, kMostLevelsApart));
}

INSTANTIATE_TEST_SUITE_P(Files, ComposeReference,
                         testing::Values(Case{"samples/alpha.png", false, 255, 255, 255},
                                         Case{"samples/alpha.png", false, 30, 140, 220},
                                         Case{"pngsuite/basn6a08.png", true, 0, 0, 0},
                                         Case{"pngsuite/basn6a08.png", true, 200, 100, 50}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
