/*
 * Gets a player object from COM when its class is registered there, and otherwise from the module
 * file, through the class factory that the module exports. Both the fallback and the calls to
 * named exports go through LoadModule, which finds the file and keeps one module handle for the
 * object's lifetime. The destructor frees that handle, so a player made from it must be released
 * before its PlayerSource goes.
 */
#include "host/PlayerSource.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/SystemFiles.h"

namespace pictavo {
namespace {

// GetProcAddress gives every export as a FARPROC; the casts go through void* to the export's own type.
template <typename Function>
Function FindExport(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// DllRegisterServer and DllUnregisterServer.
using RegisterServerFunction = HRESULT(STDAPICALLTYPE*)();

// The cast to unsigned makes a failed HRESULT, which is negative, print as its usual eight digits:
// E_NOINTERFACE gives 0x80004002.
std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", unsigned(result));
  return text;
}

}  // namespace

bool FindModuleFile(std::string* path, SourceFailure* failure) {
  if (const char* given = std::getenv("PICTAVO_MODULE"); given != nullptr && *given != '\0') {
    if (IsRegularFile(given)) {
      *path = given;
      return true;
    }
    *failure = {given, "module not found (PICTAVO_MODULE)"};
    // A path set by hand that names no regular file ends the search here, so that no other module
    // is loaded in its place unnoticed.
    return false;
  }
  const std::string folder = ProgramFolder();
#ifndef PICTAVO_INSTALLED_MODULE_FOLDER
#define PICTAVO_INSTALLED_MODULE_FOLDER "../lib/pictavo"
#endif
  const std::string name = ModuleFileName();
  // Beside the program in a build; in lib/pictavo of the prefix once installed.
  for (const std::string& candidate : {JoinPath(folder, name), JoinPath(JoinPath(folder, "module"), name),
                                       JoinPath(JoinPath(folder, PICTAVO_INSTALLED_MODULE_FOLDER), name)}) {
    if (IsRegularFile(candidate)) {
      *path = candidate;
      return true;
    }
  }
  *failure = {name, "module not found beside the program (set PICTAVO_MODULE)"};
  return false;
}

// S_FALSE, given when COM already runs on this thread, counts as success and also needs its own
// CoUninitialize; a failed call must not have one.
PlayerSource::PlayerSource() { comStarted = SUCCEEDED(CoInitialize(nullptr)); }

PlayerSource::~PlayerSource() {
  if (module != nullptr) FreeLibrary(module);
  if (comStarted) CoUninitialize();
}

bool PlayerSource::LoadModule(std::string* path, SourceFailure* failure) {
  if (!FindModuleFile(path, failure)) return false;
  // The search runs on every call, since callers need the path for their messages, but the file is
  // loaded only once.
  if (module == nullptr) module = LoadModuleFile(*path);
  if (module == nullptr) {
    *failure = {*path, "module cannot be loaded"};
    return false;
  }
  return true;
}

IPlayer* PlayerSource::CreatePlayer(SourceFailure* failure) {
  IPlayer* player = nullptr;
  // A registered module is created the way every COM client does it.
  if (SUCCEEDED(CoCreateInstance(kPlayerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IPlayer,
                                 reinterpret_cast<void**>(&player))) &&
      player != nullptr) {
    return player;
  }
  // Any failure of CoCreateInstance leads here without being reported; the caller learns only why
  // the module file did not serve.
  std::string path;
  if (!LoadModule(&path, failure)) return nullptr;
  const auto getClassObject = FindExport<LPFNGETCLASSOBJECT>(module, "DllGetClassObject");
  if (getClassObject == nullptr) {
    *failure = {path, "module has no DllGetClassObject"};
    return nullptr;
  }
  IClassFactory* factory = nullptr;
  HRESULT result = getClassObject(kPlayerClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(result) || factory == nullptr) {
    *failure = {path, "module has no player class (" + Hex(result) + ")"};
    return nullptr;
  }
  result = factory->CreateInstance(nullptr, IID_IPlayer, reinterpret_cast<void**>(&player));
  // The factory is released before the result is checked, so that both ways out let it go.
  factory->Release();
  if (FAILED(result) || player == nullptr) {
    *failure = {path, "module cannot make a player (" + Hex(result) + ")"};
    return nullptr;
  }
  return player;
}

bool PlayerSource::CallModuleExport(const char* name, HRESULT* result, std::string* modulePath,
                                    SourceFailure* failure) {
  if (!LoadModule(modulePath, failure)) return false;
  const auto function = FindExport<RegisterServerFunction>(module, name);
  if (function == nullptr) {
    *failure = {*modulePath, std::string("module has no ") + name};
    return false;
  }
  *result = function();
  // True means only that the export ran; its own success or failure is in *result.
  return true;
}

}  // namespace pictavo
