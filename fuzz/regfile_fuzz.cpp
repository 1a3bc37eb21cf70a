// Fuzz target: the `.reg` text reader of the registry file, and its writer. Any bytes are read or
// refused; a text that reads is written back, and the written text, dressed as the mode byte says
// (registry_support.h: line ends, byte order mark, header), reads back as the same tree.
//
// The mode byte (the input's last byte):
//   bits 0-2  the dress of the written text
//   bit 3     the text is read a second time into the tree it made, as a second import does: it
//             reads again, and the tree then round-trips too
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/registry_support.h"
#include "platform/registry/regfile.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pvfuzz::FuzzInput input = pvfuzz::SplitInput(data, size);
  const unsigned dress = pvfuzz::ModeBits(input.mode, 0, 3);
  const bool importTwice = pvfuzz::ModeBits(input.mode, 3, 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(input.bytes), input.size);

  pv::reg::Tree tree;
  if (!pv::reg::ParseRegFile(text, &tree)) return 0;
  pvfuzz::RequireTextRoundTrip(tree, dress);
  if (importTwice) {
    pvfuzz::Require(pv::reg::ParseRegFile(text, &tree), "a text that was read once reads again");
    pvfuzz::RequireTextRoundTrip(tree, dress);
  }
  return 0;
}
