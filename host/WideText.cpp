/*
 * Converts in two passes each way: one call measures, the next fills a buffer of that size, and a
 * different second count is a failure. Explicit lengths carry embedded nulls through.
 */
#include "host/WideText.h"

#include <climits>
#include <vector>

namespace pictavo {

bool Utf8ToBstr(const std::string& text, BSTR* out) {
  *out = nullptr;
  if (text.size() >= size_t(INT_MAX)) return false;
  const int length = int(text.size());
  // MultiByteToWideChar rejects a zero length, so empty text gets its own path and still yields a
  // non-null BSTR.
  if (length == 0) {
    *out = SysAllocStringLen(nullptr, 0);
    return *out != nullptr;
  }
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (units <= 0) return false;
  std::vector<WCHAR> wide(static_cast<size_t>(units));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), units) != units) {
    return false;
  }
  *out = SysAllocStringLen(wide.data(), UINT(units));
  return *out != nullptr;
}

std::string BstrToUtf8(BSTR text) {
  const UINT units = text != nullptr ? SysStringLen(text) : 0;
  // The converter takes an int length, so a longer BSTR comes back empty, not truncated.
  if (units == 0 || units >= UINT(INT_MAX)) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, int(units), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(size_t(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text, int(units), out.data(), bytes, nullptr, nullptr) != bytes) return {};
  return out;
}

}  // namespace pictavo
