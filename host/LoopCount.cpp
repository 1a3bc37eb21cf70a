#include "host/LoopCount.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "host/SystemFiles.h"

namespace pictavo {

GifWalk WalkGifFile(const std::string& path) {
  GifWalk walk;
  std::ifstream in(FileSystemPath(path), std::ios::binary);
  char signature[3] = {};
  if (!in.read(signature, sizeof signature) || std::memcmp(signature, "GIF", 3) != 0) return walk;
  // Read in one piece of the file's size: a block that grows as it is filled would hold up to twice
  // the file for a moment.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0) return walk;
  std::vector<BYTE> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return walk;
  // The list is large (an entry for each of the 512 frames the store can hold): not on the stack.
  auto store = std::make_unique<CZBitmapUtil>();
  auto list = std::make_unique<CZBitmapUtil::GIFFrameList>();
  COLORREF background = 0;
  walk.images = store->ParseGIFFrames(bytes.data(), bytes.size(), list.get(), &background);
  walk.loopCount = store->GetGIFLoopCount();
  return walk;
}

std::string DescribeLoopCount(int loopCount) {
  if (loopCount == kLoopForEver) return "for ever";
  if (loopCount == kLoopOnce) return "once";
  return std::to_string(loopCount) + " times";
}

}  // namespace pictavo
