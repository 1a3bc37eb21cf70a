// The frame buffer that the store's writers take, made in the test as the frame export makes it: a
// picture's rows bottom row first, blue, green, red, each padded to the table's stride, in all the
// table's imageSize bytes. The padding bytes hold a mark that no test picture uses as a whole row, so
// a writer that reads them shows it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/picture_files.h"

namespace pv::test {

inline constexpr uint8_t kPaddingMark = 0xA5;

inline std::vector<uint8_t> FrameBufferOf(const BgrPicture& picture, const FrameTable& table) {
  std::vector<uint8_t> buffer(size_t(table.imageSize), kPaddingMark);
  const size_t rowBytes = size_t(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.At(0, picture.height - 1 - y);
    std::copy(row, row + rowBytes, buffer.begin() + ptrdiff_t(size_t(y) * size_t(table.stride)));
  }
  return buffer;
}

// A table of the store's layout for a header of width x height that the test owns: no bitmaps, a
// header of its own. For sizes and layouts that no frame of the store could have.
class COwnTable {
 public:
  COwnTable(int32_t width, int32_t height, int32_t stride, int32_t imageSize) : table_(new FrameTable{}) {
    table_->header = AllocateImageHeader(1);
    table_->header->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    table_->header->bmiHeader.biWidth = width;
    table_->header->bmiHeader.biHeight = height;
    table_->header->bmiHeader.biPlanes = 1;
    table_->header->bmiHeader.biBitCount = 24;
    table_->stride = stride;
    table_->imageSize = imageSize;
  }
  ~COwnTable() {
    FreeImageHeader(table_->header);
    delete table_;
  }
  COwnTable(const COwnTable&) = delete;
  COwnTable& operator=(const COwnTable&) = delete;
  FrameTable* Get() const { return table_; }

 private:
  FrameTable* table_;
};

}  // namespace pv::test
