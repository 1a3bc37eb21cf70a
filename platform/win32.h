// The one header through which module code reaches the platform.
//
// On 32-bit Windows it is nothing but the system headers; everywhere else it is the declarations of
// our own platform layer (platform/), which has the same names, signatures and record layouts.
#pragma once

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#  include <ole2.h>
#  include <olectl.h>
#  include <atliface.h>
#else
#  include "platform/api/types.h"
#  include "platform/api/kernel.h"
#  include "platform/api/globalmem.h"
#  include "platform/api/gdi.h"
#  include "platform/api/user.h"
#  include "platform/api/ole.h"
#  include "platform/api/registry.h"
#  include "platform/api/module.h"
#  include "platform/api/activation.h"
#endif
