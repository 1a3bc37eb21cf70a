// What the writers of the export share: the check that a frame buffer's rows lie within the table
// that describes them, and the size of a finished file as the file system tells it.
#pragma once

#include <cstddef>
#include <cstdio>

#include "bitmaputil/store/ByteReader.h"
#include "bitmaputil/ZBitmapUtil.h"

// The rows of width x height 24-bit pixels that a frame buffer holds, `stride` apart, lie within the
// table's imageSize bytes.
inline bool FrameRowsFitTable(LONG width, LONG height, const FrameTable& table) {
  constexpr size_t kRgbBytes = 3;
  size_t rowBytes = 0;
  size_t extent = 0;
  return width >= 0 && height >= 0 && table.stride >= 0 && table.imageSize >= 0 &&
         CheckedMul(size_t(width), kRgbBytes, &rowBytes) && rowBytes <= size_t(table.stride) &&
         CheckedMul(size_t(table.stride), size_t(height), &extent) && extent <= size_t(table.imageSize);
}

// The size of the file at `path`, opened again ("rb") and measured by seeking to its end; -1 when it
// cannot be opened again or its size not told.
inline long MeasureWrittenFile(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return -1;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::fclose(file);
  return size;
}
