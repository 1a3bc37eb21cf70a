// The module's resources, carried inside it as byte arrays made at build time from the registry
// script and the type library made from the interface definitions.
#include <cstddef>

#include "module/ModuleState.h"
#include "platform/extensions.h"

extern const unsigned char kRegistryScript[];
extern const size_t kRegistryScriptSize;
extern const unsigned char kTypeLibText[];
extern const size_t kTypeLibTextSize;

BOOL RegisterModuleResources(HINSTANCE instance) {
  const BOOL script = PvRegisterResource(instance, kRegistryResourceType, MAKEINTRESOURCEA(kRegistryResourceId),
                                         kRegistryScript, static_cast<DWORD>(kRegistryScriptSize));
  const BOOL typeLib = PvRegisterResource(instance, kTypeLibResourceType, MAKEINTRESOURCEA(kTypeLibResourceId),
                                          kTypeLibText, static_cast<DWORD>(kTypeLibTextSize));
  return script && typeLib;
}
