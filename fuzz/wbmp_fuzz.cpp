// Fuzz target: CZBitmapUtil::LoadWBMPFile, the store's decoder of WBMP files. The modes and
// invariants are those of loader_harness.h.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/loader_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  pvfuzz::InitializeFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pvfuzz::FuzzLoader("wbmp", &CZBitmapUtil::LoadWBMPFile, data, size);
}
