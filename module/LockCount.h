// The server's lock count: live players, LockServer locks not undone, and the class object while
// anyone outside the module holds it. The module may be unloaded only at 0.
#pragma once

#include "platform/win32.h"

// Interlocked steps: players and locks may come and go on any thread.
void LockModule();
void UnlockModule();
LONG ModuleLockCount();
// Back to 0, when the module is attached to a process.
void ResetModuleLockCount();
