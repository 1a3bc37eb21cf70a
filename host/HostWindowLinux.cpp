/*
 * Makes the host window on our own platform, where the size given to the system is already the
 * client area's, so no frame is added.
 */
#include "host/HostWindow.h"

namespace pictavo {
namespace {

constexpr const char* kWindowClass = "PictavoHostWindow";

}  // namespace

HWND CreateHostWindow(WNDPROC procedure, int width, int height) {
  // Runs on the first call only: that call's procedure serves all later windows, and a failed
  // registration is not tried again.
  static const bool registered = [procedure] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassA(&windowClass) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExA(0, kWindowClass, "pictavo", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

void ShowHostWindow(HWND) {}

LRESULT DefaultWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

bool SetClientSize(HWND window, int width, int height) { return MoveWindow(window, 0, 0, width, height, TRUE) != 0; }

}  // namespace pictavo
