// The file's name without its directory.
#include "player/FileName.h"

#include <algorithm>
#include <cstring>

void ExtractBaseName(const char* path, char* baseName) {
  const size_t length = std::strlen(path);
  // The walk goes back from the terminator down to the second byte only.
  for (size_t i = length; i >= 1; --i) {
    if (path[i] != '\\' && path[i] != '/') continue;
    const char* name = path + i + 1;
    // A name too long for the buffer keeps its first bytes; the caller's zeros end it.
    const size_t kept = std::min(std::strlen(name), kBaseNameBytes - 1);
    std::memcpy(baseName, name, kept);
    baseName[kept] = '\0';
    return;
  }
}
