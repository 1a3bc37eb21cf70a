// Global memory blocks (HGLOBAL) of our platform layer.
//
// How blocks behave here:
//  - A movable block (GMEM_MOVEABLE, GHND) is a handle of the platform's handle table: GlobalLock gives
//    its memory and counts the lock, GlobalUnlock counts it down. A freed or never-issued handle makes
//    every call fail (ERROR_INVALID_HANDLE) instead of touching memory.
//  - A fixed block (GMEM_FIXED, GPTR) is, as on Windows, the address of its memory: the result of
//    GlobalAlloc may be used as a pointer directly. The platform keeps a record of every live fixed
//    block, so GlobalLock, GlobalSize, GlobalFree and GlobalReAlloc of an address that is not one fail
//    cleanly. A fixed block has no lock count (GlobalLock returns its address, GlobalUnlock FALSE).
//  - Every block starts zero-filled, with or without GMEM_ZEROINIT, and so do the bytes that
//    GlobalReAlloc adds. A block of 0 bytes is an ordinary empty block (GlobalLock gives a valid
//    address of no bytes); blocks are never discarded.
//  - GlobalFree frees a block even while it is locked, as on Windows; its handle is stale from then on.
//  - GlobalReAlloc never moves a block that must stay where it is: a fixed block moves (and gets a new
//    address) only when GMEM_MOVEABLE is passed, a movable block moves only while it is not locked.
//    Otherwise it can change its size only within the memory it already has. GMEM_MODIFY (turning a
//    block between fixed and movable) is not supported and fails with ERROR_INVALID_PARAMETER.
//  - A block larger than the platform's block ceiling (1 GiB) is refused like one for which there is
//    no memory (null, ERROR_NOT_ENOUGH_MEMORY).
#pragma once

#include "platform/api/types.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_DDESHARE 0x2000
#define GMEM_SHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// GlobalFlags results.
#define GMEM_DISCARDED 0x4000
#define GMEM_LOCKCOUNT 0x00FF
#define GMEM_INVALID_HANDLE 0x8000

#ifndef NO_ERROR
#define NO_ERROR 0L
#endif
#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158L
#endif

PVAPI HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
PVAPI HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
PVAPI LPVOID WINAPI GlobalLock(HGLOBAL hMem);
// TRUE while the block stays locked; FALSE with NO_ERROR when the count reaches 0, FALSE with
// ERROR_NOT_LOCKED for a block that was not locked (every fixed block), ERROR_INVALID_HANDLE otherwise.
PVAPI BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
// NULL on success, the handle itself on failure.
PVAPI HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
// The block's size in bytes; 0 for an invalid handle.
PVAPI SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
// The lock count in the low byte (GMEM_LOCKCOUNT); GMEM_INVALID_HANDLE for an invalid handle.
PVAPI UINT WINAPI GlobalFlags(HGLOBAL hMem);
