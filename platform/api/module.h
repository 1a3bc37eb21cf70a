// Modules and their resources, in KERNEL of our platform layer.
//
// Modules:
//  - LoadLibraryA loads a shared object with the dynamic loader (the name as given: a path, or a bare
//    name that the loader's search finds) and counts its loads; FreeLibrary counts down and unloads at
//    zero. When the object exports DllMain (C linkage, the Win32 signature), LoadLibraryA calls it with
//    DLL_PROCESS_ATTACH once, at the first load, and the last FreeLibrary with DLL_PROCESS_DETACH (the
//    third argument null for both); an attach that returns FALSE is undone at once with
//    DLL_PROCESS_DETACH and the load fails with ERROR_DLL_INIT_FAILED. No thread notifications are
//    sent, with or without DisableThreadLibraryCalls. DllMain may call the platform again (the
//    loader's lock is held while it runs and may be taken again by the same thread).
//  - The platform's own modules "kernel32.dll", "ole32.dll", "oleaut32.dll", "user32.dll" and
//    "gdi32.dll" (any case, ".dll" optional) are always loaded; FreeLibrary of them does nothing. Their
//    GetProcAddress finds any entry point of the platform (all five are one library here), among them
//    at least LoadTypeLib, RegisterTypeLib and UnRegisterTypeLib; GetModuleFileNameA gives the
//    platform library's path.
//  - An HMODULE is a value of the platform's own, not an address: never null, never reused for
//    another module, and every call given one that is not (or no longer) loaded fails with
//    ERROR_MOD_NOT_FOUND instead of touching anything. GetModuleHandleA(NULL) is the program itself.
//  - GetModuleHandleA finds a loaded module by its full path, or by its file name with or without the
//    extension (".so" and ".dll" are alike: "PictavoModule.dll" finds PictavoModule.so), ignoring
//    ASCII case; it does not count a load.
//  - GetModuleFileNameA gives the full path with its NUL, returning the length without it. A buffer
//    too small receives as much as fits with a NUL at its end; the result is then nSize and the last
//    error ERROR_INSUFFICIENT_BUFFER.
//  - GetProcAddress finds exports by name only, and only those the module itself defines (not what
//    the libraries it depends on define); an ordinal (an IS_INTRESOURCE name) is ERROR_PROC_NOT_FOUND.
//  - A fault injected into one of these calls makes it fail as for a module that is not there
//    (ERROR_MOD_NOT_FOUND; ERROR_PROC_NOT_FOUND for GetProcAddress).
//
// Resources: there is no resource section in a shared object here, so a module (in its DllMain) or a
// host registers its resources under its instance handle with PvRegisterResource (extensions.h).
//  - Types and names are ids (MAKEINTRESOURCEA) or texts compared without regard to ASCII case; "#101"
//    is the id 101, as on Windows. A null module handle is the program itself.
//  - The data are copied at registration; LoadResource gives the copy's address (as on Win32, an
//    HGLOBAL that is the data's address) and LockResource returns it as it is. It stays valid until its
//    module is unloaded, when every resource registered under that handle goes.
//  - FindResourceA fails with ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND;
//    FreeResource does nothing and returns FALSE, as on Win32. EnumResourceTypesA calls back once a
//    type, in the order the types were first registered, without holding any lock (the callback may
//    look resources up); a callback returning FALSE stops it (FALSE, ERROR_RESOURCE_ENUM_USER_STOP),
//    and a module without resources is FALSE with ERROR_RESOURCE_DATA_NOT_FOUND.
#pragma once

#include "platform/api/types.h"

#define MAX_PATH 260

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_DLL_INIT_FAILED 1114L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_ENUM_USER_STOP 15106L

// As on Win32. GCC's -Wcast-function-type warns when it is cast straight to the export's own type;
// a cast through void (*)(void) says that the types are known to differ.
typedef INT_PTR(WINAPI* FARPROC)();
typedef BOOL(WINAPI* PDLLMAIN)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);
typedef BOOL(CALLBACK* ENUMRESTYPEPROCA)(HMODULE hModule, LPSTR lpType, LONG_PTR lParam);

#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_VERSION MAKEINTRESOURCEA(16)

PVAPI HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
PVAPI BOOL WINAPI FreeLibrary(HMODULE hLibModule);
PVAPI FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
PVAPI DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
PVAPI HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
// TRUE for a loaded module; thread notifications are never sent here anyway.
PVAPI BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);

// Resources. Note Win32's order of FindResourceA's arguments: the name before the type.
PVAPI HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
PVAPI HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
PVAPI LPVOID WINAPI LockResource(HGLOBAL hResData);
PVAPI DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
PVAPI BOOL WINAPI FreeResource(HGLOBAL hResData);
PVAPI BOOL WINAPI EnumResourceTypesA(HMODULE hModule, ENUMRESTYPEPROCA lpEnumFunc, LONG_PTR lParam);

// The RT_BITMAP resource of that name (an id through MAKEINTRESOURCEA, or a text) as a new
// device-dependent bitmap of the screen's format (24 bits a pixel, top-down), which DeleteObject frees.
// The resource is a packed DIB as a .res file holds it: a 40-byte (or V4, V5) header, its colour
// table, the bits; uncompressed, 1, 4, 8, 16 (5-5-5), 24 or 32 bits a pixel. Null with
// ERROR_INVALID_PARAMETER for a null instance (Windows' OEM bitmaps are not offered), with
// FindResourceA's error for a missing resource, with ERROR_INVALID_BITMAP for one that is malformed or
// shorter than its header says, and with ERROR_NOT_ENOUGH_MEMORY over the bitmaps' ceiling.
PVAPI HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
