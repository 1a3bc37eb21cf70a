// The system class "STATIC", as far as it shows a bitmap: the window keeps the caller's bitmap and
// draws it into its client area, which keeps what is drawn (there is no WM_PAINT to answer here).
#include <memory>
#include <mutex>

#include "platform/gdi/blit.h"
#include "platform/gdi/objects.h"
#include "platform/user/window.h"

namespace pv::user {
namespace {

// Keeps `bitmap` (null, or a live bitmap) in the window, draws it at the top-left at 1:1 and gives
// the bitmap kept before; 0 for anything else, which changes nothing.
LRESULT SetImage(HWND hwnd, HGDIOBJ bitmap) {
  std::lock_guard lock(WindowsMutex());
  auto* window = Lookup<WindowObject>(hwnd);
  if (!window || !window->client) return 0;
  const auto* object = bitmap ? Lookup<gdi::BitmapObject>(bitmap) : nullptr;
  if (bitmap && !object) return 0;
  const HBITMAP previous = window->image;
  window->image = static_cast<HBITMAP>(bitmap);
  if (object) {
    const gdi::Surface& src = *object->surface;
    gdi::CopyBlock(*window->client, 0, 0, src.width, src.height, src, 0, 0);
  }
  return reinterpret_cast<LRESULT>(previous);
}

LRESULT GetImage(HWND hwnd) {
  std::lock_guard lock(WindowsMutex());
  const auto* window = Lookup<WindowObject>(hwnd);
  return window ? reinterpret_cast<LRESULT>(window->image) : 0;
}

}  // namespace

LRESULT CALLBACK StaticProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case STM_SETIMAGE:
      return wParam == IMAGE_BITMAP ? SetImage(hwnd, reinterpret_cast<HGDIOBJ>(lParam)) : 0;
    case STM_GETIMAGE:
      return wParam == IMAGE_BITMAP ? GetImage(hwnd) : 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace pv::user
