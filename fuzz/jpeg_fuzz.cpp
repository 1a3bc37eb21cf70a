// Fuzz target: the platform's JPEG decoder (libjpeg-turbo), reached through OleLoadPicture. The modes
// and invariants are those of picture_harness.h; bitmaps are held to the canvas ceiling of
// fuzz_support.h.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  pvfuzz::InitializeFuzzing(pvfuzz::kFuzzCanvasCeiling, pvfuzz::kFuzzCanvasTotalCeiling);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pvfuzz::FuzzPicture("\xFF\xD8\xFF", data, size);
}
