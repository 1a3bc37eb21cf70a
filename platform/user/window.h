// The window object of the handle table: a procedure and a client-area surface, owned by the thread
// that made it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/handles.h"
#include "platform/gdi/surface.h"

namespace pv::user {

struct WindowObject : Object {
  static constexpr ObjectKind kKind = ObjectKind::kWindow;
  WindowObject() : Object(kKind) {}

  WNDPROC procedure = nullptr;
  std::string className;
  DWORD style = 0;               // as CreateWindowExA got it; of it only WS_VISIBLE has a meaning here
  std::thread::id thread;        // the thread that made it; none for the desktop, which every thread may use
  bool unicode = false;          // the desktop window is a Unicode window; windows of CreateWindowExA are not
  bool destroying = false;
  std::unique_ptr<gdi::Surface> client;  // null for the desktop, which draws on the screen surface
  std::vector<HDC> dcs;                  // device contexts handed out by GetDC and not yet released
  HBITMAP image = nullptr;               // a STATIC window's bitmap (STM_SETIMAGE); the caller owns it
};

// Guards the fields of every window and its removal from the handle table, so that a call from
// another thread (GetDC, GetClientRect, SendMessageA) never reads a window while it is being taken
// apart. Never held while a window procedure runs.
std::mutex& WindowsMutex();

// The procedure to call for a message to `window` on the calling thread: null with
// ERROR_INVALID_WINDOW_HANDLE for a handle that is no window, with ERROR_ACCESS_DENIED for a window
// of another thread (messages reach it only through its own thread's loop).
WNDPROC ProcedureForThisThread(HWND window);

// The procedure of the system class "STATIC", which the class registry holds from the start.
LRESULT CALLBACK StaticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace pv::user
