// The DLL's resources are in its resource section, put there by the linker: nothing to register.
#include "module/ModuleState.h"

BOOL RegisterModuleResources(HINSTANCE) { return TRUE; }
