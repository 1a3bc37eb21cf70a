// Converters between the host's wide (UTF-16) text and the module's multibyte text in a code page,
// and the silent sink for their results. The store's two converters into fixed buffers are members of
// CZBitmapUtil (bitmaputil/ZBitmapUtil.h).
//
// Each converter admits one caller at a time, process-wide; different converters run side by side.
// No converter sets an error code. Sources are NUL-terminated; a null source counts as empty.
#pragma once

#include "platform/win32.h"

// New multibyte text, zero-filled and ended by two zero bytes; null for an empty source or a failed
// conversion. The buffer is sized from the conversion itself, so any text that converts fits whole.
// The caller frees it with delete[].
char* WideToMultiAlloc(const WCHAR* source, UINT codePage);

// New wide text with at least two zero units after it; null for an empty source or a failed
// conversion. The caller frees it with delete[].
WCHAR* MultiToWideAlloc(const char* source, UINT codePage);

// Clears `size` bytes of `destination` and converts into them, leaving room for the terminator: at
// most size - 1 bytes are written, so the text is always terminated. Returns the bytes written, 0 for
// an empty source or a text that does not fit.
int WideToMulti(const WCHAR* source, char* destination, int size, UINT codePage);

// Clears `capacity` units of `destination` and converts into them. Returns the units written, 0 for an
// empty source, a failed conversion or no capacity. A result of `capacity` units leaves no terminator;
// the caller provides one.
int MultiToWide(const char* source, WCHAR* destination, int capacity, UINT codePage);

// Receives a conversion's result and the converter's name; keeps and shows nothing.
void TraceConversion(int result, const char* label);
