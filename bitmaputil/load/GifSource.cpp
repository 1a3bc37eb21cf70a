#include "bitmaputil/load/GifSource.h"

#include <climits>
#include <cstring>

namespace {

// GIF89a, 20. Image Descriptor: an image opens with its separator, and the walk ends its bytes at
// the block terminator of its data, a zero.
constexpr BYTE kImageSeparator = 0x2C;
constexpr BYTE kBlockTerminator = 0x00;

}  // namespace

bool CGIFMemorySource::Read(size_t at, size_t count, BYTE* out) {
  if (data_ == nullptr || at > Size() || count > Size() - at) return false;
  if (count != 0) std::memcpy(out, data_ + at, count);
  return true;
}

bool CGIFFileSource::Read(size_t at, size_t count, BYTE* out) {
  // The stream's offsets are longs; a file that large was never walked whole.
  if (file_ == nullptr || at > size_t(LONG_MAX)) return false;
  if (std::fseek(file_, long(at), SEEK_SET) != 0) return false;
  return std::fread(out, 1, count, file_) == count;
}

bool CGIFFileSource::ReadImage(size_t at, size_t count, BYTE* out) {
  // The walk saw an image here: bytes that no longer open and close one come from a file that was
  // written since.
  return count != 0 && Read(at, count, out) && out[0] == kImageSeparator && out[count - 1] == kBlockTerminator;
}
