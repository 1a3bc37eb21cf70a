// The one file of a fuzzing process that the path-taking loaders read: made once under the system's
// temporary directory with a name no other process has, rewritten for every input, removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pvfuzz {

// Writes the bytes as the whole content of this process's file and gives its path. `tag` names the
// target in the file's name, so that a file left behind by a killed run tells where it came from.
const char* WriteTempFile(const char* tag, const uint8_t* bytes, size_t size);

}  // namespace pvfuzz
