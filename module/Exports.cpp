// The module's entry point and its exports for activation: DllMain, DllCanUnloadNow and
// DllGetClassObject. Self-registration is in Registration.cpp.
#include "module/ClassFactory.h"
#include "module/Identifiers.h"
#include "module/LockCount.h"
#include "module/ModuleState.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved) {
  if (fdwReason == DLL_PROCESS_ATTACH) {
    ResetModuleLockCount();
    SetModuleInstance(hinstDLL);
    DisableThreadLibraryCalls(hinstDLL);
    // Without its resources the module still makes players; only self-registration then fails.
    (void)RegisterModuleResources(hinstDLL);
  } else if (fdwReason == DLL_PROCESS_DETACH) {
    ReleaseClassObject();
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow(void) { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, CLSID_Pictavo)) return CLASS_E_CLASSNOTAVAILABLE;
  CPlayerClassFactory* classObject = TheClassObject();
  if (classObject == nullptr) return E_OUTOFMEMORY;
  return classObject->QueryInterface(riid, ppv);
}
