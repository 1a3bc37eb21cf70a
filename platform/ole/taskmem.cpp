// Task memory: blocks that one party allocates and another frees (records handed to the host).
#include <cstdlib>

#include "platform/core/calls.h"
#include "platform/win32.h"

namespace pv::ole {
namespace {

// The largest block we hand out, so that a hostile size fails instead of exhausting the machine.
constexpr size_t kMaxTaskMemBytes = size_t(1) << 30;

}  // namespace
}  // namespace pv::ole

PVAPI LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
  if (pv::EnterCall("CoTaskMemAlloc")) return nullptr;
  if (cb > pv::ole::kMaxTaskMemBytes) return nullptr;
  return std::malloc(cb == 0 ? 1 : cb);  // a block of 0 bytes is still a block that can be freed
}

PVAPI LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T cb) {
  if (pv::EnterCall("CoTaskMemRealloc")) return nullptr;
  if (cb > pv::ole::kMaxTaskMemBytes) return nullptr;  // the old block stays as it was
  if (!block) return std::malloc(cb == 0 ? 1 : cb);
  if (cb == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, cb);
}

PVAPI void WINAPI CoTaskMemFree(LPVOID block) {
  (void)pv::EnterCall("CoTaskMemFree");  // counted only: a release cannot be made to fail
  std::free(block);
}
