// Fuzz target: the platform's decoder of a GIF's first image (giflib), reached through OleLoadPicture.
// The modes and invariants are those of picture_harness.h.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  pvfuzz::InitializeFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pvfuzz::FuzzPicture("GIF", data, size);
}
