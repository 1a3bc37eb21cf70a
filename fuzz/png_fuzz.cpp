// Fuzz target: CZBitmapUtil::LoadPNGFile, libpng's read and the store's conversion of its rows. The
// modes and invariants are those of loader_harness.h.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/loader_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  pvfuzz::InitializeFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pvfuzz::FuzzLoader("png", &CZBitmapUtil::LoadPNGFile, data, size);
}
