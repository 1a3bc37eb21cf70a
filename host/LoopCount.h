// How often an animated GIF asks to be played, as the image store's own block walk reads it.
#pragma once

#include <string>

namespace pictavo {

// The store's loop counts: 0 for ever, 1 once, n times.
constexpr int kLoopForEver = 0;
constexpr int kLoopOnce = 1;

struct GifWalk {
  int images = 0;              // the images the walk finds (0 for a file that is no GIF)
  int loopCount = kLoopOnce;   // what the file's loop block asks for
};

// The walk over the file at `path`; a file that cannot be read or is no GIF gives no images and once.
GifWalk WalkGifFile(const std::string& path);

// "for ever", "once", "N times".
std::string DescribeLoopCount(int loopCount);

}  // namespace pictavo
