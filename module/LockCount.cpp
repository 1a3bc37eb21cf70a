// The server's lock count.
#include "module/LockCount.h"

namespace {

LONG volatile lockCount = 0;

}  // namespace

void LockModule() { InterlockedIncrement(&lockCount); }

void UnlockModule() { InterlockedDecrement(&lockCount); }

// An interlocked step that changes nothing reads the count with the same ordering as the others.
LONG ModuleLockCount() { return InterlockedCompareExchange(&lockCount, 0, 0); }

void ResetModuleLockCount() { InterlockedExchange(&lockCount, 0); }
