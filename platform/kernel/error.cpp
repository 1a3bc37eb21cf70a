// The last-error register, one per thread as on Windows.
//
// These two do not go through the call bookkeeping: every other entry point sets the register on its
// failure paths, and the register itself has no failure to inject.
#include "platform/win32.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

PVAPI DWORD WINAPI GetLastError(void) { return lastError; }

PVAPI void WINAPI SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }
