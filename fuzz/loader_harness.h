// The body of the targets for the store's own path-taking decoders (PNG, WBMP, OTA bitmap).
//
// The mode byte (the input's last byte) chooses how the store looks when the decoder runs:
//   bit 0     the slot: 0 (where an RGBA PNG also fills slot 1 with its mask) or 5 (no mask)
//   bits 1-2  the frame index: 0, 1, 255 or 511
//   bit 3     the slot already holds a frame at another index ...
//   bit 4     ... of 5 x 3 pixels, or of 32 x 32 (the size of most seeds, so the table stays)
//   bit 5     the same file is loaded a second time, at the next index
// After the loads every slot must hold at most 512 frames, all of its header's size, and deleting the
// store must leave no GDI object behind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmaputil/ZBitmapUtil.h"

namespace pvfuzz {

using LoadOperation = HBITMAP (CZBitmapUtil::*)(const char* path, int slot, int index);

int FuzzLoader(const char* tag, LoadOperation load, const uint8_t* data, size_t size);

// What every table of a store must look like after any operation: at most 512 frames, a header exactly
// when it holds frames, its stride and image size those of its header's size, and every frame a live
// bitmap of that width and height (of 24 bits, with `decodedFrames`, as the loaders make them).
void RequireSoundStore(CZBitmapUtil& store, bool decodedFrames);

}  // namespace pvfuzz
