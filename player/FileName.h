// The name of an open file without its directory, as the player keeps it in its baseName buffer.
#pragma once

#include <cstddef>

// Size of the player's baseName buffer: the longest name kept is one byte less, then the terminator.
constexpr size_t kBaseNameBytes = 260;

// Copies what follows the last backslash or slash of `path` into `baseName` (kBaseNameBytes bytes,
// zero-filled by the caller), cut to kBaseNameBytes - 1 bytes. The first byte of the path is never
// taken for a separator, so a path without one, or whose only one is its first byte, leaves
// `baseName` empty. Both separators count: the host's paths are Windows paths.
void ExtractBaseName(const char* path, char* baseName);
