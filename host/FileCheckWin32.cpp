/*
 * Finds out whether a path can be used before the player or a save gets it, and makes paths
 * absolute. The two checks answer with a reason worded to stand behind the file's name, and with
 * an empty string when nothing is wrong. Paths come in as UTF-8 and are widened for the system's W
 * functions.
 */
#include <vector>

#include "host/FileCheck.h"
#include "host/TextWin32.h"

namespace pictavo {

std::string CheckPictureFile(const std::string& path) {
  const std::wstring wide = Utf8ToWide(path);
  if (wide.empty()) return path.empty() ? "cannot be opened (no such file)" : "cannot be opened (its name is not valid UTF-8)";
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // Asked before the open: without FILE_FLAG_BACKUP_SEMANTICS CreateFileW refuses a folder, and
  // the reason would be a mere access error.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "is a directory";
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "cannot be opened (" + DescribeSystemError(GetLastError()) + ")";
  // A pipe or a device (CON, NUL, COM1) would block or never end.
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  if (type == FILE_TYPE_PIPE) return "is not a regular file (a pipe)";
  if (type == FILE_TYPE_CHAR) return "is not a regular file (a device)";
  if (type != FILE_TYPE_DISK) return "is not a regular file";
  return {};
}

std::string CheckOutputFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "cannot be written (" + DescribeSystemError(GetLastError()) + ")";
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? std::string() : "is not a directory";
}

std::string AbsolutePath(const std::string& path) {
  const std::wstring wide = Utf8ToWide(path);
  if (wide.empty()) return path;
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;  // the player then sees it as given
  std::vector<wchar_t> full(needed + 1);
  // The first call counts the terminating null, this one does not: for an 8 character path needed
  // is 9, the buffer 10 and length 8.
  const DWORD length = GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return path;
  return WideToUtf8(full.data());
}

}  // namespace pictavo
