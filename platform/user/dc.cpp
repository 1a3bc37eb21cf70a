// The device contexts of windows and of the screen. A window's DC draws on the window's client
// surface and is recorded in the window, so that DestroyWindow takes the DCs that were never released
// with it; the screen's DC (no window) and the desktop's draw on the screen surface, which lives as
// long as the process.
#include <algorithm>

#include "platform/core/calls.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"
#include "platform/user/window.h"

namespace pv::user {
namespace {

HDC MakeDc(HWND window, gdi::Surface* target) {
  if (!target) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto dc = std::make_unique<gdi::WindowDc>();
  dc->window = window;
  dc->target = target;
  dc->state.brush = gdi::StockWhiteBrush();
  HDC h = static_cast<HDC>(InsertObject(std::move(dc)));
  if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

}  // namespace
}  // namespace pv::user

PVAPI HDC WINAPI GetDC(HWND hWnd) {
  if (pv::EnterCall("GetDC")) return nullptr;
  if (!hWnd) return pv::user::MakeDc(nullptr, pv::gdi::ScreenSurface());
  std::lock_guard lock(pv::user::WindowsMutex());
  auto* window = pv::Lookup<pv::user::WindowObject>(hWnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The desktop is never destroyed, so its DCs need no record.
  if (!window->client) return pv::user::MakeDc(hWnd, pv::gdi::ScreenSurface());
  HDC h = pv::user::MakeDc(hWnd, window->client.get());
  if (h) window->dcs.push_back(h);
  return h;
}

PVAPI int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
  if (pv::EnterCall("ReleaseDC")) return 0;
  std::unique_ptr<pv::Object> gone;
  std::lock_guard lock(pv::user::WindowsMutex());
  const auto* dc = pv::Lookup<pv::gdi::WindowDc>(hDC);
  if (!dc || dc->window != hWnd) return 0;  // a DC goes back only to the window it came from
  if (auto* window = pv::Lookup<pv::user::WindowObject>(hWnd)) std::erase(window->dcs, hDC);
  gone = pv::RemoveObject(hDC, pv::ObjectKind::kWindowDc);
  return 1;
}
