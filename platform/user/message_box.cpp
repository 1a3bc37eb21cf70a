// MessageBoxA and the owner it is usually given. There is no screen to show a box on and no user to
// answer it: the box is answered at once, as if OK had been pressed, and shows nothing.
#include "platform/core/calls.h"
#include "platform/win32.h"

PVAPI int WINAPI MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) {
  if (pv::EnterCall("MessageBoxA")) return 0;
  return IDOK;
}

// No window is ever activated: there is no input, so no window holds the focus.
PVAPI HWND WINAPI GetActiveWindow(void) { return nullptr; }
