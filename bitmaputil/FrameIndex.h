// The one test of a frame index against the capacity of a table.
#pragma once

#include "bitmaputil/ZBitmapUtil.h"

// An index outside 0 to kMaxFrames - 1 names no position of a table: it holds nothing, and nothing can
// be stored, read or deleted there.
inline bool IsFrameIndex(int index) { return index >= 0 && index < kMaxFrames; }
