// Self-registration: the registry script run in register or removal mode with the module's path, and
// the type library registered or taken away again.
#include <utility>

#include "module/Identifiers.h"
#include "module/ModulePaths.h"
#include "module/ModuleState.h"

namespace {

// Where UnRegisterTypeLib lives; it is looked up at run time, as older systems lack it.
constexpr char kAutomationLibrary[] = "oleaut32.dll";
constexpr char kUnRegisterTypeLibName[] = "UnRegisterTypeLib";

using UnRegisterTypeLibProc = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

// The failure of the last resource or loader call, as a result.
HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// Releases an interface on every way out.
template <class Interface>
struct CReleased {
  Interface* pointer = nullptr;
  ~CReleased() {
    if (pointer != nullptr) pointer->Release();
  }
};

// Holds COM initialised for the registrar's sake; the host (regsvr32 among them) normally has done so
// already, and then this only counts up and down again.
class CComInitialized {
 public:
  CComInitialized() : result_(CoInitialize(nullptr)) {}
  ~CComInitialized() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  CComInitialized(const CComInitialized&) = delete;
  CComInitialized& operator=(const CComInitialized&) = delete;

 private:
  HRESULT result_;
};

// Runs the script of resource "REGISTRY" 101 through the system's registrar, with %MODULE% as the
// module's path.
HRESULT RunRegistryScript(const char* modulePath, BOOL registerMode) {
  const HINSTANCE instance = ModuleInstance();
  HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(kRegistryResourceId), kRegistryResourceType);
  if (found == nullptr) return LastErrorResult();
  HGLOBAL loaded = LoadResource(instance, found);
  const DWORD bytes = SizeofResource(instance, found);
  const char* script = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (script == nullptr) return LastErrorResult();

  // The registrar takes the script as one terminated text; a resource has no terminator of its own.
  MultiText terminated = ResourceText(script, bytes);
  if (!terminated) return E_OUTOFMEMORY;
  WideText wideScript = WideCopy(terminated.get());
  // The path goes inside quotes in the script.
  MultiText quoted = DoubleQuotes(modulePath);
  WideText widePath = quoted ? WideCopy(quoted.get()) : nullptr;
  if (!wideScript || !widePath) return E_OUTOFMEMORY;

  CComInitialized com;
  CReleased<IRegistrar> registrar;
  HRESULT result = CoCreateInstance(CLSID_Registrar, nullptr, CLSCTX_INPROC_SERVER, IID_IRegistrar,
                                    reinterpret_cast<void**>(&registrar.pointer));
  if (FAILED(result)) return result;
  result = registrar.pointer->AddReplacement(OLESTR("MODULE"), widePath.get());
  if (FAILED(result)) return result;
  return registerMode ? registrar.pointer->StringRegister(wideScript.get())
                      : registrar.pointer->StringUnregister(wideScript.get());
}

// The type library from the module itself or, failing that, from the .tlb file beside it. On success
// `loadedFrom` is the path that it came from.
HRESULT LoadModuleTypeLib(const char* modulePath, ITypeLib** typeLib, WideText* loadedFrom) {
  WideText path = WideCopy(modulePath);
  if (!path) return E_OUTOFMEMORY;
  HRESULT result = LoadTypeLib(path.get(), typeLib);
  if (FAILED(result)) {
    MultiText tlb = TypeLibFilePath(modulePath);
    if (!tlb) return E_OUTOFMEMORY;
    path = WideCopy(tlb.get());
    if (!path) return E_OUTOFMEMORY;
    result = LoadTypeLib(path.get(), typeLib);
  }
  if (SUCCEEDED(result)) *loadedFrom = std::move(path);
  return result;
}

// True when the registry already names the module's class under its ProgID: a registration that fails
// part of the way then leaves it as it was, since every step writes what is there already.
bool RegisteredBefore() {
  CLSID registered{};
  return CLSIDFromProgID(OLESTR("PictavoModule.Player.1"), &registered) == S_OK && registered == CLSID_Pictavo;
}

}  // namespace

// Everything that can fail without writing (the module's path, its type library, the help directory)
// comes before the first write, and a registration that fails after the script has run takes away
// again what it wrote, unless the module was registered before: the registry is left either as it was
// or fully written.
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer(void);

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer(void) {
  MultiText modulePath = ModuleFilePath(ModuleInstance());
  if (!modulePath) return LastErrorResult();
  CReleased<ITypeLib> typeLib;
  WideText typeLibPath;
  HRESULT result = LoadModuleTypeLib(modulePath.get(), &typeLib.pointer, &typeLibPath);
  if (FAILED(result)) return result;
  WideText helpDirectory = HelpDirectory(typeLibPath.get());
  if (!helpDirectory) return E_OUTOFMEMORY;
  const bool registeredBefore = RegisteredBefore();
  result = RunRegistryScript(modulePath.get(), TRUE);
  if (FAILED(result)) return result;
  result = RegisterTypeLib(typeLib.pointer, typeLibPath.get(), helpDirectory.get());
  if (FAILED(result) && !registeredBefore) (void)DllUnregisterServer();
  return result;
}

// Takes away whatever it finds and always succeeds: a half-registered module can be removed too.
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer(void) {
  MultiText modulePath = ModuleFilePath(ModuleInstance());
  if (!modulePath) return S_OK;
  (void)RunRegistryScript(modulePath.get(), FALSE);

  CReleased<ITypeLib> typeLib;
  WideText typeLibPath;
  if (FAILED(LoadModuleTypeLib(modulePath.get(), &typeLib.pointer, &typeLibPath))) return S_OK;
  TLIBATTR* attributes = nullptr;
  if (FAILED(typeLib.pointer->GetLibAttr(&attributes)) || attributes == nullptr) return S_OK;

  HMODULE automation = LoadLibraryA(kAutomationLibrary);
  if (automation != nullptr) {
    // Through the generic function type: FARPROC stands for any entry point.
    auto unregister = reinterpret_cast<UnRegisterTypeLibProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(automation, kUnRegisterTypeLibName)));
    if (unregister != nullptr) {
      (void)unregister(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                       attributes->syskind);
    }
    FreeLibrary(automation);
  }
  typeLib.pointer->ReleaseTLibAttr(attributes);
  return S_OK;
}
