// USER of our platform layer: window classes, windows and their device contexts, the message queue
// and the window timers.
#pragma once

#include "platform/api/types.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA;

typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA;

typedef WORD ATOM;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG;
static_assert(offsetof(MSG, time) == (sizeof(void*) == 4 ? 16 : 32) && offsetof(MSG, pt) == offsetof(MSG, time) + 4,
              "MSG layout");
static_assert(sizeof(void*) != 4 || sizeof(MSG) == 28, "MSG is 28 bytes on 32-bit targets");

typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define SIZE_RESTORED 0
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_TIMER 0x0113
#define WM_USER 0x0400
#define WM_APP 0x8000

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

#define CW_USEDEFAULT ((int)0x80000000)

// The system class "STATIC": STM_SETIMAGE with IMAGE_BITMAP keeps the bitmap of lParam (the caller
// still owns it and deletes it after the window), draws it at the client area's top-left at 1:1 and
// returns the bitmap it kept before (null the first time); STM_GETIMAGE with IMAGE_BITMAP returns the
// bitmap kept. Another image type, or a handle that is neither null nor a bitmap, changes nothing and
// gives 0. Every other message goes to DefWindowProcA.
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define IMAGE_BITMAP 0

// ShowWindow: hide, or show (the ways of showing differ only in activation and placement, which have
// no meaning here).
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8

// PeekMessageA: leave the message in the queue, or take it out.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// The range of timer periods; SetTimer raises a shorter one and cuts a longer one to these.
#define USER_TIMER_MINIMUM 0x0000000A
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ICONERROR 0x00000010L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define IDOK 1
#define IDCANCEL 2

PVAPI ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
PVAPI BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
PVAPI HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                                  int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                  LPVOID lpParam);
PVAPI BOOL WINAPI DestroyWindow(HWND hWnd);
PVAPI BOOL WINAPI IsWindow(HWND hWnd);
PVAPI LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
PVAPI BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
// A window has no frame here, so the size is that of the client area (raised to 1 x 1 as in
// CreateWindowExA); the position is kept for nothing. The client surface gets the new size, all black,
// in place: device contexts of the window stay valid and draw on it. The procedure gets WM_SIZE
// (SIZE_RESTORED, the new width in the low word of lParam and the height in the high word).
PVAPI BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
// Sets or clears WS_VISIBLE in the window's style; nonzero when the window was visible before. Only
// the style changes: a hidden window still draws and reads back through its device contexts.
PVAPI BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
PVAPI BOOL WINAPI IsWindowVisible(HWND hWnd);

PVAPI HDC WINAPI GetDC(HWND hWnd);
PVAPI int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
PVAPI HWND WINAPI GetDesktopWindow(void);
PVAPI BOOL WINAPI IsWindowUnicode(HWND hWnd);

// The message queue of the calling thread. GetMessageA blocks until a message arrives and returns 0
// for WM_QUIT, -1 for a filter window that is not a window of the calling thread. A filter window of
// (HWND)-1 takes only the thread's own messages (posted to no window).
PVAPI BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
PVAPI BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
PVAPI BOOL WINAPI TranslateMessage(const MSG* lpMsg);
PVAPI LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
PVAPI BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
PVAPI LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
PVAPI void WINAPI PostQuitMessage(int nExitCode);
PVAPI LONG WINAPI GetMessageTime(void);

// Window timers: their WM_TIMER comes through the message loop of the thread that owns the window
// (of the calling thread for a timer on no window).
PVAPI UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
PVAPI BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

PVAPI HWND WINAPI GetActiveWindow(void);
PVAPI int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
