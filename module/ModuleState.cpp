// The module's instance handle.
#include "module/ModuleState.h"

namespace {

// Written once at process attach, before any other export can run.
HINSTANCE moduleInstance = nullptr;

}  // namespace

HINSTANCE ModuleInstance() { return moduleInstance; }

void SetModuleInstance(HINSTANCE instance) { moduleInstance = instance; }
