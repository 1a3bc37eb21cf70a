// Apartments (counted only), CoCreateInstance through the registry and the class object of an
// in-process server (or the system's registrar), and the unloading of servers no longer in use.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/calls.h"
#include "platform/kernel/modules.h"
#include "platform/ole/guid_text.h"
#include "platform/registry/classes.h"
#include "platform/registry/registrar.h"
#include "platform/win32.h"

PVAPI const GUID GUID_NULL = {0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};
PVAPI const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace pv::ole {
namespace {

constexpr const char* kGetClassObjectName = "DllGetClassObject";
constexpr const char* kCanUnloadNowName = "DllCanUnloadNow";

struct Apartment {
  unsigned count = 0;
  DWORD model = 0;
};
thread_local Apartment apartment;

HRESULT EnterApartment(DWORD coInit) {
  const DWORD model = coInit & COINIT_APARTMENTTHREADED;
  if (apartment.count > 0 && apartment.model != model) return RPC_E_CHANGED_MODE;
  apartment.model = model;
  return apartment.count++ == 0 ? S_OK : S_FALSE;
}

// The in-process servers that CoCreateInstance loaded; each holds one load until it may be unloaded.
class Servers {
 public:
  // Takes over one load of the module; a module already held gives its extra load back.
  void Hold(HMODULE module) {
    std::unique_lock lock(mutex_);
    if (std::find(modules_.begin(), modules_.end(), module) == modules_.end()) {
      modules_.push_back(module);
      return;
    }
    lock.unlock();
    kernel::FreeModule(module);
  }
  std::vector<HMODULE> Snapshot() {
    std::lock_guard lock(mutex_);
    return modules_;
  }
  // True when the module was held (and is no more).
  bool Release(HMODULE module) {
    std::lock_guard lock(mutex_);
    auto it = std::find(modules_.begin(), modules_.end(), module);
    if (it == modules_.end()) return false;
    modules_.erase(it);
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<HMODULE> modules_;
};

Servers& TheServers() {
  static Servers* servers = new Servers;
  return *servers;
}

// The class object of a registered in-process server.
HRESULT GetClassFactory(REFCLSID rclsid, IClassFactory** factory) {
  std::string path;
  const LSTATUS found = reg::ReadClassesText("CLSID\\" + FormatGuid(rclsid) + "\\InprocServer32", "", &path);
  if (found == ERROR_BADDB || found == ERROR_CANTREAD) return REGDB_E_READREGDB;
  if (found != ERROR_SUCCESS || path.empty()) return REGDB_E_CLASSNOTREG;
  const HMODULE module = kernel::LoadModule(path.c_str());
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  TheServers().Hold(module);
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(kernel::FindExport(module, kGetClassObjectName));
  if (!getClassObject) return CO_E_ERRORINDLL;
  const HRESULT result = getClassObject(rclsid, IID_IClassFactory, reinterpret_cast<void**>(factory));
  if (FAILED(result)) return result;
  return *factory ? S_OK : E_UNEXPECTED;
}

}  // namespace
}  // namespace pv::ole

using namespace pv::ole;

PVAPI HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pv::EnterCall("CoInitializeEx")) return E_OUTOFMEMORY;
  return EnterApartment(dwCoInit);
}

PVAPI HRESULT WINAPI CoInitialize(LPVOID pvReserved) {
  if (pv::EnterCall("CoInitialize")) return E_OUTOFMEMORY;
  return EnterApartment(COINIT_APARTMENTTHREADED);
}

PVAPI void WINAPI CoUninitialize(void) {
  (void)pv::EnterCall("CoUninitialize");  // counted only: there is no failure to report
  if (pv::ole::apartment.count > 0) --pv::ole::apartment.count;
}

PVAPI HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                      LPVOID* ppv) {
  if (pv::EnterCall("CoCreateInstance")) {
    if (ppv) *ppv = nullptr;
    return E_OUTOFMEMORY;
  }
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  // The system's own registrar needs no registry entry: servers register themselves through it.
  if (rclsid == CLSID_Registrar) return pv::reg::CreateRegistrarObject(pUnkOuter, riid, ppv);
  IClassFactory* factory = nullptr;
  HRESULT result = GetClassFactory(rclsid, &factory);
  if (FAILED(result)) return result;
  result = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  if (FAILED(result)) *ppv = nullptr;
  return result;
}

PVAPI void WINAPI CoFreeUnusedLibraries(void) {
  (void)pv::EnterCall("CoFreeUnusedLibraries");  // counted only: it reports nothing
  // No lock is held while a server is asked, so its DllCanUnloadNow may call back into COM.
  for (HMODULE module : TheServers().Snapshot()) {
    auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(pv::kernel::FindExport(module, kCanUnloadNowName));
    if (canUnloadNow && canUnloadNow() == S_OK && TheServers().Release(module)) pv::kernel::FreeModule(module);
  }
}
