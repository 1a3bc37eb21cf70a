// Global memory blocks as the platform's own code uses them (the HGLOBAL stream): the same blocks as
// GlobalAlloc's, reached without the entry points, so that the platform's inner use is neither counted
// nor hit by faults injected for the module's own calls. Each operation holds the blocks' lock for its
// whole duration, so a block freed by another thread makes it fail instead of touching freed memory.
#pragma once

#include <cstddef>

#include "platform/api/types.h"

namespace pv::kernel {

// As GlobalAlloc(flags, bytes), without a call count or fault.
HGLOBAL AllocateBlock(UINT flags, size_t bytes);

// As GlobalFree; true when h was a block.
bool FreeBlock(HGLOBAL h);

// The size of the block; false when h is no block.
[[nodiscard]] bool BlockSize(HGLOBAL h, size_t* size);

// Copies up to `count` bytes from `offset` of the block (fewer when it ends sooner; none from an
// offset at or past its end). False when h is no block.
[[nodiscard]] bool ReadBlock(HGLOBAL h, size_t offset, void* out, size_t count, size_t* copied);

// Copies `count` bytes to `offset` of the block, which must already hold offset + count bytes.
[[nodiscard]] bool WriteBlock(HGLOBAL h, size_t offset, const void* in, size_t count);

// As GlobalReAlloc(*h, bytes, GMEM_MOVEABLE): *h receives the block's handle afterwards (a fixed
// block that moves gets a new address). False when h is no block, the size is over the ceiling, the
// block is locked and would have to move, or there is no memory.
[[nodiscard]] bool ResizeBlock(HGLOBAL* h, size_t bytes);

}  // namespace pv::kernel
