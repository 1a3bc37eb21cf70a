// Global memory blocks. Movable blocks live in the handle table; fixed blocks are their own address
// and are recorded here, so that every call can tell a live block from anything else without touching
// memory. One mutex guards both kinds: a block is never freed or moved while another call works on it.
#include "platform/kernel/global.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/core/calls.h"
#include "platform/core/handles.h"
#include "platform/win32.h"

namespace pv::kernel {
namespace {

// The largest block we hand out: a hostile size fails here instead of exhausting the machine.
constexpr size_t kMaxGlobalBlockBytes = size_t(1) << 30;

// Flags GlobalAlloc accepts; those without meaning here (no compaction, no discarding, no sharing
// between processes) are accepted and ignored.
constexpr UINT kAllocFlags =
    GMEM_MOVEABLE | GMEM_NOCOMPACT | GMEM_NODISCARD | GMEM_ZEROINIT | GMEM_DISCARDABLE | GMEM_DDESHARE;

struct FreeBytes {
  void operator()(uint8_t* p) const noexcept { std::free(p); }
};

struct Block {
  std::unique_ptr<uint8_t[], FreeBytes> memory;  // at least one byte, so even an empty block has an address
  size_t size = 0;
  size_t capacity = 0;
};

struct GlobalBlockObject : Object {
  static constexpr ObjectKind kKind = ObjectKind::kGlobalMemory;
  GlobalBlockObject() : Object(kKind) {}
  Block block;
  unsigned locks = 0;
};

struct Blocks {
  std::mutex mutex;
  std::unordered_map<uintptr_t, Block> fixed;  // keyed by the block's address, which is its handle
};

Blocks& TheBlocks() {
  static Blocks* blocks = new Blocks;  // never destroyed: blocks may be freed during exit
  return *blocks;
}

// Zero-filled memory of `capacity` bytes holding a block of `size`; false when there is none.
[[nodiscard]] bool MakeBlock(size_t size, size_t capacity, Block* out) {
  uint8_t* p = static_cast<uint8_t*>(std::calloc(capacity == 0 ? 1 : capacity, 1));
  if (!p) return false;
  out->memory.reset(p);
  out->size = size;
  out->capacity = capacity;
  return true;
}

// What a handle names, found under the mutex: a fixed block, a movable one, or neither.
struct Found {
  Block* block = nullptr;
  GlobalBlockObject* movable = nullptr;  // null for a fixed block
};

// A live fixed block's address is looked up first. A movable handle is a value of the handle table
// ((generation << 20) | slot); it could only equal a live heap address after tens of millions of
// reuses of one slot, and even then the call would reach a live block, never freed memory.
Found FindLocked(Blocks& b, HGLOBAL h) {
  if (!h) return {};
  auto it = b.fixed.find(reinterpret_cast<uintptr_t>(h));
  if (it != b.fixed.end()) return {&it->second, nullptr};
  if (auto* obj = Lookup<GlobalBlockObject>(h)) return {&obj->block, obj};
  return {};
}

enum class Resize { kDone, kNoBlock, kNoMemory };

// GlobalReAlloc's work under the mutex. A block changes its size within the memory it has when it
// can (bytes that become part of it again are zeroed); otherwise it moves to new memory that grows
// geometrically, so that a stream written a little at a time does not copy its block on every write.
Resize ResizeLocked(Blocks& b, HGLOBAL* h, size_t bytes, bool fixedMayMove) {
  Found found = FindLocked(b, *h);
  if (!found.block) return Resize::kNoBlock;
  if (bytes > kMaxGlobalBlockBytes) return Resize::kNoMemory;
  Block& block = *found.block;
  if (bytes <= block.capacity) {
    if (bytes > block.size) std::memset(block.memory.get() + block.size, 0, bytes - block.size);
    block.size = bytes;
    return Resize::kDone;
  }
  const bool mayMove = found.movable ? found.movable->locks == 0 : fixedMayMove;
  if (!mayMove) return Resize::kNoMemory;
  size_t capacity = block.capacity > kMaxGlobalBlockBytes / 2 ? kMaxGlobalBlockBytes : block.capacity * 2;
  if (capacity < bytes) capacity = bytes;
  Block larger;
  if (!MakeBlock(bytes, capacity, &larger)) return Resize::kNoMemory;
  std::memcpy(larger.memory.get(), block.memory.get(), block.size);
  if (found.movable) {
    block = std::move(larger);
    return Resize::kDone;
  }
  HGLOBAL address = larger.memory.get();
  b.fixed.erase(reinterpret_cast<uintptr_t>(*h));  // `block` is gone from here on
  b.fixed.emplace(reinterpret_cast<uintptr_t>(address), std::move(larger));
  *h = address;
  return Resize::kDone;
}

}  // namespace

HGLOBAL AllocateBlock(UINT flags, size_t bytes) {
  if (flags & ~kAllocFlags) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Block block;
  if (bytes > kMaxGlobalBlockBytes || !MakeBlock(bytes, bytes, &block)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (flags & GMEM_MOVEABLE) {
    auto object = std::make_unique<GlobalBlockObject>();
    object->block = std::move(block);
    HGLOBAL h = InsertObject(std::move(object));
    if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
  }
  Blocks& b = TheBlocks();
  std::lock_guard lock(b.mutex);
  HGLOBAL address = block.memory.get();
  b.fixed.emplace(reinterpret_cast<uintptr_t>(address), std::move(block));
  return address;
}

bool FreeBlock(HGLOBAL h) {
  if (!h) return false;
  Blocks& b = TheBlocks();
  std::lock_guard lock(b.mutex);
  if (b.fixed.erase(reinterpret_cast<uintptr_t>(h)) > 0) return true;
  return RemoveObject(h, ObjectKind::kGlobalMemory) != nullptr;
}

bool BlockSize(HGLOBAL h, size_t* size) {
  Blocks& b = TheBlocks();
  std::lock_guard lock(b.mutex);
  Found found = FindLocked(b, h);
  if (!found.block) return false;
  *size = found.block->size;
  return true;
}

bool ReadBlock(HGLOBAL h, size_t offset, void* out, size_t count, size_t* copied) {
  Blocks& b = TheBlocks();
  std::lock_guard lock(b.mutex);
  Found found = FindLocked(b, h);
  if (!found.block) return false;
  const size_t size = found.block->size;
  const size_t n = offset >= size ? 0 : (count < size - offset ? count : size - offset);
  if (n > 0) std::memcpy(out, found.block->memory.get() + offset, n);
  *copied = n;
  return true;
}

bool WriteBlock(HGLOBAL h, size_t offset, const void* in, size_t count) {
  Blocks& b = TheBlocks();
  std::lock_guard lock(b.mutex);
  Found found = FindLocked(b, h);
  if (!found.block) return false;
  const size_t size = found.block->size;
  if (offset > size || count > size - offset) return false;
  if (count > 0) std::memcpy(found.block->memory.get() + offset, in, count);
  return true;
}

bool ResizeBlock(HGLOBAL* h, size_t bytes) {
  Blocks& b = TheBlocks();
  std::lock_guard lock(b.mutex);
  return ResizeLocked(b, h, bytes, true) == Resize::kDone;
}

}  // namespace pv::kernel

PVAPI HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (pv::EnterCall("GlobalAlloc")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return pv::kernel::AllocateBlock(flags, bytes);
}

PVAPI HGLOBAL WINAPI GlobalReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
  if (pv::EnterCall("GlobalReAlloc")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (flags & GMEM_MODIFY) {  // turning a block between fixed and movable is not supported
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& b = pv::kernel::TheBlocks();
  std::lock_guard lock(b.mutex);
  switch (pv::kernel::ResizeLocked(b, &h, bytes, (flags & GMEM_MOVEABLE) != 0)) {
    case pv::kernel::Resize::kDone:
      return h;
    case pv::kernel::Resize::kNoBlock:
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    case pv::kernel::Resize::kNoMemory:
      break;
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

PVAPI LPVOID WINAPI GlobalLock(HGLOBAL h) {
  if (pv::EnterCall("GlobalLock")) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto& b = pv::kernel::TheBlocks();
  std::lock_guard lock(b.mutex);
  pv::kernel::Found found = pv::kernel::FindLocked(b, h);
  if (!found.block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (found.movable) ++found.movable->locks;
  return found.block->memory.get();
}

PVAPI BOOL WINAPI GlobalUnlock(HGLOBAL h) {
  if (pv::EnterCall("GlobalUnlock")) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto& b = pv::kernel::TheBlocks();
  std::lock_guard lock(b.mutex);
  pv::kernel::Found found = pv::kernel::FindLocked(b, h);
  if (!found.block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!found.movable || found.movable->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--found.movable->locks > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

PVAPI HGLOBAL WINAPI GlobalFree(HGLOBAL h) {
  if (pv::EnterCall("GlobalFree")) {
    SetLastError(ERROR_INVALID_HANDLE);
    return h;
  }
  if (!h || pv::kernel::FreeBlock(h)) return nullptr;
  SetLastError(ERROR_INVALID_HANDLE);
  return h;
}

PVAPI SIZE_T WINAPI GlobalSize(HGLOBAL h) {
  if (pv::EnterCall("GlobalSize")) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  size_t size = 0;
  if (!pv::kernel::BlockSize(h, &size)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return size;
}

PVAPI UINT WINAPI GlobalFlags(HGLOBAL h) {
  if (pv::EnterCall("GlobalFlags")) return GMEM_INVALID_HANDLE;
  auto& b = pv::kernel::TheBlocks();
  std::lock_guard lock(b.mutex);
  pv::kernel::Found found = pv::kernel::FindLocked(b, h);
  if (!found.block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
  }
  const unsigned locks = found.movable ? found.movable->locks : 0;
  return locks < GMEM_LOCKCOUNT ? locks : GMEM_LOCKCOUNT;
}
