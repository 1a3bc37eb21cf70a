// The whole-picture buffers of the export count against the bitmap ceiling, as the frames do: the
// frame buffer of SaveFrame, the GIF writer's frame and the JPEG writer's copy. A save that would
// take more than the ceiling allows fails cleanly and gives back all it took.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/platform_probes.h"
#include "tests/support/store_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 64;
constexpr int kFrames = 10;
// What one counted block of a 64 x 64 frame's 24-bit rows takes: 12288 bytes and a header, in rows of
// 4096 bytes.
constexpr size_t kFrameBlockBytes = 16384;
// SaveFrame's copy of the frame's rows (12288 bytes), and the writer's 8-bit palette image of a frame
// (4096 bytes and a header with its palette).
constexpr size_t kSaveFrameBytes = 12288;
constexpr size_t kPaletteBlockBytes = 8192;

class ExportMemoryTest : public pv::test::CStoreFixture {
 protected:
  ExportMemoryTest() : CStoreFixture("export-memory") {}
  void SetUp() override {
    CStoreFixture::SetUp();
    for (int i = 0; i < kFrames; ++i) PutFrame(0, i, kSide, kSide);
  }
  void TearDown() override {
    PvSetBitmapCeiling(0, 0);
    CStoreFixture::TearDown();
  }
  // Allows `bytes` more than the bitmaps already take.
  static void AllowMore(size_t bytes) { PvSetBitmapCeiling(0, PvBitmapBytesInUse() + bytes); }
};

TEST_F(ExportMemoryTest, ASaveThatNeedsMoreThanTheCeilingAllowsFails) {
  PV_NEEDS_PROBES();
  struct Case {
    const char* label;
    int format;
    size_t allowed;  // bytes beyond the frames
    int32_t code;
  } const cases[] = {
      // SaveFrame's copy fits, the writer's rows of the first frame do not.
      {"GIF frame", kSaveGIF, kSaveFrameBytes + 4096, kErrorNoPicture},
      {"BMP frame buffer", kSaveBMP, 4096, kErrorDrawingFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir_.File("out");
    const size_t before = PvBitmapBytesInUse();
    AllowMore(c.allowed);
    EXPECT_EQ(store_->SaveFrame(path.c_str(), c.format, 0, 0), 0);
    EXPECT_EQ(store_->lastError, c.code);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(PvBitmapBytesInUse(), before);
    // With room for it, the same save succeeds.
    PvSetBitmapCeiling(0, 0);
    EXPECT_GT(store_->SaveFrame(path.c_str(), c.format, 0, 0), 0);
    fs::remove(path);
  }
}

// The GIF writer codes each frame of an animation as soon as it is reduced and lets it go: ten frames
// need room for one frame's rows and its palette image, not for ten.
TEST_F(ExportMemoryTest, AGifAnimationNeedsRoomForOneFrameAtATime) {
  PV_NEEDS_PROBES();
  const std::string path = dir_.File("out.gif");
  AllowMore(kSaveFrameBytes + kFrameBlockBytes + kPaletteBlockBytes);
  EXPECT_GT(store_->SaveFrame(path.c_str(), kSaveGIF, 0, 0), 0);
  EXPECT_TRUE(fs::exists(path));
}

// The JPEG writer reads the frame's rows a band at a time and makes no copy of the picture: it needs
// no room beyond the frames.
TEST_F(ExportMemoryTest, AJpegSaveNeedsNoCopyOfTheFrame) {
  PV_NEEDS_PROBES();
  const std::string path = dir_.File("out.jpg");
  AllowMore(0);
  EXPECT_GT(store_->SaveFrame(path.c_str(), kSaveJPEG, 0, 0), 0);
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
