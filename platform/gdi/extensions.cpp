// The Pv extensions of the GDI piece: live-object counters, the screen's dots per inch and the
// bitmaps' allocation ceiling.
#include "platform/extensions.h"

#include "platform/core/handles.h"
#include "platform/gdi/gdi_internal.h"

PVAPI unsigned PvLiveObjects(DWORD objectType) {
  switch (objectType) {
    case OBJ_BITMAP:
      return pv::LiveObjectCount(pv::ObjectKind::kBitmap);
    case OBJ_BRUSH:
      return pv::LiveObjectCount(pv::ObjectKind::kBrush);
    case OBJ_REGION:
      return pv::LiveObjectCount(pv::ObjectKind::kRegion);
    case OBJ_MEMDC:
      return pv::LiveObjectCount(pv::ObjectKind::kMemoryDc);
    case OBJ_DC:
      return pv::LiveObjectCount(pv::ObjectKind::kWindowDc);
    default:
      return 0;
  }
}

// Values below 1 restore the default of 96.
PVAPI void PvSetScreenDpi(int dpi) { pv::gdi::SetScreenDpi(dpi); }

PVAPI void PvSetBitmapCeiling(size_t perBitmapBytes, size_t totalBytes) {
  pv::gdi::SetBitmapCeiling(perBitmapBytes, totalBytes);
}

PVAPI size_t PvBitmapBytesInUse(void) { return pv::gdi::BitmapBytesInUse(); }
