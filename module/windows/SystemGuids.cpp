// The identifiers of the system's registrar. The SDK's ATL defines them in the module that uses
// them; the MinGW import libraries do not carry them, so they are defined here, once.
#include <initguid.h>

#include "platform/win32.h"
