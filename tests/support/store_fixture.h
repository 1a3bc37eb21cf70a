// A store and a temporary folder of the test's own, and the check that every test ends with no bitmap
// or device context left behind once its store is gone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/picture_files.h"
#include "tests/support/platform_probes.h"

namespace pv::test {

class CStoreFixture : public testing::Test {
 protected:
  // `tag` names the temporary folder.
  explicit CStoreFixture(const char* tag) : dir_(tag) {}

  void SetUp() override {
    bitmapsBefore_ = PvLiveObjects(OBJ_BITMAP);
    dcsBefore_ = PvLiveObjects(OBJ_MEMDC);
    store_ = std::make_unique<CZBitmapUtil>();
  }
  void TearDown() override {
    PvClearFaults();
    store_.reset();
    EXPECT_EQ(PvLiveObjects(OBJ_BITMAP), bitmapsBefore_) << "bitmaps leaked";
    EXPECT_EQ(PvLiveObjects(OBJ_MEMDC), dcsBefore_) << "device contexts leaked";
  }

  // Stores a plain picture of width x height at `index` of `slot`, as a loader would.
  void PutFrame(int slot, int index, int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 3, 0x40);
    ASSERT_EQ(store_->SetFrameFromData(width, height, pixels.data(), slot, index), 1);
  }
  // Stores the picture at `index` of `slot`, as a loader would.
  void PutPicture(int slot, int index, const BgrPicture& picture) {
    ASSERT_EQ(store_->SetFrameFromData(picture.width, picture.height, picture.bgr.data(), slot, index), 1);
  }
  // The frame's pixels as GetDIBits gives them; an empty picture when there is none.
  BgrPicture Frame(int slot, int index) { return ReadFrame(store_->GetFrameBitmap(slot, index)); }

  CTempDir dir_;
  std::unique_ptr<CZBitmapUtil> store_;

 private:
  unsigned bitmapsBefore_ = 0;
  unsigned dcsBefore_ = 0;
};

}  // namespace pv::test
