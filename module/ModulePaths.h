// The paths and texts that self-registration works with: the module's own, the same with its quotes doubled for
// the registry script, the type library file beside it, and the help directory. Every one is new text
// owned by the caller; null means there was no memory for it (or, for the module's path, that the
// loader does not know the module).
#pragma once

#include <memory>

#include "platform/win32.h"

using MultiText = std::unique_ptr<char[]>;
using WideText = std::unique_ptr<WCHAR[]>;

// The module's full path, however long; null with the reason in GetLastError.
MultiText ModuleFilePath(HINSTANCE instance);

// `path` with every single quote doubled, as a value inside quotes of a registry script needs it.
MultiText DoubleQuotes(const char* path);

// `path` with everything from its last dot on replaced by ".tlb", or ".tlb" appended when it has no
// dot: where a type library that the module does not carry would be.
MultiText TypeLibFilePath(const char* path);

// `path` cut after its last backslash, slash or colon: the folder, its separator kept; empty when the
// path has none.
WideText HelpDirectory(const WCHAR* path);

// `text` as wide text in the ANSI code page.
WideText WideCopy(const char* text);

// The `bytes` bytes of a resource up to its first zero byte, if any, as terminated text.
MultiText ResourceText(const char* resource, size_t bytes);
