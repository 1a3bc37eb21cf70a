// The files of the BMP, WBMP and OTA bitmap writers as independent decoders read them: Pillow for BMP,
// ImageMagick for WBMP and OTA bitmap, each exact in pixels.
//
// ImageMagick reads an OTA bitmap with every row padded to whole bytes, where the format (and the
// module's own decoder) runs one bit stream across row ends; the two readings agree when the width is
// a multiple of 8, so only such pictures are compared here. Likewise the WBMP standard writes a width
// or height of 128 or more as a multi-byte integer, where the module writes one byte unless its
// setting for the standard's sizes is on: the larger WBMP pictures are compared with it on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/picture_files.h"
#include "tests/support/store_fixture.h"

namespace {

using Picture = pv::test::BgrPicture;
using pv::test::Painted;
using pv::test::SamePixels;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pillow's reading of a file: its format and the pixels as blue, green, red; an empty picture when it
// cannot read it.
Picture ReadWithPillow(const std::string& path, const std::string& out, std::string* format) {
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]); im.load()\n"
      "head = '%s %s %d %d\\n' % (im.format, im.mode, im.size[0], im.size[1])\n"
      "open(sys.argv[2], 'wb').write(head.encode() + im.convert('RGB').tobytes())\n";
  const std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + path + "' '" + out + "'";
  if (std::system(command.c_str()) != 0) return {};
  const std::string text = ReadText(out);
  std::istringstream head(text.substr(0, text.find('\n')));
  std::string mode;
  Picture picture;
  head >> *format >> mode >> picture.width >> picture.height;
  *format += " " + mode;
  const std::string rgb = text.substr(text.find('\n') + 1);
  if (rgb.size() != size_t(picture.width) * picture.height * 3) return {};
  for (size_t i = 0; i < rgb.size(); i += 3) picture.bgr.insert(picture.bgr.end(), {uint8_t(rgb[i + 2]), uint8_t(rgb[i + 1]), uint8_t(rgb[i])});
  return picture;
}

// ImageMagick's reading of a file in the coder's format, as 8-bit grey; an empty picture when it
// cannot read it.
Picture ReadWithImageMagick(const std::string& coder, const std::string& path, const std::string& out) {
  const std::string command = "convert-im6.q16 " + coder + ":'" + path + "' -depth 8 pgm:'" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  const std::string text = ReadText(out);
  std::istringstream head(text);
  std::string magic;
  int maximum = 0;
  Picture picture;
  head >> magic >> picture.width >> picture.height >> maximum;
  if (magic != "P5" || maximum != 255) return {};
  const std::string grey = text.substr(size_t(head.tellg()) + 1);
  if (grey.size() != size_t(picture.width) * picture.height) return {};
  for (char value : grey) picture.bgr.insert(picture.bgr.end(), 3, uint8_t(value));
  return picture;
}

class SaveFrameReference : public pv::test::CStoreFixture {
 protected:
  SaveFrameReference() : CStoreFixture("save-reference") {}

  // Stores the picture as frame 0 of slot 0 and saves it; the file's path.
  std::string Saved(const Picture& picture, int format, const std::string& name) {
    EXPECT_EQ(store_->SetFrameFromData(picture.width, picture.height, picture.bgr.data(), 0, 0), 1);
    const std::string path = dir_.File(name);
    EXPECT_GT(store_->SaveFrame(path.c_str(), format, 0, 0), 0) << "code " << store_->lastError;
    store_->DeleteFrame(0, 0);
    return path;
  }
};

// Black and white only, so that no threshold decides a pixel.
Picture BlackAndWhite(int width, int height, unsigned seed) {
  return Painted(width, height, [seed](int x, int y) {
    return ((unsigned(x) * 7 + unsigned(y) * 13 + seed) * 2654435761u >> 13) % 3 == 0 ? 0xFFFFFFu : 0u;
  });
}

TEST_F(SaveFrameReference, PillowReadsTheBmpFilesExactly) {
  const Picture pictures[] = {
      Painted(3, 2, [](int x, int y) { return uint32_t(0xFF0000 >> (8 * x)) | uint32_t(y * 0x404040); }),
      Painted(1, 1, [](int, int) { return 0x0A141Eu; }),
      // Widths 5, 6 and 7 give every amount of row padding.
      Painted(5, 7, [](int x, int y) { return uint32_t(x * 50 << 16 | y * 36 << 8 | (x ^ y) * 30); }),
      Painted(6, 3, [](int x, int y) { return uint32_t((x * 41 + y * 97) * 2654435761u); }),
      Painted(7, 64, [](int x, int y) { return uint32_t((x * 131 + y * 17) * 40503u * 65537u); }),
  };
  for (const Picture& picture : pictures) {
    SCOPED_TRACE(std::to_string(picture.width) + "x" + std::to_string(picture.height));
    const std::string path = Saved(picture, kSaveBMP, "picture.bmp");
    std::string format;
    EXPECT_TRUE(SamePixels(picture, ReadWithPillow(path, dir_.File("pillow.rgb"), &format)));
    EXPECT_EQ(format, "BMP RGB");
  }
}

TEST_F(SaveFrameReference, ImageMagickReadsTheWbmpFilesExactly) {
  const Picture pictures[] = {
      BlackAndWhite(1, 1, 1), BlackAndWhite(9, 2, 2), BlackAndWhite(37, 11, 3), BlackAndWhite(64, 5, 4),
      BlackAndWhite(127, 3, 5), BlackAndWhite(2, 127, 6),
  };
  for (const Picture& picture : pictures) {
    SCOPED_TRACE(std::to_string(picture.width) + "x" + std::to_string(picture.height));
    const std::string path = Saved(picture, kSaveWBMP, "picture.wbmp");
    EXPECT_TRUE(SamePixels(picture, ReadWithImageMagick("wbmp", path, dir_.File("magick.pgm"))));
  }
}

TEST_F(SaveFrameReference, ImageMagickReadsTheStandardSizesOfWbmpFilesExactly) {
  store_->SetWBMPStandardSizes(1);
  const Picture pictures[] = {BlackAndWhite(200, 100, 7), BlackAndWhite(128, 3, 8), BlackAndWhite(255, 255, 9),
                              BlackAndWhite(37, 11, 3)};
  for (const Picture& picture : pictures) {
    SCOPED_TRACE(std::to_string(picture.width) + "x" + std::to_string(picture.height));
    const std::string path = Saved(picture, kSaveWBMP, "picture.wbmp");
    EXPECT_TRUE(SamePixels(picture, ReadWithImageMagick("wbmp", path, dir_.File("magick.pgm"))));
  }
}

TEST_F(SaveFrameReference, ImageMagickReadsTheOtaBitmapFilesExactly) {
  const Picture pictures[] = {
      BlackAndWhite(8, 1, 1), BlackAndWhite(8, 3, 2), BlackAndWhite(16, 5, 3), BlackAndWhite(72, 28, 4),
      BlackAndWhite(248, 255, 5),
  };
  for (const Picture& picture : pictures) {
    SCOPED_TRACE(std::to_string(picture.width) + "x" + std::to_string(picture.height));
    const std::string path = Saved(picture, kSaveOTABitmap, "picture.otb");
    EXPECT_TRUE(SamePixels(picture, ReadWithImageMagick("otb", path, dir_.File("magick.pgm"))));
  }
}

}  // namespace
