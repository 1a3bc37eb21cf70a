// The output of a conversion: written where nobody sees it and moved over OUT only when it is whole,
// so that a failed or interrupted conversion leaves no partial file and an existing OUT as it was.
// host/OutputFilePosix.cpp implements it for Linux.
#pragma once

#include <string>

namespace pictavo {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks that OUT may be written as a plain write would ("-": standard output) and makes the
  // unfinished file beside it. Empty when it is ready, else the reason ("cannot be written (permission
  // denied)", "is a directory", ...).
  std::string Open(const std::string& out);
  // Where the writer writes the unfinished file, by name.
  const std::string& WritePath() const { return writePath_; }
  // Moves the written file over OUT, with OUT's old mode (never a set-user or set-group bit) and,
  // where the user may set them, its owner and group; for "-", copies it to standard output. Empty
  // when it is in place, else the reason.
  std::string Commit();
  // Removes the unfinished file.
  void Discard();

 private:
  std::string destination_;  // OUT, a link to a file resolved to the file
  std::string folder_;
  bool toStandardOutput_ = false;
  bool existed_ = false;
  unsigned mode_ = 0;
  unsigned owner_ = 0;
  unsigned group_ = 0;
  int fd_ = -1;                 // the unnamed file, or -1
  std::string temporaryName_;   // the named file when the system makes no unnamed one
  std::string writePath_;
};

}  // namespace pictavo
