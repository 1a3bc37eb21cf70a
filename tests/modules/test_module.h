// The contract between the activation tests and PvTestModule, a tiny in-process server that they
// load at run time as a host loads the player module.
#pragma once

#include "platform/win32.h"

// The module's one class and its interface, an automation one.
// {3C9A7E21-5B0D-4F3A-9E61-2D8B7C4F1A90}
constexpr CLSID kTestClassId = {0x3C9A7E21, 0x5B0D, 0x4F3A, {0x9E, 0x61, 0x2D, 0x8B, 0x7C, 0x4F, 0x1A, 0x90}};
// {8E2F4B63-1C7A-4D95-B0E8-6A3D9F2C5B17}
constexpr IID kIidTestCounter = {0x8E2F4B63, 0x1C7A, 0x4D95, {0xB0, 0xE8, 0x6A, 0x3D, 0x9F, 0x2C, 0x5B, 0x17}};
// An interface that its type library names without marking it oleautomation: it gets no Interface key.
// {5B7C1E94-2A3F-4C86-9D0B-7E4A6F1C3D28}
constexpr IID kIidTestPlain = {0x5B7C1E94, 0x2A3F, 0x4C86, {0x9D, 0x0B, 0x7E, 0x4A, 0x6F, 0x1C, 0x3D, 0x28}};
// Its type library.
// {D41B7A09-6E3C-4A52-8F1D-0B9C2E7A4D63}
constexpr GUID kTestLibId = {0xD41B7A09, 0x6E3C, 0x4A52, {0x8F, 0x1D, 0x0B, 0x9C, 0x2E, 0x7A, 0x4D, 0x63}};

constexpr const char* kTestProgId = "PvTest.Counter.1";
constexpr const char* kTestIndependentProgId = "PvTest.Counter";

struct ITestCounter : IUnknown {
  // 42, so that a test knows it reached the module's object.
  virtual int STDMETHODCALLTYPE Answer() = 0;
};

// What the module tells of itself: exported as PvTestModuleState (C linkage).
struct TestModuleState {
  int attaches;         // DLL_PROCESS_ATTACH calls seen
  HINSTANCE instance;   // the handle DllMain was given
  char path[MAX_PATH];  // GetModuleFileNameA of that handle, in DllMain
  long liveObjects;
  long serverLocks;
};
typedef TestModuleState*(STDAPICALLTYPE* PvTestModuleStateProc)(void);

// Called with DLL_PROCESS_DETACH when the module goes (the state is gone by then): exported as
// PvTestModuleWatch.
typedef void (*TestModuleObserver)(DWORD reason);
typedef void(STDAPICALLTYPE* PvTestModuleWatchProc)(TestModuleObserver observer);

// While this environment variable is set, DllMain refuses to attach.
constexpr const char* kRefuseAttachVariable = "PV_TEST_MODULE_REFUSE_ATTACH";

// While this environment variable names a file, DllMain appends a line to it at DLL_PROCESS_DETACH:
// "exit" when lpReserved is set (the process terminates) or "free", and the module's path as
// GetModuleFileNameA gives it then; " platform gone" follows when the platform no longer does what a
// module may ask of it then (a brush made and deleted, a timer on no window armed and killed).
constexpr const char* kDetachLogVariable = "PV_TEST_MODULE_DETACH_LOG";
