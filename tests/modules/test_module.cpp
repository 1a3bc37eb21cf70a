// PvTestModule: a tiny in-process server written as a Win32 module is. DllMain registers its
// resources (the registry script and the type library text), DllGetClassObject hands out the one class
// object, and DllRegisterServer / DllUnregisterServer register through the platform's registrar and
// type library calls, finding UnRegisterTypeLib at run time as the player module does.
//
// It links no platform of its own: the test program that loads it exports the platform it holds.
#include "tests/modules/test_module.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/extensions.h"

namespace {

constexpr IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr WORD kRegistryScriptId = 101;
constexpr WORD kTypeLibId = 1;

constexpr char kRegistryScript[] = R"(HKCR
{
  PvTest.Counter.1 = s 'Counter Class'
  {
    CLSID = s '{3C9A7E21-5B0D-4F3A-9E61-2D8B7C4F1A90}'
  }
  PvTest.Counter = s 'Counter Class'
  {
    CLSID = s '{3C9A7E21-5B0D-4F3A-9E61-2D8B7C4F1A90}'
    CurVer = s 'PvTest.Counter.1'
  }
  NoRemove CLSID
  {
    ForceRemove {3C9A7E21-5B0D-4F3A-9E61-2D8B7C4F1A90} = s 'Counter Class'
    {
      ProgID = s 'PvTest.Counter.1'
      VersionIndependentProgID = s 'PvTest.Counter'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      TypeLib = s '{D41B7A09-6E3C-4A52-8F1D-0B9C2E7A4D63}'
    }
  }
}
)";

constexpr char kTypeLibText[] = R"(pictavo-typelib 1
library {D41B7A09-6E3C-4A52-8F1D-0B9C2E7A4D63} 1.0 PVTESTLib
helpstring PvTest 1.0 Type Library
interface {8E2F4B63-1C7A-4D95-B0E8-6A3D9F2C5B17} ITestCounter oleautomation
interface {5B7C1E94-2A3F-4C86-9D0B-7E4A6F1C3D28} ITestPlain
)";

TestModuleState state;
TestModuleObserver observer = nullptr;

class Counter final : public ITestCounter {
 public:
  Counter() { ++live; }
  ~Counter() { --live; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == kIidUnknown || riid == kIidTestCounter) {
      *ppv = static_cast<ITestCounter*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  int STDMETHODCALLTYPE Answer() override { return 42; }

  static std::atomic<long> live;

 private:
  std::atomic<ULONG> refs_{1};
};
std::atomic<long> Counter::live{0};
std::atomic<long> locks{0};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == kIidUnknown || riid == kIidClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The class object lives as long as the module; it counts as a lock while someone holds it.
  ULONG STDMETHODCALLTYPE AddRef() override {
    ++locks;
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    --locks;
    return 1;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* counter = new Counter;
    const HRESULT result = counter->QueryInterface(riid, ppv);
    counter->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock ? ++locks : --locks;
    return S_OK;
  }
};
Factory factory;

// The module's path as wide text (the paths of the tests are ASCII).
std::u16string Wide(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// %MODULE%: the module's path with each quote doubled, for the script's quoted texts.
std::string QuotedModulePath() {
  std::string doubled;
  for (const char* c = state.path; *c; ++c) doubled.append(*c == '\'' ? "''" : std::string(1, *c));
  return doubled;
}

// Runs the module's registry script in register or removal mode.
HRESULT RunScript(BOOL registerMode) {
  const HMODULE self = state.instance;
  HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(kRegistryScriptId), "REGISTRY");
  if (!found) return SELFREG_E_CLASS;
  const auto* script = static_cast<const char*>(LockResource(LoadResource(self, found)));
  const std::string path = QuotedModulePath();
  const PV_REGISTRAR_REPLACEMENT module = {"MODULE", path.c_str()};
  return PvRegistrarRun(script, SizeofResource(self, found), &module, 1, registerMode);
}

// The line of kDetachLogVariable.
void LogDetach(HINSTANCE instance, LPVOID reserved) {
  const char* logPath = std::getenv(kDetachLogVariable);
  if (!logPath) return;
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(instance, path, sizeof path);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  const bool gdi = brush && DeleteObject(brush);
  const UINT_PTR timer = SetTimer(nullptr, 0, 1000, nullptr);
  const bool timers = timer && KillTimer(nullptr, timer);
  FILE* log = std::fopen(logPath, "a");
  if (!log) return;
  std::fprintf(log, "%s %s%s\n", reserved ? "exit" : "free", length ? path : "<no path>",
               gdi && timers ? "" : " platform gone");
  std::fclose(log);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (std::getenv(kRefuseAttachVariable)) return FALSE;
    ++state.attaches;
    state.instance = instance;
    DisableThreadLibraryCalls(instance);
    GetModuleFileNameA(instance, state.path, sizeof state.path);
    PvRegisterResource(instance, "REGISTRY", MAKEINTRESOURCEA(kRegistryScriptId), kRegistryScript,
                       DWORD(sizeof kRegistryScript));  // with its NUL, as a resource compiler keeps text
    PvRegisterResource(instance, "TYPELIB", MAKEINTRESOURCEA(kTypeLibId), kTypeLibText, DWORD(sizeof kTypeLibText - 1));
  } else if (reason == DLL_PROCESS_DETACH) {
    LogDetach(instance, reserved);
    if (observer) observer(reason);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!(rclsid == kTestClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow(void) { return Counter::live == 0 && locks == 0 ? S_OK : S_FALSE; }

// Registers as the player module does: the script with %MODULE% (quotes doubled), then the type library.
STDAPI DllRegisterServer(void) {
  HRESULT result = RunScript(TRUE);
  if (FAILED(result)) return result;
  ITypeLib* typeLib = nullptr;
  result = LoadTypeLib(Wide(state.path).c_str(), &typeLib);
  if (FAILED(result)) return result;
  result = RegisterTypeLib(typeLib, Wide(state.path).c_str(), nullptr);
  typeLib->Release();
  return result;
}

STDAPI DllUnregisterServer(void) {
  (void)RunScript(FALSE);
  ITypeLib* typeLib = nullptr;
  if (FAILED(LoadTypeLib(Wide(state.path).c_str(), &typeLib))) return S_OK;
  TLIBATTR* attr = nullptr;
  typedef HRESULT(WINAPI * UnRegisterProc)(REFGUID, WORD, WORD, LCID, SYSKIND);
  const HMODULE automation = LoadLibraryA("oleaut32.dll");
  auto unregister =
      reinterpret_cast<UnRegisterProc>(reinterpret_cast<void (*)(void)>(GetProcAddress(automation, "UnRegisterTypeLib")));
  if (unregister && SUCCEEDED(typeLib->GetLibAttr(&attr))) {
    unregister(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
    typeLib->ReleaseTLibAttr(attr);
  }
  FreeLibrary(automation);
  typeLib->Release();
  return S_OK;
}

extern "C" TestModuleState* PvTestModuleState(void) {
  state.liveObjects = Counter::live;
  state.serverLocks = locks;
  return &state;
}

extern "C" void PvTestModuleWatch(TestModuleObserver watcher) { observer = watcher; }
