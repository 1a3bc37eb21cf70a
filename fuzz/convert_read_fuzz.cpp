// Fuzz target: what pictavo convert itself reads of a file: the host's PNG reading with libpng's
// transforms (host/PngAlpha.h), and the look at a file that cannot be opened or is cut short
// (host/LoadFailure.h).
//
// The mode byte (the input's last byte) chooses:
//   bits 0-1  the most bytes of RGBA the PNG reading may make: 64 MB, 1 MB, 4 KB or 0
// A picture read must have a positive size, exactly width x height x 4 bytes, within that bound; a
// refusal must name its reason; the look at the file names a reason for every input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/temp_file.h"
#include "host/LoadFailure.h"
#include "host/PngAlpha.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  pvfuzz::InitializeFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pvfuzz::FuzzInput input = pvfuzz::SplitInput(data, size);
  constexpr size_t kBounds[] = {size_t(64) << 20, size_t(1) << 20, 4096, 0};
  const size_t bound = kBounds[pvfuzz::ModeBits(input.mode, 0, 2)];
  const std::string path = pvfuzz::WriteTempFile("convert_read", input.bytes, input.size);

  pictavo::RgbaPicture picture;
  std::string reason;
  const pictavo::PngRead read = pictavo::ReadPngRgba(path, bound, &picture, &reason);
  if (read == pictavo::PngRead::kRead) {
    pvfuzz::Require(picture.width > 0 && picture.height > 0, "a picture read has a size");
    pvfuzz::Require(picture.rgba.size() == size_t(picture.width) * size_t(picture.height) * 4,
                    "a picture read has 4 bytes a pixel");
    pvfuzz::Require(picture.rgba.size() <= bound, "a picture read stays within the bound");
  } else if (read == pictavo::PngRead::kFailed) {
    pvfuzz::Require(!reason.empty(), "a refused PNG names its reason");
  }
  pvfuzz::Require(!pictavo::DescribeLoadFailure(path, 0).empty(), "a file that cannot be opened gets a reason");
  const std::string format = pictavo::SniffFormat(path);
  pvfuzz::Require(format.empty() || format == "png" || format == "gif" || format == "jpeg" || format == "bmp",
                  "the format is one of four or none");
  (void)pictavo::DescribeCutShort(path);
  return 0;
}
