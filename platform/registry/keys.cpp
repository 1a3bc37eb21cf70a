// The Reg* entry points: open key handles, and each call as one read or one atomic change of the
// registry file.
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/core/calls.h"
#include "platform/registry/store.h"
#include "platform/win32.h"

namespace pv::reg {
namespace {

// What an injected fault makes of any registry call.
constexpr LSTATUS kFaultResult = ERROR_ACCESS_DENIED;

// Handles of opened keys are numbers of our own, far below the root keys' values and never reused.
constexpr uintptr_t kFirstHandle = 0x1000;
constexpr uintptr_t kHandleStep = 4;

// What a handle stands for: a path, not a pointer into a tree. Each call looks the path up again,
// so a deleted key is noticed, and a key made again at the same path is reachable through the old
// handle.
struct OpenKey {
  Path path;
  // The rights asked for at opening, kept as given and compared only by Allows.
  REGSAM access = 0;
};

// The table behind all handles. The mutex guards keys_ and next_; root handles are answered from
// constants and never enter the table.
class OpenKeys {
 public:
  HKEY Add(OpenKey key) {
    std::lock_guard lock(mutex_);
    // The first handles are 0x1000, 0x1004, 0x1008. Closing one does not move next_ back, so a
    // stale handle cannot come to mean another key.
    const uintptr_t value = next_;
    next_ += kHandleStep;
    keys_.emplace(value, std::move(key));
    return reinterpret_cast<HKEY>(value);
  }
  // Copies the entry out under the lock, so the caller can go on using it when another thread
  // closes the handle or the map rehashes.
  [[nodiscard]] bool Find(HKEY handle, OpenKey* out) {
    const std::string_view root = RootOf(handle);
    if (!root.empty()) {
      *out = OpenKey{Path{std::string(root)}, KEY_ALL_ACCESS};
      return true;
    }
    std::lock_guard lock(mutex_);
    auto it = keys_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == keys_.end()) return false;
    *out = it->second;
    return true;
  }
  // False for a handle that is not open; the root keys close without effect.
  [[nodiscard]] bool Remove(HKEY handle) {
    if (!RootOf(handle).empty()) return true;
    std::lock_guard lock(mutex_);
    return keys_.erase(reinterpret_cast<uintptr_t>(handle)) > 0;
  }

 private:
  // An empty view means "not one of the three roots"; the handle is then looked up in the table.
  static std::string_view RootOf(HKEY handle) {
    if (handle == HKEY_CLASSES_ROOT) return kClassesRoot;
    if (handle == HKEY_CURRENT_USER) return kCurrentUser;
    if (handle == HKEY_LOCAL_MACHINE) return kLocalMachine;
    return {};
  }

  std::mutex mutex_;
  std::unordered_map<uintptr_t, OpenKey> keys_;
  uintptr_t next_ = kFirstHandle;
};

// Made on first use and never destroyed, so that calls made while static objects are torn down at
// exit still find the table.
OpenKeys& TheOpenKeys() {
  static OpenKeys* keys = new OpenKeys;
  return *keys;
}

// Every bit of `right` must be present; one shared bit is not enough.
bool Allows(const OpenKey& key, REGSAM right) { return (key.access & right) == right; }

// The key a handle names, or why there is none: a handle whose key was deleted is ERROR_KEY_DELETED.
template <class TreeT>
auto* KeyOf(TreeT& tree, const OpenKey& handle, LSTATUS* error) {
  // TreeT is const Tree for reads and Tree for updates, and the key pointer follows suit. *error
  // is written only on failure, so callers start it at ERROR_SUCCESS.
  auto* key = tree.Find(handle.path);
  if (!key) *error = ERROR_KEY_DELETED;
  return key;
}

// A handle's key and the subkey path below it; every failure as its LSTATUS.
[[nodiscard]] LSTATUS Resolve(HKEY hKey, LPCSTR subKey, OpenKey* handle, Path* path) {
  // The handle table is consulted before the subkey text is looked at, so a bad handle wins over a
  // bad path. No tree is touched here; whether the keys exist is for the caller's callback to find
  // out.
  if (!TheOpenKeys().Find(hKey, handle)) return ERROR_INVALID_HANDLE;
  *path = handle->path;
  return AppendSubkey(path, subKey ? std::string_view(subKey) : std::string_view());
}

}  // namespace
}  // namespace pv::reg

using namespace pv::reg;

PVAPI LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                                     REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                     PHKEY phkResult, LPDWORD lpdwDisposition) {
  // An injected fault returns before any argument is looked at, so it has no effect and leaves
  // even *phkResult as it was.
  if (pv::EnterCall("RegCreateKeyExA")) return kFaultResult;
  if (!phkResult || !lpSubKey) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  OpenKey parent;
  Path path;
  if (const LSTATUS bad = Resolve(hKey, lpSubKey, &parent, &path)) return bad;
  // The right is needed as soon as the path goes below the parent, even if the subkey turns out to
  // exist already.
  if (path.size() > parent.path.size() && !Allows(parent, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  const LSTATUS result = UpdateRegistry([&](Tree& tree, bool* changed) {
    LSTATUS error = ERROR_SUCCESS;
    // The parent is checked inside the update, together with the change. Without this, Create,
    // which makes the keys on the way, would bring a deleted parent back.
    if (!KeyOf(tree, parent, &error)) return error;
    // *changed stays untouched here: opening an existing key alters nothing in the tree.
    if (tree.Find(path)) return LSTATUS(ERROR_SUCCESS);
    if (!tree.Create(path, changed)) return LSTATUS(ERROR_INVALID_PARAMETER);
    disposition = REG_CREATED_NEW_KEY;
    return LSTATUS(ERROR_SUCCESS);
  });
  // A handle is added only once the update has succeeded, so a failed call leaves no entry in the
  // table and *phkResult null.
  if (result != ERROR_SUCCESS) return result;
  *phkResult = TheOpenKeys().Add(OpenKey{std::move(path), samDesired});
  if (lpdwDisposition) *lpdwDisposition = disposition;
  return ERROR_SUCCESS;
}

PVAPI LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  if (pv::EnterCall("RegOpenKeyExA")) return kFaultResult;
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  OpenKey parent;
  Path path;
  // samDesired is not measured against the parent's rights; it is simply recorded for the new
  // handle.
  if (const LSTATUS bad = Resolve(hKey, lpSubKey, &parent, &path)) return bad;
  const LSTATUS result = ReadRegistry([&](const Tree& tree) {
    LSTATUS error = ERROR_SUCCESS;
    // The parent comes first, so that a deleted parent gives ERROR_KEY_DELETED and only a missing
    // subkey gives ERROR_FILE_NOT_FOUND.
    if (!KeyOf(tree, parent, &error)) return error;
    return tree.Find(path) ? LSTATUS(ERROR_SUCCESS) : LSTATUS(ERROR_FILE_NOT_FOUND);
  });
  if (result != ERROR_SUCCESS) return result;
  *phkResult = TheOpenKeys().Add(OpenKey{std::move(path), samDesired});
  return ERROR_SUCCESS;
}

PVAPI LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  if (pv::EnterCall("RegCloseKey")) return kFaultResult;
  // A second close of the same handle fails, as its number is gone from the table for good.
  return TheOpenKeys().Remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

PVAPI LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                    DWORD cbData) {
  if (pv::EnterCall("RegSetValueExA")) return kFaultResult;
  OpenKey handle;
  if (!TheOpenKeys().Find(hKey, &handle)) return ERROR_INVALID_HANDLE;
  if (!Allows(handle, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Value value;
  value.name = lpValueName ? lpValueName : "";
  // Null data is accepted only with a size of 0. The size limit is tested before NormalizeData
  // reads the caller's bytes.
  if (!IsValidValueName(value.name) || (!lpData && cbData > 0) || cbData > kMaxValueBytes) {
    return ERROR_INVALID_PARAMETER;
  }
  value.type = dwType;
  value.data = NormalizeData(dwType, lpData, cbData);
  return UpdateRegistry([&](Tree& tree, bool* changed) {
    LSTATUS error = ERROR_SUCCESS;
    Key* key = KeyOf(tree, handle, &error);
    if (!key) return error;
    // The value is moved out, so this callback can do its work only once.
    key->SetValue(std::move(value));
    *changed = true;
    return LSTATUS(ERROR_SUCCESS);
  });
}

PVAPI LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                      LPBYTE lpData, LPDWORD lpcbData) {
  if (pv::EnterCall("RegQueryValueExA")) return kFaultResult;
  OpenKey handle;
  if (!TheOpenKeys().Find(hKey, &handle)) return ERROR_INVALID_HANDLE;
  if (!Allows(handle, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  // A buffer without a size is refused; a size without a buffer asks how much is needed.
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return ReadRegistry([&](const Tree& tree) {
    LSTATUS error = ERROR_SUCCESS;
    const Key* key = KeyOf(tree, handle, &error);
    if (!key) return error;
    const Value* value = key->FindValue(lpValueName ? lpValueName : "");
    if (!value) return LSTATUS(ERROR_FILE_NOT_FOUND);
    // The type is reported even if the data then does not fit.
    if (lpType) *lpType = value->type;
    const DWORD size = DWORD(value->data.size());
    if (!lpcbData) return LSTATUS(ERROR_SUCCESS);
    // Must be worked out before *lpcbData is overwritten with the real size. With 6 bytes stored
    // and room for 4, the caller gets ERROR_MORE_DATA, *lpcbData = 6 and an untouched buffer.
    const bool fits = *lpcbData >= size;
    *lpcbData = size;
    if (!lpData) return LSTATUS(ERROR_SUCCESS);
    if (!fits) return LSTATUS(ERROR_MORE_DATA);
    // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
    if (size > 0) std::memcpy(lpData, value->data.data(), size);
    return LSTATUS(ERROR_SUCCESS);
  });
}

PVAPI LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (pv::EnterCall("RegDeleteKeyA")) return kFaultResult;
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  OpenKey parent;
  Path path;
  if (const LSTATUS bad = Resolve(hKey, lpSubKey, &parent, &path)) return bad;
  if (path.size() < 2) return ERROR_ACCESS_DENIED;  // a root
  return UpdateRegistry([&](Tree& tree, bool* changed) {
    LSTATUS error = ERROR_SUCCESS;
    if (!KeyOf(tree, parent, &error)) return error;
    const Key* key = tree.Find(path);
    if (!key) return LSTATUS(ERROR_FILE_NOT_FOUND);
    // Only a key without subkeys can be deleted, so a caller has to clear a branch from its leaves
    // upwards.
    if (key->HasChildren()) return LSTATUS(ERROR_ACCESS_DENIED);
    *changed = tree.Remove(path);
    return LSTATUS(ERROR_SUCCESS);
  });
}

PVAPI LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  if (pv::EnterCall("RegDeleteValueA")) return kFaultResult;
  OpenKey handle;
  if (!TheOpenKeys().Find(hKey, &handle)) return ERROR_INVALID_HANDLE;
  if (!Allows(handle, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return UpdateRegistry([&](Tree& tree, bool* changed) {
    LSTATUS error = ERROR_SUCCESS;
    Key* key = KeyOf(tree, handle, &error);
    if (!key) return error;
    *changed = key->RemoveValue(lpValueName ? lpValueName : "");
    // The result follows *changed: deleting a value that is not there is an error and marks no
    // change.
    return *changed ? LSTATUS(ERROR_SUCCESS) : LSTATUS(ERROR_FILE_NOT_FOUND);
  });
}

PVAPI LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                   LPSTR lpClass, LPDWORD lpcchClass, struct _FILETIME* lpftLastWriteTime) {
  if (pv::EnterCall("RegEnumKeyExA")) return kFaultResult;
  OpenKey handle;
  if (!TheOpenKeys().Find(hKey, &handle)) return ERROR_INVALID_HANDLE;
  if (!Allows(handle, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (!lpName || !lpcchName || lpReserved) return ERROR_INVALID_PARAMETER;
  return ReadRegistry([&](const Tree& tree) {
    LSTATUS error = ERROR_SUCCESS;
    const Key* key = KeyOf(tree, handle, &error);
    if (!key) return error;
    // This bound also keeps std::next below from running past the end.
    if (dwIndex >= key->Children().size()) return LSTATUS(ERROR_NO_MORE_ITEMS);
    // The index is a position among the children at this very call. Deleting subkey 0 moves the
    // next one to 0, so a loop that deletes as it goes must not advance its index.
    const std::string& name = std::next(key->Children().begin(), dwIndex)->second->Name();
    // The count includes the NUL on the way in but not on the way out: "CLSID" needs at least 6
    // and comes back as 5. If the room is too small, *lpcchName stays as it was.
    if (*lpcchName <= name.size()) return LSTATUS(ERROR_MORE_DATA);
    std::memcpy(lpName, name.c_str(), name.size() + 1);
    *lpcchName = DWORD(name.size());
    // Class and write time are always reported as empty and zero; both are optional for the
    // caller.
    if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = '\0';
    if (lpcchClass) *lpcchClass = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{};
    return LSTATUS(ERROR_SUCCESS);
  });
}
