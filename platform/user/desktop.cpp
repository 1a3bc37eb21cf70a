// The desktop window: one stock window, made on first use, that draws on the screen. It is a Unicode
// window; the windows of CreateWindowExA are ANSI windows.
#include <mutex>

#include "platform/core/calls.h"
#include "platform/user/window.h"
#include "platform/win32.h"

namespace pv::user {
namespace {

struct Desktop {
  std::mutex mutex;
  HWND handle = nullptr;
};

Desktop& TheDesktop() {
  static Desktop* desktop = new Desktop;
  return *desktop;
}

}  // namespace
}  // namespace pv::user

PVAPI HWND WINAPI GetDesktopWindow(void) {
  if (pv::EnterCall("GetDesktopWindow")) return nullptr;
  auto& d = pv::user::TheDesktop();
  std::lock_guard lock(d.mutex);
  // Made under the lock, so racing first callers cannot insert two: a stock object is never removed.
  if (!d.handle) {
    auto window = std::make_unique<pv::user::WindowObject>();
    window->procedure = DefWindowProcA;  // messages sent to the desktop get the default handling
    window->unicode = true;
    d.handle = static_cast<HWND>(pv::InsertObject(std::move(window), true));
    if (!d.handle) SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // a later call tries again
  }
  return d.handle;
}

PVAPI BOOL WINAPI IsWindowUnicode(HWND hWnd) {
  if (pv::EnterCall("IsWindowUnicode")) return FALSE;
  const auto* window = pv::Lookup<pv::user::WindowObject>(hWnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return window->unicode ? TRUE : FALSE;
}
