// UTF-8 and the system's UTF-16 on Windows, and the system's error codes as words.
#pragma once

#include <string>

#include "platform/win32.h"

namespace pictavo {

// Empty for an empty text or one that is not valid UTF-8.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const wchar_t* text);

// A short lower-case description of a GetLastError value, as DescribeErrno gives for errno.
std::string DescribeSystemError(DWORD error);

}  // namespace pictavo
