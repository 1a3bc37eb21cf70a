// The GDI objects and device contexts: stock objects, memory DCs, selection, deletion and the
// questions a caller can ask of an object or a DC.
#include "platform/gdi/objects.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/core/calls.h"
#include "platform/gdi/gdi_internal.h"

namespace pv::gdi {
namespace {

constexpr int kDefaultScreenDpi = 96;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// Relaxed ordering is enough for this value because it stands alone: no other data is published
// through it.
std::atomic<int> screenDpi{kDefaultScreenDpi};

// The selectedInto marks of bitmaps and the selections of DCs change only under this lock, so two
// threads cannot put one bitmap into two DCs or delete a bitmap while it is being selected.
std::mutex& SelectionMutex() {
  // Allocated once and never freed, so the lock stays usable for calls that arrive while static
  // objects are being destroyed at exit.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

struct StockObjects {
  HBITMAP bitmap = nullptr;
  HBRUSH whiteBrush = nullptr;

  StockObjects() {
    auto monochrome = std::make_unique<BitmapObject>();
    monochrome->surface = MakePermanentSurface(1, 1, 1);
    // If the surface cannot be made, the handle stays null, and CreateCompatibleDC copies that
    // null into each new DC without failing.
    if (monochrome->surface) bitmap = static_cast<HBITMAP>(InsertObject(std::move(monochrome), true));
    auto white = std::make_unique<BrushObject>();
    white->color = RGB(255, 255, 255);
    whiteBrush = static_cast<HBRUSH>(InsertObject(std::move(white), true));
  }
};

const StockObjects& Stock() {
  static StockObjects* stock = new StockObjects;
  return *stock;
}

// The result points into the DC object itself, so it is valid only while that DC lives. Unlike
// DcSurface, this works without a surface.
DcState* StateOf(HDC hdc) {
  if (auto* m = Lookup<MemoryDc>(hdc)) return &m->state;
  if (auto* w = Lookup<WindowDc>(hdc)) return &w->state;
  return nullptr;
}

}  // namespace

bool IsDc(const void* handle) {
  const ObjectKind k = KindOf(handle);
  return k == ObjectKind::kMemoryDc || k == ObjectKind::kWindowDc;
}

BitmapObject::~BitmapObject() {
  // The body runs before the members are destroyed, so the surface can still be read here.
  if (surface) ReleaseSurfaceBytes(*surface);
}

HBITMAP StockBitmap() { return Stock().bitmap; }
HBRUSH StockWhiteBrush() { return Stock().whiteBrush; }

int ScreenDpi() { return screenDpi.load(std::memory_order_relaxed); }
// Zero and negative values store 96; 144, for example, is stored as it is.
void SetScreenDpi(int dpi) { screenDpi.store(dpi > 0 ? dpi : kDefaultScreenDpi, std::memory_order_relaxed); }

// The bitmap handle is looked up again on each call, so a new selection takes effect at the next
// one. `state` is filled even if a live DC has no surface, but stays untouched when the handle is
// no DC.
Surface* DcSurface(HDC hdc, DcState** state) {
  if (auto* m = Lookup<MemoryDc>(hdc)) {
    if (state) *state = &m->state;
    auto* bitmap = Lookup<BitmapObject>(m->bitmap);
    return bitmap ? bitmap->surface.get() : nullptr;
  }
  if (auto* w = Lookup<WindowDc>(hdc)) {
    if (state) *state = &w->state;
    return w->target;
  }
  return nullptr;
}

Surface* ScreenSurface() {
  // Ownership is given up on purpose, so the surface is never freed. The static is initialised
  // once; a failed allocation leaves null for good and is not retried.
  static Surface* screen = MakePermanentSurface(kScreenWidth, kScreenHeight, kScreenBpp).release();
  return screen;
}

}  // namespace pv::gdi

using pv::ObjectKind;
using pv::gdi::BitmapObject;
using pv::gdi::BrushObject;
using pv::gdi::MemoryDc;

// `hdc` is only checked, and null is accepted; the new DC takes nothing from it.
PVAPI HDC WINAPI CreateCompatibleDC(HDC hdc) {
  if (pv::EnterCall("CreateCompatibleDC")) return nullptr;
  if (hdc && !pv::gdi::IsDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto dc = std::make_unique<MemoryDc>();
  // Until a bitmap is selected, GetDeviceCaps therefore reports 1 for HORZRES, VERTRES and
  // BITSPIXEL.
  dc->bitmap = pv::gdi::StockBitmap();
  dc->state.brush = pv::gdi::StockWhiteBrush();
  HDC out = static_cast<HDC>(pv::InsertObject(std::move(dc)));
  if (!out) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return out;
}

PVAPI BOOL WINAPI DeleteDC(HDC hdc) {
  if (pv::EnterCall("DeleteDC")) return FALSE;
  // Declared outside the locked block so that the DC is destroyed after the lock is released.
  std::unique_ptr<pv::Object> gone;
  {
    std::lock_guard lock(pv::gdi::SelectionMutex());
    auto* dc = pv::Lookup<MemoryDc>(hdc);
    if (!dc) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The bitmap outlives the DC; it may go into another DC or be deleted from now on.
    if (auto* bitmap = pv::Lookup<BitmapObject>(dc->bitmap); bitmap && bitmap->selectedInto == hdc) {
      // The stock bitmap never gets here, since SelectObject leaves its mark null.
      bitmap->selectedInto = nullptr;
    }
    gone = pv::RemoveObject(hdc, ObjectKind::kMemoryDc);
  }
  return TRUE;
}

// The kind of `h` decides what is replaced, and the previous handle is returned so that the caller
// can put it back later. Regions end in the error path.
PVAPI HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  if (pv::EnterCall("SelectObject")) return nullptr;
  std::lock_guard lock(pv::gdi::SelectionMutex());
  switch (pv::KindOf(h)) {
    case ObjectKind::kBitmap: {
      auto* dc = pv::Lookup<MemoryDc>(hdc);  // only a memory DC holds a bitmap
      auto* bitmap = pv::Lookup<BitmapObject>(h);
      if (!dc || !bitmap) break;
      const HBITMAP previous = dc->bitmap;
      // This must precede the test for a bitmap in use: a bitmap selected again into its own DC is
      // already marked and would be refused.
      if (previous == h) return previous;
      // The stock bitmap sits in many DCs at once; any other bitmap in one at most.
      const bool stock = pv::IsStockObject(h);
      if (!stock && bitmap->selectedInto) return nullptr;
      // With A selected and B coming in, A's mark is cleared and B's set to this DC, so A can then
      // be deleted or selected elsewhere. Marks change only after the refusal above, so a refused
      // call alters nothing.
      if (auto* old = pv::Lookup<BitmapObject>(previous); old && old->selectedInto == hdc) old->selectedInto = nullptr;
      if (!stock) bitmap->selectedInto = hdc;
      dc->bitmap = static_cast<HBITMAP>(h);
      return previous;
    }
    case ObjectKind::kBrush: {
      pv::gdi::DcState* state = pv::gdi::StateOf(hdc);
      if (!state) break;
      const HBRUSH previous = state->brush;
      // Brushes carry no mark, so one brush may be selected into several DCs at once.
      state->brush = static_cast<HBRUSH>(h);
      return previous;
    }
    default:
      break;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// Device contexts are refused here; a memory DC goes through DeleteDC.
PVAPI BOOL WINAPI DeleteObject(HGDIOBJ h) {
  if (pv::EnterCall("DeleteObject")) return FALSE;
  const ObjectKind kind = pv::KindOf(h);
  if (kind != ObjectKind::kBitmap && kind != ObjectKind::kBrush && kind != ObjectKind::kRegion) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (pv::IsStockObject(h)) return TRUE;  // stock objects are never deleted; asking is no error
  // Outlives the lock below, so a bitmap's pixel memory is released without holding up other
  // threads' selections.
  std::unique_ptr<pv::Object> gone;
  {
    std::lock_guard lock(pv::gdi::SelectionMutex());
    if (kind == ObjectKind::kBitmap) {
      auto* bitmap = pv::Lookup<BitmapObject>(h);
      if (bitmap && bitmap->selectedInto) return FALSE;  // select it out of its DC first
    }
    // The mark is tested and the handle removed under one lock, so no selection can slip in
    // between. The kind was read before locking, so another thread may have deleted the object
    // first; `gone` is then empty.
    gone = pv::RemoveObject(h, kind);
  }
  if (!gone) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Answers for bitmaps only. The parameter `pv` does not hide the namespace, because a name before
// :: is looked up among namespaces and types only.
PVAPI int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv) {
  if (pv::EnterCall("GetObjectA")) return 0;
  auto* bitmap = pv::Lookup<BitmapObject>(h);
  if (!bitmap || !bitmap->surface) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!pv) return int(sizeof(BITMAP));
  if (c <= 0) return 0;
  const pv::gdi::Surface& s = *bitmap->surface;
  // A DIB section reports its real stride, a device-dependent bitmap the word-aligned row: 3
  // pixels at 24 bits take 9 bytes and are reported as 10.
  size_t rowBytes = s.stride;
  if (!bitmap->isDibSection && !pv::gdi::DdbRowBytes(s.width, s.bpp, &rowBytes)) return 0;
  BITMAP bm{};
  bm.bmType = 0;
  bm.bmWidth = s.width;
  bm.bmHeight = s.height;
  bm.bmWidthBytes = LONG(rowBytes);
  bm.bmPlanes = 1;
  bm.bmBitsPixel = WORD(s.bpp);
  bm.bmBits = bitmap->isDibSection ? s.memory.get() : nullptr;
  // A DIB section asked for a DIBSECTION gets its BITMAP part only.
  const size_t n = size_t(c) < sizeof bm ? size_t(c) : sizeof bm;
  // A short buffer gets only the leading bytes: with c = 4 just bmType is copied and 4 is
  // returned.
  std::memcpy(pv, &bm, n);
  return int(n);
}

PVAPI DWORD WINAPI GetObjectType(HGDIOBJ h) {
  if (pv::EnterCall("GetObjectType")) return 0;
  switch (pv::KindOf(h)) {
    case ObjectKind::kBitmap:
      return OBJ_BITMAP;
    case ObjectKind::kBrush:
      return OBJ_BRUSH;
    case ObjectKind::kRegion:
      return OBJ_REGION;
    case ObjectKind::kMemoryDc:
      return OBJ_MEMDC;
    case ObjectKind::kWindowDc:
      return OBJ_DC;
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
  }
}

PVAPI HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  if (pv::EnterCall("GetCurrentObject")) return nullptr;
  // Keeps the read from overlapping a SelectObject on another thread.
  std::lock_guard lock(pv::gdi::SelectionMutex());
  switch (type) {
    case OBJ_BITMAP:
      if (auto* dc = pv::Lookup<MemoryDc>(hdc)) return dc->bitmap;
      return nullptr;  // a window's or the screen's DC holds no bitmap
    case OBJ_BRUSH:
      if (pv::gdi::DcState* state = pv::gdi::StateOf(hdc)) return state->brush;
      return nullptr;
    default:
      return nullptr;
  }
}

// Sizes and depth describe the surface the DC draws on: a memory DC holding a 640 x 480 bitmap
// reports 640 and 480, not the screen's size. The dots per inch are the same for every DC with a
// surface.
PVAPI int WINAPI GetDeviceCaps(HDC hdc, int index) {
  if (pv::EnterCall("GetDeviceCaps")) return 0;
  const pv::gdi::Surface* s = pv::gdi::DcSurface(hdc);
  if (!s) return 0;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return pv::gdi::ScreenDpi();
    case BITSPIXEL:
      return s->bpp;
    case PLANES:
      return 1;
    case HORZRES:
      return s->width;
    case VERTRES:
      return s->height;
    default:
      return 0;
  }
}
