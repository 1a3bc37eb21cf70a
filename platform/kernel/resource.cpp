// Resources: tables that a module or a host registers under its instance handle, and the Win32
// look-ups over them.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/calls.h"
#include "platform/extensions.h"
#include "platform/kernel/modules.h"
#include "platform/win32.h"

namespace pv::kernel {
namespace {

// The largest resource we copy.
constexpr DWORD kMaxResourceBytes = DWORD(1) << 28;

// A type or name: an id (MAKEINTRESOURCEA, or "#123") or a text.
struct ResourceId {
  // Tells which of the other two fields counts: id when true, text when false. The unused one
  // keeps its default.
  bool isId = false;
  WORD id = 0;
  std::string text;

  // An id never equals a text, so the text "5" and the id 5 are two different names. Texts match
  // without regard to case, but only A to Z are folded: "Icon" equals "ICON", while bytes outside
  // ASCII must be identical.
  bool operator==(const ResourceId& other) const {
    if (isId != other.isId) return false;
    return isId ? id == other.id
                : text.size() == other.text.size() &&
                      std::equal(text.begin(), text.end(), other.text.begin(), [](char a, char b) {
                        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
                        return lower(a) == lower(b);
                      });
  }
};

// The value must not be null unless id 0 is meant, since a null pointer passes IS_INTRESOURCE and
// becomes that id. A text is copied, so the caller's string may go away afterwards.
ResourceId IdOf(LPCSTR value) {
  ResourceId result;
  if (IS_INTRESOURCE(value)) {
    result.isId = true;
    result.id = WORD(reinterpret_cast<ULONG_PTR>(value));
    return result;
  }
  const std::string text(value);
  // Six characters are '#' and up to five digits, which keeps stoul within range. "#123" becomes
  // the id 123; "#70000" passes this test but exceeds 0xFFFF and stays a text, as does "#000123",
  // which is too long.
  if (text.size() > 1 && text.size() <= 6 && text[0] == '#' &&
      std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const unsigned long number = std::stoul(text.substr(1));
    if (number <= 0xFFFF) {
      result.isId = true;
      result.id = WORD(number);
      return result;
    }
  }
  result.text = text;
  return result;
}

// One registered resource. Its own address serves as the HRSRC and the address of its data as the
// HGLOBAL, so neither may move while it is registered.
struct Resource {
  HMODULE module;
  ResourceId type;
  ResourceId name;
  std::unique_ptr<uint8_t[]> data;  // never null, even for 0 bytes: LoadResource's null means failure
  DWORD size;
};

class Resources {
 public:
  std::mutex& Mutex() { return mutex_; }

  // Call with the mutex held, and use the result only while it is. *error is written only when
  // nothing matches.
  Resource* Find(HMODULE module, const ResourceId& type, const ResourceId& name, DWORD* error) {
    // These two record how far the search got, to choose the error: with only type 5, name 1
    // registered, asking for type 6 reports the type as missing, and type 5, name 2 reports the
    // name.
    bool moduleHas = false;
    bool typeHas = false;
    for (auto& resource : list_) {
      if (resource->module != module) continue;
      moduleHas = true;
      if (!(resource->type == type)) continue;
      typeHas = true;
      if (resource->name == name) return resource.get();
    }
    *error = !moduleHas ? ERROR_RESOURCE_DATA_NOT_FOUND
             : !typeHas ? ERROR_RESOURCE_TYPE_NOT_FOUND
                        : ERROR_RESOURCE_NAME_NOT_FOUND;
    return nullptr;
  }

  // The resource behind a handle FindResourceA gave for that module; null when it is none (any more).
  Resource* Check(HMODULE module, HRSRC handle) {
    // The handle is only compared with the addresses in the list and never dereferenced, so a
    // stale or made-up value is harmless to look up.
    for (auto& resource : list_) {
      if (resource.get() == reinterpret_cast<Resource*>(handle) && resource->module == module) return resource.get();
    }
    return nullptr;
  }

  // Doesn't look for duplicates: the caller calls Find first, under the same lock.
  void Add(std::unique_ptr<Resource> resource) { list_.push_back(std::move(resource)); }

  // Frees the bytes too, so handles and pointers given out for this module's resources end here.
  void Drop(HMODULE module) {
    list_.erase(std::remove_if(list_.begin(), list_.end(), [&](const auto& r) { return r->module == module; }),
                list_.end());
  }

  // The module's types, each once, in the order of their first registration.
  std::vector<ResourceId> Types(HMODULE module) {
    std::vector<ResourceId> types;
    for (auto& resource : list_) {
      if (resource->module == module && std::find(types.begin(), types.end(), resource->type) == types.end()) {
        types.push_back(resource->type);
      }
    }
    return types;
  }

 private:
  std::mutex mutex_;
  // Held through pointers so that growth of the vector leaves each Resource, and thus each HRSRC,
  // at its address.
  std::vector<std::unique_ptr<Resource>> list_;
};

Resources& TheResources() {
  // Never deleted, so code that runs during process exit can still reach the table.
  static Resources* resources = new Resources;
  return *resources;
}

// Registration and look-up both go through this, so null and the program's own handle name the
// same resources.
HMODULE OrProgram(HMODULE module) { return module ? module : ProgramModule(); }

}  // namespace

// Copies under the lock, so the result outlives a later DropResources. On failure *out is left
// alone and the last error isn't set.
bool CopyResource(HMODULE module, LPCSTR type, LPCSTR name, std::string* out, DWORD* error) {
  Resources& resources = TheResources();
  std::lock_guard lock(resources.Mutex());
  DWORD findError = ERROR_SUCCESS;
  Resource* resource = resources.Find(OrProgram(module), IdOf(type), IdOf(name), &findError);
  if (!resource) {
    if (error) *error = findError;
    return false;
  }
  out->assign(reinterpret_cast<const char*>(resource->data.get()), resource->size);
  return true;
}

// The module loader calls this while holding its own lock, so the order is loader first, then
// resources. Code holding the resources' mutex must not call into anything that takes the loader's
// lock; ProgramModule takes none.
void DropResources(HMODULE module) {
  Resources& resources = TheResources();
  std::lock_guard lock(resources.Mutex());
  resources.Drop(module);
}

}  // namespace pv::kernel

using namespace pv::kernel;

PVAPI BOOL PvRegisterResource(HINSTANCE hInstance, LPCSTR type, LPCSTR name, const void* data, DWORD size) {
  if (pv::EnterCall("PvRegisterResource")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (!type || !name || (!data && size > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (size > kMaxResourceBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // Built before the lock is taken, so a large copy doesn't hold up other threads.
  auto resource = std::make_unique<Resource>();
  resource->module = OrProgram(hInstance);
  resource->type = IdOf(type);
  resource->name = IdOf(name);
  resource->data = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  if (size > 0) std::copy_n(static_cast<const uint8_t*>(data), size, resource->data.get());
  resource->size = size;
  Resources& resources = TheResources();
  // Held across both the search and the Add; otherwise two threads could register the same name at
  // once.
  std::lock_guard lock(resources.Mutex());
  DWORD error;
  if (resources.Find(resource->module, resource->type, resource->name, &error)) {
    SetLastError(ERROR_ALREADY_EXISTS);  // a resource handed out stays as it was
    return FALSE;
  }
  resources.Add(std::move(resource));
  return TRUE;
}

PVAPI HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  if (pv::EnterCall("FindResourceA")) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (!lpName || !lpType) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Resources& resources = TheResources();
  std::lock_guard lock(resources.Mutex());
  DWORD error = ERROR_SUCCESS;
  // The name comes before the type in this function's parameters, but after it in Find's.
  Resource* resource = resources.Find(OrProgram(hModule), IdOf(lpType), IdOf(lpName), &error);
  if (!resource) SetLastError(error);
  return reinterpret_cast<HRSRC>(resource);
}

PVAPI HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
  if (pv::EnterCall("LoadResource")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Resources& resources = TheResources();
  std::lock_guard lock(resources.Mutex());
  Resource* resource = resources.Check(OrProgram(hModule), hResInfo);
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The stored bytes themselves, not a copy: valid until the module's resources are dropped.
  return resource->data.get();
}

PVAPI LPVOID WINAPI LockResource(HGLOBAL hResData) {
  if (pv::EnterCall("LockResource")) return nullptr;
  // LoadResource's handle is already the address of the bytes.
  return hResData;
}

PVAPI DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  if (pv::EnterCall("SizeofResource")) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  Resources& resources = TheResources();
  std::lock_guard lock(resources.Mutex());
  Resource* resource = resources.Check(OrProgram(hModule), hResInfo);
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The registered size: an empty resource gives 0, though its buffer has one byte.
  return resource->size;
}

PVAPI BOOL WINAPI FreeResource(HGLOBAL hResData) {
  (void)pv::EnterCall("FreeResource");  // counted only: there is nothing to free
  // FALSE is this function's success value in Win32.
  return FALSE;
}

PVAPI BOOL WINAPI EnumResourceTypesA(HMODULE hModule, ENUMRESTYPEPROCA lpEnumFunc, LONG_PTR lParam) {
  if (pv::EnterCall("EnumResourceTypesA")) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  if (!lpEnumFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const HMODULE module = OrProgram(hModule);
  // A copy, so that the callback runs without the lock. The mutex isn't recursive, and a callback
  // that calls FindResourceA would otherwise deadlock. Types registered meanwhile aren't reported.
  std::vector<ResourceId> types;
  {
    Resources& resources = TheResources();
    std::lock_guard lock(resources.Mutex());
    types = resources.Types(module);
  }
  if (types.empty()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  for (ResourceId& type : types) {
    // A text points into the local copy, so the callback may keep it only until this function
    // returns. A type registered as "#5" arrives as the id 5.
    LPSTR argument = type.isId ? MAKEINTRESOURCEA(type.id) : type.text.data();
    if (!lpEnumFunc(hModule, argument, lParam)) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  return TRUE;
}
