// Where a writer of the export writes, so that it never damages a file the caller already has: beside
// the file under a temporary name, put in the file's place only once the whole file is written.
#pragma once

#include <string>

#include "platform/win32.h"

class CReplacedFile {
 public:
  // For a path that names an existing file, a new empty file beside it (in the folder of the file a
  // symbolic link points to, for a link) with the existing file's permissions; the writer writes there.
  // For a path that names no file yet, or where no file can be made beside it (a folder that is not
  // writable, a name too long for a temporary one), the writer writes at the path itself.
  explicit CReplacedFile(const char* path);
  // Removes the temporary file unless it was put in place, and a new file at the path that a failed
  // write left there, where no file was before.
  ~CReplacedFile();
  CReplacedFile(const CReplacedFile&) = delete;
  CReplacedFile& operator=(const CReplacedFile&) = delete;

  // The name to open ("wb") and write.
  const char* Path() const { return temporary_.empty() ? target_.c_str() : temporary_.c_str(); }
  // Puts the written file in the path's place (MoveFileExA, replacing the old file in one step). False
  // when it cannot be; the old file then stays as it was and the temporary file goes.
  [[nodiscard]] bool Commit();

 private:
  std::string target_;
  std::string temporary_;
  bool newFile_ = false;
  bool committed_ = false;
};
