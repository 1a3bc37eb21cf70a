// GetTempPathA and GetTempFileNameA: the directory for temporary files and unique names in it.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/calls.h"
#include "platform/win32.h"

namespace pv::kernel {
namespace {

constexpr char kDefaultTempDirectory[] = "/tmp/";
// Win32 puts at most three characters of the prefix and the low 16 bits of the number in a name.
constexpr size_t kMaxPrefixChars = 3;
constexpr UINT kUniqueMask = 0xFFFF;
constexpr char kTempExtension[] = ".tmp";

std::string TempDirectory() {
  const char* value = std::getenv("TMPDIR");
  std::string directory = value && *value ? value : kDefaultTempDirectory;
  if (directory.back() != '/') directory += '/';
  return directory;
}

// "PATH/PREFIX<hex>.tmp" with the number in upper-case hex without leading zeros, as Win32 forms it.
// False when the path is empty or the prefix holds a separator.
[[nodiscard]] bool FormName(const char* path, const char* prefix, UINT number, std::string* out) {
  std::string name(path);
  if (name.empty()) return false;
  if (name.back() == '\\') name.back() = '/';
  if (name.back() != '/') name += '/';
  const size_t prefixLength = prefix ? strnlen(prefix, kMaxPrefixChars) : 0;
  for (size_t i = 0; i < prefixLength; ++i) {
    if (prefix[i] == '/' || prefix[i] == '\\') return false;
  }
  name.append(prefix ? prefix : "", prefixLength);
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", number & kUniqueMask);
  name += hex;
  name += kTempExtension;
  *out = std::move(name);
  return true;
}

DWORD ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
    case ELOOP:
      return ERROR_FILE_EXISTS;
    case ENAMETOOLONG:
      return ERROR_BUFFER_OVERFLOW;
    default:
      return ERROR_CANNOT_MAKE;
  }
}

// A starting number that differs between processes and between calls, so that the search for a free
// name rarely meets names of other programs' runs.
UINT FirstCandidate() {
  static std::atomic<UINT> calls{0};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const UINT mixed = UINT(now.tv_nsec) ^ UINT(now.tv_sec) * 2654435761u ^ UINT(getpid()) * 40503u ^
                     calls.fetch_add(1) * 977u;
  return mixed & kUniqueMask;
}

}  // namespace
}  // namespace pv::kernel

PVAPI DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  if (pv::EnterCall("GetTempPathA")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (!lpBuffer && nBufferLength > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string directory = pv::kernel::TempDirectory();
  if (directory.size() >= DWORD(-1)) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  const DWORD length = DWORD(directory.size());
  if (nBufferLength <= length) return length + 1;  // the size needed, its NUL included
  std::memcpy(lpBuffer, directory.c_str(), size_t(length) + 1);
  return length;
}

PVAPI UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  if (pv::EnterCall("GetTempFileNameA")) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name;
  // The caller's buffer has MAX_PATH characters, as Win32 requires of it.
  auto formed = [&](UINT number) {
    if (!pv::kernel::FormName(lpPathName, lpPrefixString, number, &name)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return false;
    }
    return true;
  };
  if (uUnique != 0) {
    if (!formed(uUnique)) return 0;
    std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
    return uUnique;
  }
  // Created exclusively and never through a link, so that no other process can put a file or a link
  // of its own under the name between our choosing it and our using it.
  UINT number = pv::kernel::FirstCandidate();
  for (UINT tries = 0; tries < pv::kernel::kUniqueMask; ++tries, number = (number + 1) & pv::kernel::kUniqueMask) {
    if (number == 0) number = 1;  // 0 would ask for a name without creating it
    if (!formed(number)) return 0;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
      return number;
    }
    if (errno != EEXIST) {
      SetLastError(pv::kernel::ErrorOfErrno(errno));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}
