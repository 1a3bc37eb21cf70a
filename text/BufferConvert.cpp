// The converters that fill a caller's buffer.
#include <cstring>

#include "text/BusyFlags.h"
#include "text/TextConvert.h"
#include "text/TextLength.h"

namespace {

// The byte that WideToMulti keeps for the terminator.
constexpr int kTerminatorBytes = 1;

}  // namespace

int WideToMulti(const WCHAR* source, char* destination, int size, UINT codePage) {
  CBusyGuard guard(BusyFlags().wideToMulti);
  if (!destination || size <= 0) return 0;
  std::memset(destination, 0, static_cast<size_t>(size));
  const size_t n = WideLength(source);
  if (n == 0) return 0;
  // With no byte left beside the terminator the call would be a size query, which writes nothing.
  const int capacity = size - kTerminatorBytes;
  int result = 0;
  if (capacity > 0 && FitsConversion(n)) {
    result = WideCharToMultiByte(codePage, WC_COMPOSITECHECK, source, static_cast<int>(n), destination, capacity,
                                 nullptr, nullptr);
  }
  TraceConversion(result, "WideToMulti");
  return result;
}

int MultiToWide(const char* source, WCHAR* destination, int capacity, UINT codePage) {
  CBusyGuard guard(BusyFlags().multiToWide);
  if (!destination || capacity <= 0) return 0;  // a capacity of 0 would be a size query, not a conversion
  std::memset(destination, 0, static_cast<size_t>(capacity) * sizeof(WCHAR));
  const size_t n = MultiLength(source);
  if (n == 0) return 0;
  int result = 0;
  if (FitsConversion(n)) {
    result = MultiByteToWideChar(codePage, 0, source, static_cast<int>(n), destination, capacity);
  }
  TraceConversion(result, "MultiToWide");
  return result;
}
