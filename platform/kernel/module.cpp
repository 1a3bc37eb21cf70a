// Modules: shared objects through the dynamic loader, the platform's own modules by name, and the
// program itself, each under a handle of our own.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/calls.h"
#include "platform/kernel/modules.h"
#include "platform/win32.h"

namespace pv::kernel {
namespace {

// Handle values: the program, the platform's own modules, then loaded ones, a page apart and never
// reused. They only look like load addresses; nothing reads memory through them.
constexpr uintptr_t kProgramHandle = 0x00400000;
constexpr uintptr_t kPlatformFirstHandle = 0x10000000;
constexpr uintptr_t kLoadedFirstHandle = 0x20000000;
constexpr uintptr_t kHandleStep = 0x1000;

constexpr const char* kPlatformModuleNames[] = {"kernel32", "ole32", "oleaut32", "user32", "gdi32"};

constexpr const char* kDllMainName = "DllMain";

// lpReserved of DLL_PROCESS_DETACH when the process terminates: any value but null says so.
LPVOID ProcessTerminating() { return reinterpret_cast<LPVOID>(uintptr_t{1}); }

// Entry points that a caller finds by name at run time. The table finds them also when the platform
// is linked into a program statically, where its symbols are not in the dynamic symbol table.
struct Export {
  const char* name;
  void* address;
};
const Export kRunTimeExports[] = {
    {"LoadTypeLib", reinterpret_cast<void*>(&LoadTypeLib)},
    {"RegisterTypeLib", reinterpret_cast<void*>(&RegisterTypeLib)},
    {"UnRegisterTypeLib", reinterpret_cast<void*>(&UnRegisterTypeLib)},
};

enum class ModuleKind { kLoaded, kPlatform, kProgram };

struct Module {
  HMODULE handle = nullptr;
  ModuleKind kind = ModuleKind::kLoaded;
  void* library = nullptr;         // the loader's handle (the program's for kProgram, none for kPlatform)
  const link_map* map = nullptr;   // the object whose symbols this module's GetProcAddress gives
  std::string path;
  unsigned loads = 0;
  PDLLMAIN dllMain = nullptr;
  bool detached = false;  // DllMain has had DLL_PROCESS_DETACH at process exit; no FreeLibrary repeats it
};

void DetachAtExit();

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool HasExtension(std::string_view name, std::string_view extension) {
  return name.size() > extension.size() && SameText(name.substr(name.size() - extension.size()), extension);
}

// A file name without ".so" or ".dll", which stand for each other.
std::string_view Stem(std::string_view fileName) {
  for (std::string_view extension : {std::string_view(".so"), std::string_view(".dll")}) {
    if (HasExtension(fileName, extension)) return fileName.substr(0, fileName.size() - extension.size());
  }
  return fileName;
}

std::string_view FileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const char* path) {
  char resolved[PATH_MAX];
  return ::realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

const link_map* MapOf(void* library) {
  link_map* map = nullptr;
  return library && ::dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}

// The object that holds an address, as the loader knows it.
const link_map* MapAt(const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  return ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 ? map : nullptr;
}

// A symbol of `library` defined in `map` itself: the loader would also give what its dependencies
// define (the C library's malloc), which is no export of the module.
void* OwnSymbol(void* library, const link_map* map, const char* name) {
  if (!library || !map) return nullptr;
  void* symbol = ::dlsym(library, name);
  return symbol && MapAt(symbol) == map ? symbol : nullptr;
}

class Loader {
 public:
  Loader() {
    auto program = std::make_unique<Module>();
    program->handle = reinterpret_cast<HMODULE>(kProgramHandle);
    program->kind = ModuleKind::kProgram;
    program->library = ::dlopen(nullptr, RTLD_LAZY);
    program->map = MapOf(program->library);
    char exe[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    program->path = length > 0 ? std::string(exe, size_t(length)) : std::string();
    modules_.push_back(std::move(program));

    // The platform is the object that holds this code: the shared platform library, or the program.
    Dl_info self;
    const bool found = ::dladdr(reinterpret_cast<void*>(&LoadLibraryA), &self) != 0 && self.dli_fname;
    platformPath_ = found && self.dli_fname[0] ? RealPath(self.dli_fname) : modules_[0]->path;
    platformMap_ = MapAt(reinterpret_cast<void*>(&LoadLibraryA));
    platformLibrary_ = found ? ::dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    if (!platformLibrary_) platformLibrary_ = modules_[0]->library;
    uintptr_t next = kPlatformFirstHandle;
    for (const char* name : kPlatformModuleNames) {
      auto module = std::make_unique<Module>();
      module->handle = reinterpret_cast<HMODULE>(next);
      module->kind = ModuleKind::kPlatform;
      module->library = platformLibrary_;
      module->map = platformMap_;
      module->path = platformPath_;
      module->loads = 1;
      platformNames_.emplace_back(name);
      modules_.push_back(std::move(module));
      next += kHandleStep;
    }
  }

  std::recursive_mutex& Mutex() { return mutex_; }

  Module* Find(HMODULE handle) {
    for (auto& module : modules_) {
      if (module->handle == handle) return module.get();
    }
    return nullptr;
  }

  // The platform's module of that name: no directory, ".dll" or no extension, any case.
  Module* FindPlatform(std::string_view name) {
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return nullptr;
    if (HasExtension(name, ".dll")) name.remove_suffix(4);
    for (size_t i = 0; i < platformNames_.size(); ++i) {
      if (SameText(name, platformNames_[i])) return modules_[1 + i].get();
    }
    return nullptr;
  }

  Module* FindByName(std::string_view name) {
    if (Module* platform = FindPlatform(name)) return platform;
    const bool isPath = name.find('/') != std::string_view::npos;
    const std::string real = isPath ? RealPath(std::string(name).c_str()) : std::string();
    for (auto& module : modules_) {
      if (module->kind != ModuleKind::kLoaded) continue;
      if (isPath ? module->path == real : SameText(Stem(FileNameOf(module->path)), Stem(name))) return module.get();
    }
    return nullptr;
  }

  HMODULE Load(const char* name) {
    std::lock_guard lock(mutex_);
    if (Module* platform = FindPlatform(name)) return platform->handle;
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    for (auto& module : modules_) {
      if (module->kind == ModuleKind::kLoaded && module->library == library) {
        ::dlclose(library);  // each module keeps one reference of the loader's; we count the rest
        ++module->loads;
        return module->handle;
      }
    }
    auto module = std::make_unique<Module>();
    module->handle = reinterpret_cast<HMODULE>(nextHandle_);
    nextHandle_ += kHandleStep;
    module->library = library;
    module->map = MapOf(library);
    module->path = RealPath(module->map && module->map->l_name[0] ? module->map->l_name : name);
    module->loads = 1;
    module->dllMain = reinterpret_cast<PDLLMAIN>(OwnSymbol(library, module->map, kDllMainName));
    const HMODULE handle = module->handle;
    const PDLLMAIN dllMain = module->dllMain;
    modules_.push_back(std::move(module));
    // The module is in the table before its DllMain runs, which may ask for its own path.
    if (dllMain && !dllMain(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
      dllMain(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
      Unload(handle);
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
    // Exit handlers run last registered first: this one, registered after the module's own static
    // objects were made, detaches it before they go, as the system calls DllMain before a module's
    // runtime ends them. One that finds nothing left to detach does nothing.
    (void)std::atexit(DetachAtExit);
    return handle;
  }

  bool Free(HMODULE handle) {
    std::lock_guard lock(mutex_);
    Module* module = Find(handle);
    if (!module) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return false;
    }
    if (module->kind != ModuleKind::kLoaded || --module->loads > 0) return true;
    if (module->dllMain && !module->detached) {
      module->dllMain(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
    }
    Unload(handle);
    return true;
  }

  void* Export(HMODULE handle, const char* name) {
    std::lock_guard lock(mutex_);
    Module* module = Find(handle);
    if (!module) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    if (module->kind == ModuleKind::kPlatform) {
      for (const auto& entry : kRunTimeExports) {
        if (std::strcmp(entry.name, name) == 0) return entry.address;
      }
    }
    void* symbol = OwnSymbol(module->library, module->map, name);
    if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
    return symbol;
  }

  // The process exits: every module still loaded gets DLL_PROCESS_DETACH, the last loaded first,
  // with lpReserved not null as at process termination. The modules stay mapped, and the platform
  // with them: its tables are never destroyed. A DllMain may load or free modules itself, so the
  // table is searched again after each.
  void DetachAll() {
    std::lock_guard lock(mutex_);
    for (;;) {
      Module* last = nullptr;
      for (auto it = modules_.rbegin(); it != modules_.rend() && !last; ++it) {
        if ((*it)->kind == ModuleKind::kLoaded && !(*it)->detached) last = it->get();
      }
      if (!last) return;
      last->detached = true;
      if (last->dllMain) {
        last->dllMain(reinterpret_cast<HINSTANCE>(last->handle), DLL_PROCESS_DETACH, ProcessTerminating());
      }
    }
  }

 private:
  // Takes the module out of the table with its resources and lets the loader go.
  void Unload(HMODULE handle) {
    auto it = std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m->handle == handle; });
    if (it == modules_.end()) return;
    void* library = (*it)->library;
    modules_.erase(it);
    DropResources(handle);
    ::dlclose(library);
  }

  std::recursive_mutex mutex_;  // the loader's lock; a DllMain may come back through it
  std::vector<std::unique_ptr<Module>> modules_;
  std::vector<std::string> platformNames_;
  std::string platformPath_;
  const link_map* platformMap_ = nullptr;
  void* platformLibrary_ = nullptr;
  uintptr_t nextHandle_ = kLoadedFirstHandle;
};

Loader& TheLoader() {
  static Loader* loader = new Loader;  // never destroyed: modules are detached during exit
  return *loader;
}

void DetachAtExit() { TheLoader().DetachAll(); }

}  // namespace

HMODULE LoadModule(const char* name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return TheLoader().Load(name);
}

bool FreeModule(HMODULE module) { return TheLoader().Free(module); }

void* FindExport(HMODULE module, const char* name) {
  if (!name || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return TheLoader().Export(module, name);
}

HMODULE FindLoadedModule(const char* name) {
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.Mutex());
  Module* module = loader.FindByName(name);
  return module ? module->handle : nullptr;
}

HMODULE ProgramModule() { return reinterpret_cast<HMODULE>(kProgramHandle); }

bool ModulePath(HMODULE handle, std::string* path) {
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.Mutex());
  Module* module = loader.Find(handle);
  if (!module) return false;
  *path = module->path;
  return true;
}

}  // namespace pv::kernel

using namespace pv::kernel;

PVAPI HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (pv::EnterCall("LoadLibraryA")) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return LoadModule(lpLibFileName);
}

PVAPI BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  if (pv::EnterCall("FreeLibrary")) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  return FreeModule(hLibModule) ? TRUE : FALSE;
}

PVAPI FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (pv::EnterCall("GetProcAddress")) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(FindExport(hModule, lpProcName));
}

PVAPI DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if (pv::EnterCall("GetModuleFileNameA")) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string path;
  if (!ModulePath(hModule ? hModule : ProgramModule(), &path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(lpFilename ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (path.size() >= nSize) {
    std::memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), path.size() + 1);
  return DWORD(path.size());
}

PVAPI HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  if (pv::EnterCall("GetModuleHandleA")) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (!lpModuleName) return ProgramModule();
  HMODULE module = FindLoadedModule(lpModuleName);
  if (!module) SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

PVAPI BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
  if (pv::EnterCall("DisableThreadLibraryCalls")) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path;
  if (!ModulePath(hLibModule, &path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}
