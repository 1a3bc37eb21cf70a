// The converters that return new text.
#include <new>

#include "text/BusyFlags.h"
#include "text/TextConvert.h"
#include "text/TextLength.h"

namespace {

// Zero bytes after the multibyte text, and zero units after the wide text, always present.
constexpr size_t kMultiTerminatorBytes = 2;
constexpr size_t kWideTerminatorUnits = 2;

}  // namespace

char* WideToMultiAlloc(const WCHAR* source, UINT codePage) {
  CBusyGuard guard(BusyFlags().wideToMultiAlloc);
  const size_t n = WideLength(source);
  if (n == 0) return nullptr;
  if (!FitsConversion(n)) {
    TraceConversion(0, "WideToMultiAlloc");
    return nullptr;
  }
  // The size comes from the conversion itself: with a UTF-8 code page one unit may need three bytes,
  // more than twice the units could hold.
  const int needed =
      WideCharToMultiByte(codePage, WC_COMPOSITECHECK, source, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  if (needed == 0) {
    TraceConversion(0, "WideToMultiAlloc");
    return nullptr;
  }
  char* text = new (std::nothrow) char[static_cast<size_t>(needed) + kMultiTerminatorBytes]();
  if (!text) return nullptr;
  const int result =
      WideCharToMultiByte(codePage, WC_COMPOSITECHECK, source, static_cast<int>(n), text, needed, nullptr, nullptr);
  TraceConversion(result, "WideToMultiAlloc");
  if (result == 0) {
    delete[] text;
    return nullptr;
  }
  return text;
}

WCHAR* MultiToWideAlloc(const char* source, UINT codePage) {
  CBusyGuard guard(BusyFlags().multiToWideAlloc);
  const size_t n = MultiLength(source);
  if (n == 0) return nullptr;
  if (!FitsConversion(n)) {
    TraceConversion(0, "MultiToWideAlloc");
    return nullptr;
  }
  // No code page gives more units than bytes.
  WCHAR* text = new (std::nothrow) WCHAR[n + kWideTerminatorUnits]();
  if (!text) return nullptr;
  const int result = MultiByteToWideChar(codePage, 0, source, static_cast<int>(n), text, static_cast<int>(n));
  TraceConversion(result, "MultiToWideAlloc");
  if (result == 0) {
    delete[] text;
    return nullptr;
  }
  return text;
}
