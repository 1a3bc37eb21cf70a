// The host window that the player draws into, in the system's own terms: on our own platform a window
// is its client area; on Windows it is a top-level window (WS_OVERLAPPEDWINDOW) whose frame is
// added around the client area. host/HostWindowLinux.cpp and host/HostWindowWin32.cpp.
#pragma once

#include "platform/win32.h"

namespace pictavo {

// Registers the host's window class (once) with `procedure` and makes a window of it whose client
// area is width x height, unseen until ShowHostWindow. Null when the class or the window cannot be made.
HWND CreateHostWindow(WNDPROC procedure, int width, int height);

// Shows the window to the person at the desktop, in front (Windows; our own platform shows nothing).
void ShowHostWindow(HWND window);

// What the system does with a message that the host leaves alone (the class's own character set).
LRESULT DefaultWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Gives the window a client area of width x height, where it is.
bool SetClientSize(HWND window, int width, int height);

}  // namespace pictavo
