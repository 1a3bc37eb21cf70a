// The one test of a frame index against the capacity of a table, and of a slot number against the
// store's slots.
#pragma once

#include "bitmaputil/ZBitmapUtil.h"

// An index outside 0 to kMaxFrames - 1 names no position of a table: it holds nothing, and nothing can
// be stored, read or deleted there.
inline bool IsFrameIndex(int index) { return index >= 0 && index < kMaxFrames; }

// A slot number outside 0 to kSlotCount - 1 names no slot of the store.
inline bool IsSlot(int slot) { return slot >= 0 && slot < kSlotCount; }
