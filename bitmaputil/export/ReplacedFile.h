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
  // write left there, where no file was before; an empty file written in place is emptied again.
  ~CReplacedFile();
  CReplacedFile(const CReplacedFile&) = delete;
  CReplacedFile& operator=(const CReplacedFile&) = delete;

  // The name to open ("wb") and write.
  const char* Path() const { return temporary_.empty() ? target_.c_str() : temporary_.c_str(); }
  // Puts the written file in the path's place (MoveFileExA, replacing the old file in one step). False
  // when it cannot be; the old file then stays as it was and the temporary file goes.
  [[nodiscard]] bool Commit();
  // Whether a write that fails part-way leaves the path as it was, so that a writer may write as it
  // goes: it writes beside the path, or at a path that named no file, or into an empty file (such as
  // one that the caller made to be written, reached through a link that names no other place).
  bool KeepsPathOnFailure() const { return !temporary_.empty() || newFile_ || emptyInPlace_; }

 private:
  // Makes the temporary file beside the target where the target is one to replace (a regular file,
  // through a link that leads to one), or notes a new file; else the target is written in place.
  void ChooseTemporary();

  std::string target_;
  std::string temporary_;
  bool newFile_ = false;
  bool emptyInPlace_ = false;  // written in place into a regular file that was empty
  bool committed_ = false;
};
