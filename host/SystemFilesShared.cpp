// The conversions between UTF-8 paths and those of the file system library, the same on every system.
#include "host/SystemFiles.h"

namespace pictavo {

std::filesystem::path FileSystemPath(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace pictavo
