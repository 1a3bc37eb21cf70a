// Lengths of NUL-terminated texts as the converters measure them: units (wide) or bytes (multibyte)
// before the terminator, a null text counting as empty. The conversion calls take an int, so a longer
// text cannot be converted.
#pragma once

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/win32.h"

inline size_t WideLength(const WCHAR* text) { return text ? std::char_traits<WCHAR>::length(text) : 0; }

// Multibyte lengths are counted in the default ("C") locale, which the module never changes: the
// bytes before the NUL.
inline size_t MultiLength(const char* text) { return text ? std::strlen(text) : 0; }

inline bool FitsConversion(size_t length) { return length <= static_cast<size_t>(INT_MAX); }
