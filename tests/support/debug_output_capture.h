// What the module writes to the debugger output (OutputDebugStringA). Our platform appends it to the
// file that PICTAVO_DEBUG_OUTPUT names, which a capture points at a file of its own for its lifetime.
// Windows hands the text to a debugger, which a test cannot read back: there kDebugOutputKept is
// false and Text() is empty, so a case checks the text only when it is kept.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/picture_files.h"

#if defined(_WIN32)

namespace pv::test {

inline constexpr bool kDebugOutputKept = false;

class CDebugOutputCapture {
 public:
  std::string Text() const { return {}; }
};

}  // namespace pv::test

#else

#  include <cstdlib>

namespace pv::test {

inline constexpr bool kDebugOutputKept = true;

class CDebugOutputCapture {
 public:
  CDebugOutputCapture() : dir_("debug-output"), path_(dir_.File("debug.txt")) {
    setenv(kVariable, path_.c_str(), 1);
  }
  ~CDebugOutputCapture() { unsetenv(kVariable); }
  CDebugOutputCapture(const CDebugOutputCapture&) = delete;
  CDebugOutputCapture& operator=(const CDebugOutputCapture&) = delete;

  // Everything written since the capture began.
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static constexpr const char* kVariable = "PICTAVO_DEBUG_OUTPUT";
  CTempDir dir_;
  std::string path_;
};

}  // namespace pv::test

#endif
