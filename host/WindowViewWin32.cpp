// The picture in a window on Windows: the host window itself, shown on the desktop. The player draws
// into it with the system's GDI, as a media player gives it its window, so nothing is copied; the
// view only turns the window's messages (keys, sizes, paints, drops, closing) into the play loop's
// requests, through a procedure put in front of the loop's own.
#include <map>

#include "host/FitSize.h"
#include "host/HostWindow.h"
#include "host/TextWin32.h"
#include "host/WindowView.h"

// After the system headers (platform/win32.h).
#include <shellapi.h>

namespace pictavo {
namespace {

class Win32WindowView;
std::map<HWND, Win32WindowView*>& Views() {
  static std::map<HWND, Win32WindowView*> views;
  return views;
}

LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class Win32WindowView : public WindowView {
 public:
  Win32WindowView(const std::string& title) : title(title) {}

  ~Win32WindowView() override {
    if (window == nullptr) return;
    Views().erase(window);
    if (IsWindow(window)) {
      DragAcceptFiles(window, FALSE);
      SetWindowLongPtrW(window, GWLP_WNDPROC, original);
    }
  }

  void Attach(HWND target) override {
    if (target == window) return;
    window = target;
    Views()[window] = this;
    original = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ViewProcedure));
    DragAcceptFiles(window, TRUE);
    SetTitle(title);
    ShowHostWindow(window);
  }

  void ClientSize(int* width, int* height) const override {
    RECT client{};
    GetClientRect(window, &client);
    *width = client.right;
    *height = client.bottom;
  }

  void FitToPicture(int width, int height, bool fit, int* clientWidth, int* clientHeight) override {
    if (window == nullptr || (!fullScreen && !resizedByPerson)) {
      *clientWidth = width;
      *clientHeight = height;
      if (fit) FitToScreen(width, height, clientWidth, clientHeight);
      askedWidth = *clientWidth;
      askedHeight = *clientHeight;
      return;
    }
    ClientSize(clientWidth, clientHeight);
  }

  // The player has drawn into the window itself.
  bool Show(HWND, int, int) override { return true; }

  void SetTitle(const std::string& text) override {
    title = text;
    if (window != nullptr) SetWindowTextW(window, Utf8ToWide(title).c_str());
  }

  std::string TakeDroppedFile() override { return std::move(dropped); }

  // Any message of the thread's queue (the window's, the player's timers, a key thread's posts)
  // ends the wait; the loop then takes them.
  void WaitAndServe(DWORD timeoutMs) override {
    MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_CLOSE:
        Post(kQuitRequest);
        return 0;
      case WM_ERASEBKGND:
        return 1;  // the bands and the picture cover the whole client area
      case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        PostRedraw();
        return 0;
      }
      case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) return 0;
        NoteSize(LOWORD(lParam), HIWORD(lParam));
        Post(kResizeRequest, MAKELPARAM(LOWORD(lParam), HIWORD(lParam)));
        return 0;
      case WM_DROPFILES: {
        HDROP drop = reinterpret_cast<HDROP>(wParam);
        const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
        if (length > 0) {
          std::wstring name(size_t(length) + 1, L'\0');
          if (DragQueryFileW(drop, 0, name.data(), length + 1) > 0) {
            dropped = WideToUtf8(name.c_str());
            if (!dropped.empty()) Post(kOtherRequest);
          }
        }
        DragFinish(drop);
        return 0;
      }
      case WM_KEYDOWN:
        HandleKey(wParam, (lParam & (LPARAM(1) << 30)) != 0);
        return 0;
      default:
        return CallWindowProcW(reinterpret_cast<WNDPROC>(original), window, message, wParam, lParam);
    }
  }

 private:
  void Post(UINT request, LPARAM lParam = 0) { PostMessageW(window, request, 0, lParam); }

  // The current frame drawn again at the size the window has: a resize to that size.
  void PostRedraw() {
    int width = 0;
    int height = 0;
    ClientSize(&width, &height);
    if (width > 0 && height > 0) Post(kResizeRequest, MAKELPARAM(width, height));
  }

  void FitToScreen(int width, int height, int* shownWidth, int* shownHeight) const {
    RECT usable{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &usable, 0)) return;
    // The frame takes its share of the usable area too.
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    const long areaWidth = long(usable.right - usable.left) * kScreenSharePercent / 100 - (frame.right - frame.left);
    const long areaHeight = long(usable.bottom - usable.top) * kScreenSharePercent / 100 - (frame.bottom - frame.top);
    if (areaWidth > 0 && areaHeight > 0) FitInside(width, height, int(areaWidth), int(areaHeight), shownWidth, shownHeight);
  }

  // A size that neither pictavo asked for nor full screen gave (nor its end brought back) is the
  // person's: from then on the window keeps its size from file to file.
  void NoteSize(int width, int height) {
    if (fullScreen || changingMode) return;
    const bool asked = width == askedWidth && height == askedHeight;
    const bool restored = width == windowedWidth && height == windowedHeight;
    if (!asked && !restored) resizedByPerson = true;
  }

  void ToggleFullScreen() {
    changingMode = true;
    if (!fullScreen) {
      ClientSize(&windowedWidth, &windowedHeight);
      placement.length = sizeof placement;
      GetWindowPlacement(window, &placement);
      MONITORINFO monitor{};
      monitor.cbSize = sizeof monitor;
      GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
      fullScreen = true;
      SetWindowLongW(window, GWL_STYLE, LONG(WS_POPUP | WS_VISIBLE));
      SetWindowPos(window, HWND_TOP, monitor.rcMonitor.left, monitor.rcMonitor.top,
                   monitor.rcMonitor.right - monitor.rcMonitor.left, monitor.rcMonitor.bottom - monitor.rcMonitor.top,
                   SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    } else {
      fullScreen = false;
      SetWindowLongW(window, GWL_STYLE, LONG(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
      SetWindowPlacement(window, &placement);
      SetWindowPos(window, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
      SetClientSize(window, windowedWidth, windowedHeight);
    }
    changingMode = false;
  }

  void HandleKey(WPARAM key, bool repeated) {
    switch (key) {
      case 'Q':
      case VK_ESCAPE:
        Post(kQuitRequest);
        break;
      case VK_SPACE:
      case 'P':
        if (!repeated) Post(kPauseRequest);
        break;
      case VK_HOME:
        Post(kRestartRequest);
        break;
      case VK_RIGHT:
      case VK_NEXT:
        Post(kNextRequest);
        break;
      case VK_LEFT:
      case VK_PRIOR:
        Post(kPreviousRequest);
        break;
      case 'F':
        if (!repeated) ToggleFullScreen();
        break;
      case 'A':
        if (!repeated) Post(kStretchRequest);
        break;
      default:
        break;
    }
  }

  std::string title;
  HWND window = nullptr;
  LONG_PTR original = 0;  // the loop's own procedure
  std::string dropped;
  WINDOWPLACEMENT placement{};
  bool fullScreen = false;
  bool changingMode = false;
  int askedWidth = 0;  // the size pictavo asked the window to have last
  int askedHeight = 0;
  int windowedWidth = 0;  // the size before full screen
  int windowedHeight = 0;
  bool resizedByPerson = false;
};

LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto found = Views().find(window);
  if (found == Views().end()) return DefaultWindowProcedure(window, message, wParam, lParam);
  return found->second->Handle(message, wParam, lParam);
}

}  // namespace

// A desktop that a person sees: the window station's (not that of a service, which has none).
bool DisplayNamed() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  HWINSTA station = GetProcessWindowStation();
  if (station == nullptr || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

std::unique_ptr<WindowView> OpenWindowView(const std::string& title, int, int, bool, std::string*, bool* unreachable) {
  *unreachable = false;
  // Opened from a file manager, the program has a console of its own, which shows nothing: it goes
  // out of sight while the window is there.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1) {
    if (HWND console = GetConsoleWindow(); console != nullptr) ShowWindow(console, SW_HIDE);
  }
  return std::make_unique<Win32WindowView>(title);
}

}  // namespace pictavo
