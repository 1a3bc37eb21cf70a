/*
 * Keeps one temporary file per process and refills it with each input. The first WriteTempFile
 * call creates the file through a static CTempFile; later calls overwrite it, so a path returned
 * earlier then names the new contents. The file is removed when that object is destroyed at normal
 * exit.
 */
#include "fuzz/temp_file.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "fuzz/fuzz_support.h"

namespace pvfuzz {
namespace {

// A few draws of a random name are enough; failing all of them means the directory is unusable.
constexpr int kNameAttempts = 16;

class CTempFile {
 public:
  explicit CTempFile(const char* tag) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    Require(!ec, "the temporary directory is known");
    std::random_device random;
    for (int attempt = 0; attempt < kNameAttempts && path_.empty(); ++attempt) {
      const std::string name = std::string("pictavo-fuzz-") + tag + "-" + std::to_string(random()) + ".bin";
      const std::string candidate = (dir / name).string();
      // "x": made here and now, never an existing file of someone else.
      if (std::FILE* file = std::fopen(candidate.c_str(), "wbx")) {
        std::fclose(file);
        path_ = candidate;
      }
    }
    Require(!path_.empty(), "a temporary file can be made");
  }
  ~CTempFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  CTempFile(const CTempFile&) = delete;
  CTempFile& operator=(const CTempFile&) = delete;

  const char* Write(const uint8_t* bytes, size_t size) const {
    // Opening with "wb" truncates, so a shorter input keeps no tail of the previous one.
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    Require(file != nullptr, "the temporary file can be rewritten");
    const bool written = size == 0 || std::fwrite(bytes, 1, size, file) == size;
    // fclose comes first so that it runs even after a short write; it also reports errors from
    // flushing buffered bytes.
    Require(std::fclose(file) == 0 && written, "the input is written to the temporary file");
    return path_.c_str();
  }

 private:
  std::string path_;
};

}  // namespace

const char* WriteTempFile(const char* tag, const uint8_t* bytes, size_t size) {
  // Only the first call's tag goes into the name.
  static const CTempFile file(tag);
  return file.Write(bytes, size);
}

}  // namespace pvfuzz
