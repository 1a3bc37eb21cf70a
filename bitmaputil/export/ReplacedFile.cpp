// The temporary file beside a writer's path and its move into the path's place.
#include "bitmaputil/export/ReplacedFile.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Temporary files of the export begin so.
constexpr char kTempPrefix[] = "ZBU";

// The folder of a path, for a name of its own beside it; "." for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return ".";
  if (separator == 0) return path.substr(0, 1);
  return path.substr(0, separator);
}

// The caller's errno, given back when the looks at the path are done: a name that is not there, or a
// link that leads nowhere, is what they find out, not a failure of the write that the caller may
// want to explain by errno afterwards.
class CKeptErrno {
 public:
  CKeptErrno() : saved_(errno) {}
  ~CKeptErrno() { errno = saved_; }
  CKeptErrno(const CKeptErrno&) = delete;
  CKeptErrno& operator=(const CKeptErrno&) = delete;

 private:
  int saved_;
};

// A regular file of no bytes: what a failed write into it gives back by emptying it again.
bool IsEmptyRegularFile(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return false;
  const uintmax_t size = fs::file_size(path, error);
  return !error && size == 0;
}

}  // namespace

CReplacedFile::CReplacedFile(const char* path) : target_(path != nullptr ? path : "") {
  if (target_.empty()) return;
  const CKeptErrno kept;
  ChooseTemporary();
  // Written in place: an empty file can be given back as it was found.
  if (temporary_.empty() && !newFile_) emptyInPlace_ = IsEmptyRegularFile(target_);
}

void CReplacedFile::ChooseTemporary() {
  std::error_code error;
  // A link keeps pointing where it did: the file it points to is the one replaced.
  if (fs::is_symlink(fs::symlink_status(target_, error))) {
    const fs::path resolved = fs::canonical(target_, error);
    // A link to nothing, or to a file that has no name (a descriptor's link to an unnamed file):
    // written through, in place.
    if (error) return;
    target_ = resolved.string();
  }
  const fs::file_status existing = fs::status(target_, error);
  // A name that is not there is no error of the file system, though some libraries report it as one.
  if (existing.type() == fs::file_type::not_found) {
    newFile_ = true;
    return;
  }
  if (error) return;  // whatever it is, it is written as the path stands
  if (!fs::is_regular_file(existing)) return;
  char temporary[MAX_PATH] = {};
  if (GetTempFileNameA(FolderOf(target_).c_str(), kTempPrefix, 0, temporary) == 0) return;
  // The replacement keeps the old file's permissions; one that cannot take them is not used.
  fs::permissions(temporary, existing.permissions(), fs::perm_options::replace, error);
  if (error) {
    std::remove(temporary);
    return;
  }
  temporary_ = temporary;
}

CReplacedFile::~CReplacedFile() {
  if (committed_) return;
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
  } else if (newFile_) {
    std::remove(target_.c_str());
  } else if (emptyInPlace_) {
    if (std::FILE* emptied = std::fopen(target_.c_str(), "wb")) std::fclose(emptied);
  }
}

bool CReplacedFile::Commit() {
  if (!temporary_.empty() &&
      MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    return false;
  }
  committed_ = true;
  return true;
}
