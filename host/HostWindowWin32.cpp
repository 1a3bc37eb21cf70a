#include "host/HostWindow.h"

namespace pictavo {
namespace {

constexpr const wchar_t* kWindowClass = L"PictavoHostWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kUnseenStyle = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;

// The outer size of a window of the host's style whose client area is width x height.
SIZE OuterSize(HWND window, int width, int height) {
  RECT frame{0, 0, width, height};
  const DWORD style = window != nullptr ? DWORD(GetWindowLongW(window, GWL_STYLE)) : kStyle;
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

WNDPROC hostProcedure = nullptr;

// The system keeps a window of the host's style wide enough for its caption's buttons; a picture
// narrower than that still gets a client area of its own width.
LRESULT CALLBACK ClassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETMINMAXINFO) {
    auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
    const SIZE smallest = OuterSize(window, 1, 1);
    limits->ptMinTrackSize = {smallest.cx, smallest.cy};
    return 0;
  }
  return hostProcedure(window, message, wParam, lParam);
}

}  // namespace

HWND CreateHostWindow(WNDPROC procedure, int width, int height) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  static const bool registered = [procedure, instance] {
    hostProcedure = procedure;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ClassProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    windowClass.lpszClassName = kWindowClass;
    // No background brush: the bands and the picture cover the whole client area.
    return RegisterClassW(&windowClass) != 0;
  }();
  if (!registered) return nullptr;
  const SIZE outer = OuterSize(nullptr, width, height);
  // Until a view shows it, the window is shown but transparent, off the task bar and never active:
  // a window that is not shown has no visible region, and all that the player draws into it would be
  // clipped away; a layered one keeps its own surface, which reads back what was drawn.
  HWND window = CreateWindowExW(kUnseenStyle, kWindowClass, L"pictavo", kStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, outer.cx, outer.cy, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return nullptr;
  SetLayeredWindowAttributes(window, 0, 0, LWA_ALPHA);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  return window;
}

void ShowHostWindow(HWND window) {
  SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) & ~LONG(kUnseenStyle));
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  SetForegroundWindow(window);
}

LRESULT DefaultWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

bool SetClientSize(HWND window, int width, int height) {
  RECT client{};
  if (GetClientRect(window, &client) && client.right == width && client.bottom == height) return true;
  const SIZE outer = OuterSize(window, width, height);
  return SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

}  // namespace pictavo
