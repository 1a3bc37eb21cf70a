// Extensions of our platform that Win32 does not have. Hosts and tests use them; module code never does.
#pragma once

#include "platform/win32.h"

// The screen's logical dots per inch (GetDeviceCaps LOGPIXELSX/Y); 96 until a host sets another value.
PVAPI void PvSetScreenDpi(int dpi);

// The allocation ceiling for bitmaps. A bitmap whose pixel memory is larger than perBitmapBytes, or that
// would bring the pixel memory of all live bitmaps above totalBytes, is refused like a bitmap for which
// there is no memory (a null handle, ERROR_NOT_ENOUGH_MEMORY). Zero for either restores its default.
PVAPI void PvSetBitmapCeiling(size_t perBitmapBytes, size_t totalBytes);
PVAPI size_t PvBitmapBytesInUse(void);

// Fault injection: of the next calls of the named platform operation ("SetDIBits", "CreateDIBSection",
// "CreateCompatibleDC", ...), let `skip` succeed as usual and the `count` after them fail as that
// operation fails on the real platform. A new arming of the same name replaces the old one.
PVAPI void PvInjectFault(const char* operation, unsigned skip, unsigned count);
PVAPI void PvClearFaults(void);

// Counters. Live objects by type (a GetObjectType value: OBJ_BITMAP, OBJ_BRUSH, OBJ_DC, OBJ_MEMDC, ...;
// stock objects are not counted), and calls by operation name since the last reset.
PVAPI unsigned PvLiveObjects(DWORD objectType);
PVAPI unsigned PvCallCount(const char* operation);
PVAPI void PvResetCallCounts(void);

// The virtual clock. While it is on, GetTickCount, MSG.time and the time of a timer's tick read a clock
// that stands still except when GetMessageA finds nothing to return: then it jumps to the next due
// timer of the calling thread instead of sleeping, so an animation plays at once and always the same
// way. With no timer and nothing queued GetMessageA still blocks until a message is posted (a host
// that turns the clock on and arms no timer must post WM_QUIT itself). The clock is the process's one
// clock: it starts at the time of switching it on and, when switched off, goes on from where it stood.
PVAPI void PvSetVirtualClock(BOOL on);
// Moves the virtual clock forward; nothing while it is off.
PVAPI void PvAdvanceVirtualClock(DWORD milliseconds);

// How long until the first timer of the calling thread is due, in milliseconds of the tick clock
// (virtual or real): 0 for one that is due already, INFINITE when the thread has no timer. A host that
// waits for events of its own in place of GetMessageA sleeps that long, then drains its queue with
// PeekMessageA (on the virtual clock it moves the clock by that much instead of sleeping).
PVAPI DWORD PvMillisecondsToNextTimer(void);

// Resources of a module or a host (see platform/api/module.h): registers a copy of `size` bytes at
// `data` as the resource of that type and name (ids through MAKEINTRESOURCEA, or texts) under the
// instance handle, null being the program itself. A module does this in its DllMain; its resources go
// when it is unloaded. FALSE with ERROR_ALREADY_EXISTS when the module has a resource of that type and
// name already, ERROR_INVALID_PARAMETER for a null type or name or null data with a size.
PVAPI BOOL PvRegisterResource(HINSTANCE hInstance, LPCSTR type, LPCSTR name, const void* data, DWORD size);

// Pictures that the picture decoder behind OleLoadPicture and OleLoadPicturePath has made although
// their data ends early (a JPEG cut short, a GIF image whose data breaks off with the file): counted
// since the process started. A host reads it before and after opening a file to tell the person that
// what is shown is only as much of the picture as the file holds.
PVAPI unsigned PvPicturesEndedEarly(void);
