// USER of our platform layer: windows and their device contexts.
#pragma once

#include "platform/api/types.h"

PVAPI HDC WINAPI GetDC(HWND hWnd);
PVAPI int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
PVAPI HWND WINAPI GetDesktopWindow(void);
PVAPI BOOL WINAPI IsWindowUnicode(HWND hWnd);
