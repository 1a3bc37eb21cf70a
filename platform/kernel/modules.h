// Modules and resources as the platform's own code uses them (activation, type libraries): the same
// modules as LoadLibraryA's, reached without the entry points, so that inner use is neither counted
// nor hit by faults injected for the caller's own calls. The rules are those of platform/api/module.h.
#pragma once

#include <string>

#include "platform/api/module.h"

namespace pv::kernel {

// As LoadLibraryA / FreeLibrary / GetProcAddress, setting the last error as they do.
HMODULE LoadModule(const char* name);
bool FreeModule(HMODULE module);
void* FindExport(HMODULE module, const char* name);

// The loaded module of that full path or file name (as GetModuleHandleA); null when there is none.
HMODULE FindLoadedModule(const char* name);

// The program itself (GetModuleHandleA(NULL)).
HMODULE ProgramModule();

// The full path of a loaded module; false for a handle that is not one.
[[nodiscard]] bool ModulePath(HMODULE module, std::string* path);

// A copy of the bytes of a module's resource; false when it has no such resource, `error` (when
// given) then receiving FindResourceA's error for it.
[[nodiscard]] bool CopyResource(HMODULE module, LPCSTR type, LPCSTR name, std::string* out, DWORD* error = nullptr);

// Forgets every resource registered under the module (its last unload).
void DropResources(HMODULE module);

}  // namespace pv::kernel
