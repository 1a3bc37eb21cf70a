// MoveFileExA: a file renamed, or put in place of another in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/calls.h"
#include "platform/win32.h"

namespace {

constexpr DWORD kKnownFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;

DWORD ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
      return ERROR_PATH_NOT_FOUND;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EEXIST:
    case ENOTEMPTY:
      return ERROR_ALREADY_EXISTS;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Puts the file's data on the disk; false with errno set when it cannot be.
bool SyncFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

}  // namespace

PVAPI BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  if (pv::EnterCall("MoveFileExA")) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (lpExistingFileName == nullptr || lpNewFileName == nullptr || (dwFlags & ~kKnownFlags) != 0 ||
      (dwFlags & MOVEFILE_COPY_ALLOWED) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat source {};
  if (lstat(lpExistingFileName, &source) != 0) {
    SetLastError(ErrorOfErrno(errno));
    return FALSE;
  }
  struct stat target {};
  if (lstat(lpNewFileName, &target) == 0) {
    if ((dwFlags & MOVEFILE_REPLACE_EXISTING) == 0) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (S_ISDIR(target.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  if ((dwFlags & MOVEFILE_WRITE_THROUGH) != 0 && S_ISREG(source.st_mode) && !SyncFile(lpExistingFileName)) {
    SetLastError(ErrorOfErrno(errno));
    return FALSE;
  }
  // rename(2) replaces a file (or a link) of the new name in one step; without the flag a file that
  // appeared since the check above is replaced all the same, which no caller can tell from a file that
  // appeared just after the move.
  if (std::rename(lpExistingFileName, lpNewFileName) != 0) {
    SetLastError(ErrorOfErrno(errno));
    return FALSE;
  }
  return TRUE;
}
