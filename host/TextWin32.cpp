/*
 * Converts text between UTF-8 and UTF-16 by calling the system twice, once to measure and once to
 * fill a string of exactly that size, and puts common error codes into words.
 */
#include "host/TextWin32.h"

#include <climits>
#include <cwchar>

namespace pictavo {

std::wstring Utf8ToWide(const std::string& text) {
  // The API takes lengths as int, so a longer text gives an empty result instead of a wrapped
  // length.
  if (text.empty() || text.size() >= size_t(INT_MAX)) return {};
  // The explicit length keeps the terminator out of the count: the two bytes C3 A9 give 1 unit.
  // Invalid UTF-8 gives 0 here.
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(size_t(units), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide.data(), units);
  return wide;
}

std::string WideToUtf8(const wchar_t* text) {
  const size_t units = text != nullptr ? std::wcslen(text) : 0;
  if (units == 0 || units >= size_t(INT_MAX)) return {};
  // With flags 0 an unpaired surrogate doesn't fail the call but becomes U+FFFD.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, int(units), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, int(units), out.data(), bytes, nullptr, nullptr);
  return out;
}

std::string DescribeSystemError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no such file";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return error == ERROR_ACCESS_DENIED ? "permission denied" : "in use by another program";
    case ERROR_FILENAME_EXCED_RANGE:
      return "name too long";
    case ERROR_INVALID_NAME:
      return "not a valid name";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "no space left on device";
    case ERROR_WRITE_PROTECT:
      return "read-only file system";
    // Other codes keep their number: 87 gives "system error 87".
    default:
      return "system error " + std::to_string(error);
  }
}

}  // namespace pictavo
