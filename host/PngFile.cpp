/*
 * Saves an RGB picture as a PNG file by pointing at its rows in place and passing them to
 * EncodePng. The file is opened only after the row pointers are built, and a failure at any later
 * step removes it, so no half-written snapshot stays behind.
 */
#include "host/PngFile.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "host/FileCheck.h"
#include "host/PngAlpha.h"
#include "host/SystemFiles.h"

namespace pictavo {

bool WritePng(const std::string& path, const RgbPicture& picture, std::string* reason) {
  std::vector<uint8_t*> rows(size_t(picture.height));
  for (int y = 0; y < picture.height; ++y) {
    rows[size_t(y)] = const_cast<uint8_t*>(picture.rgb.data() + size_t(y) * size_t(picture.width) * 3);
  }
  FILE* file = OpenFile(path, "wb");
  if (file == nullptr) {
    *reason = "cannot be written (" + DescribeErrno(errno) + ")";
    return false;
  }
  // Snapshots are written after every frame: speed matters more than the last byte of size.
  constexpr int kSnapshotCompression = 3;
  const bool encoded = EncodePng(file, picture.width, picture.height, false, rows.data(), kSnapshotCompression);
  // Taken before fclose, which may change errno. fclose writes the last buffered bytes, so its
  // result counts as well.
  const int writeError = std::ferror(file) ? errno : 0;
  const bool closed = std::fclose(file) == 0;
  if (!encoded || !closed || writeError != 0) {
    std::error_code removeError;
    *reason = "cannot be written (" + (writeError != 0 ? DescribeErrno(writeError) : std::string("write failed")) + ")";
    std::filesystem::remove(FileSystemPath(path), removeError);
    return false;
  }
  return true;
}

}  // namespace pictavo
