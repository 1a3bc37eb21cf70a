// KERNEL of our platform layer: code pages, errors, timing.
#pragma once

#include "platform/api/types.h"

#define CP_ACP 0    // the ANSI code page: UTF-8 on this platform
#define CP_OEMCP 1  // likewise UTF-8 here
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

PVAPI int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                     LPWSTR lpWideCharStr, int cchWideChar);
PVAPI int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                     LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                     LPBOOL lpUsedDefaultChar);

#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_FILE_EXISTS 80L
#define ERROR_CANNOT_MAKE 82L
#define ERROR_BUFFER_OVERFLOW 111L

PVAPI DWORD WINAPI GetLastError(void);
PVAPI void WINAPI SetLastError(DWORD dwErrCode);
#define INFINITE 0xFFFFFFFF  // a wait without end
PVAPI void WINAPI Sleep(DWORD dwMilliseconds);

// Text for an attached debugger. There is none here: the text is discarded, unless the environment
// variable PICTAVO_DEBUG_OUTPUT names a file, to which it is appended as it stands.
PVAPI void WINAPI OutputDebugStringA(LPCSTR lpOutputString);

// Milliseconds of a monotonic clock (of the virtual clock while it is on); wraps after 49.7 days.
PVAPI DWORD WINAPI GetTickCount(void);

// Interlocked steps on a 32-bit value, each one atomic and a full barrier. Increment and Decrement
// return the new value, Exchange and CompareExchange the value found before.
PVAPI LONG WINAPI InterlockedIncrement(LONG volatile* Addend);
PVAPI LONG WINAPI InterlockedDecrement(LONG volatile* Addend);
PVAPI LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value);
PVAPI LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand);

// The directory for temporary files: TMPDIR when it is set and not empty, else /tmp, always ending in
// '/'. As on Win32, the result is the length without the NUL; when the buffer is too small, nothing
// is written and the result is the size needed, NUL included.
PVAPI DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);

// "PATH/PRE<hex>.tmp": at most three characters of the prefix (null is none) and the number in
// upper-case hex, of which Win32 uses the low 16 bits; the path may end in '/', '\\' or neither. With
// uUnique 0 a free number is chosen and the file created, empty, exclusively and never through a link
// (mode 0600), and the result is the number used; with another uUnique only the name is formed and
// uUnique returned. lpTempFileName receives the name with its NUL and must hold MAX_PATH characters.
// 0 on failure: ERROR_INVALID_PARAMETER (null or empty path, a separator in the prefix),
// ERROR_BUFFER_OVERFLOW (the name would not fit in MAX_PATH), ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS (every number taken).
PVAPI UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName);

// Moves or renames a file, as rename(2) does, within one file system. With MOVEFILE_REPLACE_EXISTING an
// existing file of the new name is replaced in one step, so that the name always names either the old
// or the new file; without it an existing new name fails with ERROR_ALREADY_EXISTS. A directory is
// never replaced (ERROR_ACCESS_DENIED). MOVEFILE_WRITE_THROUGH puts the file's data on the disk before
// it is renamed. A move to another file system fails with ERROR_NOT_SAME_DEVICE (MOVEFILE_COPY_ALLOWED
// is not supported and refused with ERROR_INVALID_PARAMETER, as are null names). A symbolic link of the
// new name is replaced itself, as on Win32. Other failures: ERROR_FILE_NOT_FOUND (no such file),
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008
#define ERROR_NOT_SAME_DEVICE 17L
PVAPI BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
