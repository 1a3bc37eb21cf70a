// The writers never damage a file the caller already has: each writes beside the path under a
// temporary name and puts the file in the path's place only once it is whole. A failed save leaves the
// old file byte for byte and no temporary file; a save over a file keeps its permissions, and over a
// symbolic link replaces the file the link points to.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/bmp_file.h"
#include "tests/support/picture_files.h"
#include "tests/support/platform_probes.h"
#include "tests/support/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

const Bytes kOldBytes{'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

struct Format {
  const char* label;
  int code;
};
const Format kFormats[] = {{"GIF", kSaveGIF}, {"JPEG", kSaveJPEG}, {"BMP", kSaveBMP},
                           {"PNG", kSavePNG}, {"OTA", kSaveOTABitmap}, {"WBMP", kSaveWBMP}};

class SaveReplaceTest : public pv::test::CStoreFixture {
 protected:
  SaveReplaceTest() : CStoreFixture("save-replace") {}
  void SetUp() override {
    CStoreFixture::SetUp();
    PutFrame(0, 0, 9, 7);
    PutFrame(0, 1, 9, 7);
  }
  // The files of a folder, by name.
  static size_t FilesIn(const std::string& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
};

TEST_F(SaveReplaceTest, AFailedSaveLeavesTheOldFileByteForByteAndNoTemporaryFile) {
  PV_NEEDS_PROBES();
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.label);
    const std::string path = dir_.File("old.pic");
    ASSERT_TRUE(pv::test::WriteFileBytes(path, kOldBytes));
    // The whole file is written and only its move into place fails.
    PvInjectFault("MoveFileExA", 0, 1);
    EXPECT_EQ(store_->SaveFrame(path.c_str(), format.code, 0, 0), 0);
    PvClearFaults();
    EXPECT_EQ(ReadBytes(path), kOldBytes);
    EXPECT_EQ(FilesIn(dir_.Path()), 1u) << "a temporary file was left";
  }
}

TEST_F(SaveReplaceTest, ASaveOverAFileReplacesItWhole) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.label);
    const std::string fresh = dir_.File("fresh.pic");
    const int size = store_->SaveFrame(fresh.c_str(), format.code, 0, 0);
    ASSERT_GT(size, 0);
    const std::string path = dir_.File("old.pic");
    ASSERT_TRUE(pv::test::WriteFileBytes(path, Bytes(size_t(size) * 3, 0xEE)));  // longer than the new file
    EXPECT_EQ(store_->SaveFrame(path.c_str(), format.code, 0, 0), size);
    EXPECT_EQ(fs::file_size(path), uintmax_t(size));
    if (format.code != kSaveOTABitmap && format.code != kSaveWBMP) {  // those two dither at random
      EXPECT_EQ(ReadBytes(path), ReadBytes(fresh));
    }
    EXPECT_EQ(FilesIn(dir_.Path()), 2u);
    fs::remove(fresh);
    fs::remove(path);
  }
}

#if !defined(_WIN32)
TEST_F(SaveReplaceTest, TheNewFileTakesTheOldFilesPermissions) {
  const std::string path = dir_.File("kept-mode.bmp");
  ASSERT_TRUE(pv::test::WriteFileBytes(path, kOldBytes));
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(path, mode);
  ASSERT_GT(store_->SaveFrame(path.c_str(), kSaveBMP, 0, 0), 0);
  EXPECT_EQ(fs::status(path).permissions(), mode);
  EXPECT_NE(ReadBytes(path), kOldBytes);
}

TEST_F(SaveReplaceTest, ASaveThroughASymbolicLinkReplacesTheFileItPointsTo) {
  fs::create_directory(dir_.File("elsewhere"));
  const std::string target = dir_.File("elsewhere/picture.png");
  const std::string link = dir_.File("link.png");
  ASSERT_TRUE(pv::test::WriteFileBytes(target, kOldBytes));
  fs::create_symlink(target, link);
  const int size = store_->SaveFrame(link.c_str(), kSavePNG, 0, 0);
  ASSERT_GT(size, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::file_size(target), uintmax_t(size));
  EXPECT_EQ(FilesIn(dir_.File("elsewhere")), 1u);
  EXPECT_EQ(FilesIn(dir_.Path()), 2u);  // the link and the folder
}

// Where no file can be made beside the path, the writer writes in place.
TEST_F(SaveReplaceTest, AFolderWhereNoFileCanBeMadeIsWrittenInPlace) {
  PV_NEEDS_PROBES();
  const std::string path = dir_.File("in-place.bmp");
  ASSERT_TRUE(pv::test::WriteFileBytes(path, kOldBytes));
  PvInjectFault("GetTempFileNameA", 0, 1);
  const int size = store_->SaveFrame(path.c_str(), kSaveBMP, 0, 0);
  PvClearFaults();
  ASSERT_GT(size, 0);
  EXPECT_EQ(fs::file_size(path), uintmax_t(size));
  EXPECT_EQ(FilesIn(dir_.Path()), 1u);
}
#endif

}  // namespace
