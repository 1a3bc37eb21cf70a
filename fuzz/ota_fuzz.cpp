// Fuzz target: CZBitmapUtil::LoadOTABitmapFile, the store's decoder of OTA bitmap files. The modes and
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
  return pvfuzz::FuzzLoader("ota", &CZBitmapUtil::LoadOTABitmapFile, data, size);
}
