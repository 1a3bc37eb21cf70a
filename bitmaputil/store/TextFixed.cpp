// The store's converters into buffers of fixed size, and its silent diagnostic sinks.
#include <cstring>

#include "bitmaputil/ZBitmapUtil.h"
#include "text/BusyFlags.h"
#include "text/TextLength.h"

namespace {

// WideToMultiFixed's destination: 512 bytes when the desktop is a Unicode window, else 256.
constexpr int kWideToMultiFixedUnicodeBytes = 512;
constexpr int kWideToMultiFixedAnsiBytes = 256;
// MultiToWideFixed's destination in units.
constexpr int kMultiToWideFixedUnits = 256;

// The length of the text in a buffer that may be full to its last element without a terminator.
template <class Unit>
int BoundedLength(const Unit* text, int capacity) {
  int length = 0;
  while (length < capacity && text[length] != 0) ++length;
  return length;
}

}  // namespace

int CZBitmapUtil::WideToMultiFixed(const WCHAR* source, char* destination, UINT codePage) {
  CBusyGuard guard(BusyFlags().wideToMultiFixed);
  const int size =
      IsWindowUnicode(GetDesktopWindow()) == TRUE ? kWideToMultiFixedUnicodeBytes : kWideToMultiFixedAnsiBytes;
  std::memset(destination, 0, size);
  const size_t n = WideLength(source);
  if (n == 0) return 0;
  const DWORD flags = codePage == CP_ACP ? 0 : WC_COMPOSITECHECK;
  const int result = FitsConversion(n) ? WideCharToMultiByte(codePage, flags, source, static_cast<int>(n), destination,
                                                             size, nullptr, nullptr)
                                       : 0;
  if (result == 0) {
    // A conversion that runs out of room may have written part of the text; nothing of it is shown.
    std::memset(destination, 0, size);
    ReportError(codePage == CP_ACP ? "WideCharToMultiByte (CP_ACP) call failed!"
                                   : "WideCharToMultiByte (iCodePage) call failed!");
  }
  return BoundedLength(destination, size);
}

int CZBitmapUtil::MultiToWideFixed(const char* source, WCHAR* destination, UINT codePage) {
  CBusyGuard guard(BusyFlags().multiToWideFixed);
  std::memset(destination, 0, kMultiToWideFixedUnits * sizeof(WCHAR));
  const size_t n = MultiLength(source);
  if (n == 0) return 0;
  const int result = FitsConversion(n) ? MultiByteToWideChar(codePage, 0, source, static_cast<int>(n), destination,
                                                             kMultiToWideFixedUnits)
                                       : 0;
  if (result == 0) {
    // A conversion that runs out of room may have written part of the text; nothing of it is shown.
    std::memset(destination, 0, kMultiToWideFixedUnits * sizeof(WCHAR));
    ReportError(codePage == CP_ACP ? "MultiByteToWideChar (CP_ACP) call failed!"
                                   : "MultiByteToWideChar (iCodePage) call failed!");
  }
  return BoundedLength(destination, kMultiToWideFixedUnits);
}

void CZBitmapUtil::ReportError(const char* message) {}

void CZBitmapUtil::ReportLastError() {}
