// Window classes and windows. A window is a procedure plus a 32-bit client-area surface that its
// device contexts draw on; its messages and timers go through the queue of the thread that made it.
#include "platform/user/window.h"

#include <map>
#include <mutex>

#include "platform/core/calls.h"
#include "platform/gdi/objects.h"
#include "platform/user/queue.h"
#include "platform/win32.h"

namespace pv::user {
namespace {

// Client size of a window made with CW_USEDEFAULT.
constexpr int kDefaultClientWidth = 640;
constexpr int kDefaultClientHeight = 480;

struct WindowClass {
  WNDPROC procedure;
  HINSTANCE instance;
  ATOM atom;
  bool system = false;  // registered by the platform; UnregisterClassA leaves it
};

struct ClassTable {
  std::mutex mutex;
  std::map<std::string, WindowClass> classes;
  ATOM nextAtom = 0xC000;  // registered class atoms start here, as on Windows
};

// The system classes that the platform registers, as Windows does for every process.
constexpr char kStaticClass[] = "STATIC";

ClassTable* MakeClassTable() {
  auto* table = new ClassTable;
  table->classes[kStaticClass] = {StaticProcedure, nullptr, table->nextAtom++, true};
  return table;
}

ClassTable& Classes() {
  static ClassTable* table = MakeClassTable();
  return *table;
}

int ClientSide(int requested, int fallback) {
  if (requested == CW_USEDEFAULT) return fallback;
  return requested < 1 ? 1 : requested;
}

}  // namespace

std::mutex& WindowsMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

WNDPROC ProcedureForThisThread(HWND hwnd) {
  std::lock_guard lock(WindowsMutex());
  const auto* window = Lookup<WindowObject>(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (window->thread != std::thread::id() && window->thread != std::this_thread::get_id()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return window->procedure;
}

}  // namespace pv::user

using pv::user::WindowObject;

PVAPI ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  if (pv::EnterCall("RegisterClassA")) return 0;
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || !*wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& t = pv::user::Classes();
  std::lock_guard lock(t.mutex);
  auto [it, added] = t.classes.try_emplace(wc->lpszClassName);
  if (!added) {
    SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
    return 0;
  }
  it->second = {wc->lpfnWndProc, wc->hInstance, t.nextAtom++};
  return it->second.atom;
}

PVAPI BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE) {
  if (!name) return FALSE;
  auto& t = pv::user::Classes();
  std::lock_guard lock(t.mutex);
  auto it = t.classes.find(name);
  if (it == t.classes.end() || it->second.system) return FALSE;
  t.classes.erase(it);
  return TRUE;
}

PVAPI HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                  int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                  LPVOID param) {
  if (pv::EnterCall("CreateWindowExA")) return nullptr;
  if (!className) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  WNDPROC procedure;
  {
    auto& t = pv::user::Classes();
    std::lock_guard lock(t.mutex);
    auto it = t.classes.find(className);
    if (it == t.classes.end()) {
      SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
      return nullptr;
    }
    procedure = it->second.procedure;
  }
  auto window = std::make_unique<WindowObject>();
  window->procedure = procedure;
  window->className = className;
  window->style = style;
  const int cx = pv::user::ClientSide(width, pv::user::kDefaultClientWidth);
  const int cy = pv::user::ClientSide(height, pv::user::kDefaultClientHeight);
  window->thread = std::this_thread::get_id();
  window->client = pv::gdi::MakeSurface(cx, cy, 32, false);
  if (!window->client) return nullptr;  // MakeSurface has set the error
  HWND hwnd = static_cast<HWND>(pv::InsertObject(std::move(window)));
  if (!hwnd) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Routed before WM_CREATE, so that the procedure may already arm timers and post to itself.
  pv::user::AttachWindow(hwnd, pv::user::CurrentQueue());
  CREATESTRUCTA cs{param, instance, menu, parent, cy, cx, y, x, LONG(style), windowName, className, exStyle};
  if (procedure(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0 ||
      procedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  return hwnd;
}

PVAPI BOOL WINAPI DestroyWindow(HWND hwnd) {
  if (pv::EnterCall("DestroyWindow")) return FALSE;
  WNDPROC procedure;
  {
    std::lock_guard lock(pv::user::WindowsMutex());
    auto* window = pv::Lookup<WindowObject>(hwnd);
    if (!window || pv::IsStockObject(hwnd) || window->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Only the thread that made a window takes it apart: no other thread may be inside its procedure.
    if (window->thread != std::this_thread::get_id()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    window->destroying = true;
    procedure = window->procedure;
  }
  procedure(hwnd, WM_DESTROY, 0, 0);
  procedure(hwnd, WM_NCDESTROY, 0, 0);
  // Its timers die with it, and so do the messages still queued for it (also those posted just now).
  pv::user::DetachWindow(hwnd);
  std::vector<std::unique_ptr<pv::Object>> gone;
  {
    std::lock_guard lock(pv::user::WindowsMutex());
    auto* window = pv::Lookup<WindowObject>(hwnd);
    // Device contexts that were never released die with the window: their surface goes with it.
    for (HDC dc : window->dcs) gone.push_back(pv::RemoveObject(dc, pv::ObjectKind::kWindowDc));
    gone.push_back(pv::RemoveObject(hwnd, pv::ObjectKind::kWindow));
  }
  return TRUE;
}

PVAPI BOOL WINAPI IsWindow(HWND hwnd) {
  std::lock_guard lock(pv::user::WindowsMutex());
  auto* window = pv::Lookup<WindowObject>(hwnd);
  return window && !window->destroying ? TRUE : FALSE;
}

PVAPI LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    default:
      return 0;
  }
}

PVAPI BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  if (pv::EnterCall("GetClientRect")) return FALSE;
  std::lock_guard lock(pv::user::WindowsMutex());
  auto* window = pv::Lookup<WindowObject>(hwnd);
  if (!window || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const pv::gdi::Surface* s = window->client ? window->client.get() : pv::gdi::ScreenSurface();
  *rect = RECT{0, 0, s ? s->width : 0, s ? s->height : 0};
  return TRUE;
}

// Only WS_VISIBLE changes: no message is sent, nothing is activated, and the client surface stays as it
// is. Hidden windows draw on our platform, unlike Windows, where a hidden window has no visible region
// and everything drawn into it through GetDC is clipped away.
PVAPI BOOL WINAPI ShowWindow(HWND hwnd, int command) {
  if (pv::EnterCall("ShowWindow")) return FALSE;
  std::lock_guard lock(pv::user::WindowsMutex());
  auto* window = pv::Lookup<WindowObject>(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool show = false;
  switch (command) {
    case SW_HIDE:
      break;
    case SW_SHOWNORMAL:
    case SW_SHOWNOACTIVATE:
    case SW_SHOW:
    case SW_SHOWNA:
      show = true;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  // The desktop is always shown and stays so.
  if (pv::IsStockObject(hwnd)) return TRUE;
  DWORD& style = window->style;
  const bool wasVisible = (style & WS_VISIBLE) != 0;
  style = show ? style | DWORD(WS_VISIBLE) : style & ~DWORD(WS_VISIBLE);
  return wasVisible ? TRUE : FALSE;
}

PVAPI BOOL WINAPI IsWindowVisible(HWND hwnd) {
  std::lock_guard lock(pv::user::WindowsMutex());
  const auto* window = pv::Lookup<WindowObject>(hwnd);
  if (!window) return FALSE;
  if (pv::IsStockObject(hwnd)) return TRUE;
  return (window->style & WS_VISIBLE) != 0 ? TRUE : FALSE;
}

PVAPI BOOL WINAPI MoveWindow(HWND hWnd, int, int, int nWidth, int nHeight, BOOL) {
  if (pv::EnterCall("MoveWindow")) return FALSE;
  const int cx = nWidth < 1 ? 1 : nWidth;
  const int cy = nHeight < 1 ? 1 : nHeight;
  WNDPROC procedure;
  {
    std::lock_guard lock(pv::user::WindowsMutex());
    auto* window = pv::Lookup<WindowObject>(hWnd);
    // The desktop has the screen's size, which no window call changes.
    if (!window || window->destroying || !window->client) {
      SetLastError(window ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (window->thread != std::this_thread::get_id()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    pv::gdi::Surface& client = *window->client;
    if (client.width != cx || client.height != cy) {
      // The new pixels first: a size that cannot be had leaves the window as it was.
      std::unique_ptr<pv::gdi::Surface> resized = pv::gdi::MakeSurface(cx, cy, 32, false);
      if (!resized) return FALSE;  // MakeSurface has set the error
      // The surface object stays where the window's DCs point; only what it holds changes. The old
      // pixels leave with `resized`, which gives their bytes back to the ceiling.
      std::swap(client.width, resized->width);
      std::swap(client.height, resized->height);
      std::swap(client.stride, resized->stride);
      std::swap(client.bottomUp, resized->bottomUp);
      std::swap(client.memory, resized->memory);
      std::swap(client.chargedBytes, resized->chargedBytes);
    }
    procedure = window->procedure;
  }
  procedure(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cx, cy));
  return TRUE;
}
