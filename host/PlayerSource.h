// Where the pictavo command gets its player from, the way a media player does: by CLSID through
// CoCreateInstance when the module is registered, otherwise by loading the module file itself and
// asking its class object (DllGetClassObject, IClassFactory::CreateInstance).
#pragma once

#include <string>

#include "platform/win32.h"
#include "player/IPlayer.h"

namespace pictavo {

// The coclass of the module. {F9D48630-FB94-4C8E-8FD3-D09DC882C094}
inline constexpr CLSID kPlayerClassId = {
    0xF9D48630, 0xFB94, 0x4C8E, {0x8F, 0xD3, 0xD0, 0x9D, 0xC8, 0x82, 0xC0, 0x94}};

// A failure on the way to a player or a module export: what failed and why.
struct SourceFailure {
  std::string subject;
  std::string reason;
};

// The module file: $PICTAVO_MODULE when set, else the first of <program folder>/<module file> and
// <program folder>/module/<module file> that exists (PictavoModule.so, PictavoModule.dll). False with the failure when none does.
bool FindModuleFile(std::string* path, SourceFailure* failure);

class PlayerSource {
 public:
  PlayerSource();
  ~PlayerSource();
  PlayerSource(const PlayerSource&) = delete;
  PlayerSource& operator=(const PlayerSource&) = delete;

  // A new player with one reference, or null with the failure filled in.
  IPlayer* CreatePlayer(SourceFailure* failure);

  // Loads the module file and calls its export `name` (DllRegisterServer, DllUnregisterServer),
  // storing its result; false with the failure filled in when the module or the export is missing.
  bool CallModuleExport(const char* name, HRESULT* result, std::string* modulePath, SourceFailure* failure);

 private:
  bool LoadModule(std::string* path, SourceFailure* failure);

  HMODULE module = nullptr;
  bool comStarted = false;
};

}  // namespace pictavo
