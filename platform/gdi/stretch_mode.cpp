// The per-DC settings that a stretch reads: its mode and the brush origin that HALFTONE callers reset.
#include "platform/core/calls.h"
#include "platform/gdi/objects.h"

namespace {

// Succeeds only if DcSurface finds a surface for the DC; the callers below turn null into their
// failure value, 0 or FALSE.
pv::gdi::DcState* StateOf(HDC hdc) {
  pv::gdi::DcState* state = nullptr;
  if (!pv::gdi::DcSurface(hdc, &state)) return nullptr;
  return state;
}

}  // namespace

PVAPI int WINAPI SetStretchBltMode(HDC hdc, int mode) {
  if (pv::EnterCall("SetStretchBltMode")) return 0;
  // The modes run without gaps from 1 to 4, so a range test suffices; 0 or 5 leaves the stored
  // mode unchanged.
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  pv::gdi::DcState* state = StateOf(hdc);
  if (!state) return 0;
  const int previous = state->stretchMode;
  state->stretchMode = mode;
  return previous;
}

PVAPI int WINAPI GetStretchBltMode(HDC hdc) {
  if (pv::EnterCall("GetStretchBltMode")) return 0;
  pv::gdi::DcState* state = StateOf(hdc);
  return state ? state->stretchMode : 0;
}

PVAPI BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  if (pv::EnterCall("SetBrushOrgEx")) return FALSE;
  pv::gdi::DcState* state = StateOf(hdc);
  if (!state) return FALSE;
  // Must come before the store below, or the caller would get the new origin back.
  if (lppt) *lppt = state->brushOrigin;
  state->brushOrigin = POINT{x, y};
  return TRUE;
}
