// What the module's tests observe of the platform beyond Win32: live GDI objects, call counts,
// injected faults, the screen's dots per inch and the virtual clock. On our platform these are its
// extensions (platform/extensions.h). On Windows, where the same tests run under Wine, nothing
// observes them, so
//  - a case that counts calls, injects faults, sets the bitmap ceiling or uses the virtual clock
//    begins with PV_NEEDS_PROBES(), which skips it there and says why;
//  - a case that needs the screen at N dots per inch begins with PV_NEEDS_DPI(N): our platform sets
//    it, Windows runs the case in a prefix of that dpi and skips it elsewhere;
//  - the fixtures' leak checks (live objects before and after) read 0 both times there, and a check
//    of a count that is not 0 asks kObjectsCounted first (checks of the handles themselves,
//    GetObjectType, stand in for it there).
#pragma once

#include <gtest/gtest.h>

#include "platform/win32.h"

#if defined(_WIN32)

inline constexpr bool kObjectsCounted = false;

#  define PV_NEEDS_PROBES() GTEST_SKIP() << "observes the platform through our platform's own extensions"
#  define PV_NEEDS_DPI(dpi)                                                              \
    do {                                                                                 \
      HDC screen_ = GetDC(nullptr);                                                      \
      const int screenDpi_ = GetDeviceCaps(screen_, LOGPIXELSY);                         \
      ReleaseDC(nullptr, screen_);                                                       \
      if (screenDpi_ != (dpi)) GTEST_SKIP() << "runs where the screen has " << (dpi) << " dpi"; \
    } while (0)

inline unsigned PvLiveObjects(DWORD) { return 0; }
inline size_t PvBitmapBytesInUse() { return 0; }
inline unsigned PvCallCount(const char*) { return 0; }
inline void PvResetCallCounts() {}
inline void PvInjectFault(const char*, unsigned, unsigned) {}
inline void PvClearFaults() {}
inline void PvSetBitmapCeiling(size_t, size_t) {}
inline void PvSetVirtualClock(BOOL) {}
inline void PvAdvanceVirtualClock(DWORD) {}

#else

#  include "platform/extensions.h"

inline constexpr bool kObjectsCounted = true;

#  define PV_NEEDS_PROBES() (void)0
#  define PV_NEEDS_DPI(dpi) PvSetScreenDpi(dpi)

#endif
