// The GDI objects of the handle table and the look-ups that the entry points share.
#pragma once

#include <memory>

#include "platform/core/handles.h"
#include "platform/gdi/surface.h"

namespace pv::gdi {

struct BitmapObject : Object {
  static constexpr ObjectKind kKind = ObjectKind::kBitmap;
  BitmapObject() : Object(kKind) {}
  ~BitmapObject() override;

  std::unique_ptr<Surface> surface;
  bool isDibSection = false;  // made by CreateDIBSection: its memory is the caller's view of the bits
  HDC selectedInto = nullptr; // the memory DC that holds it, if any (a bitmap is in at most one DC)
};

struct BrushObject : Object {
  static constexpr ObjectKind kKind = ObjectKind::kBrush;
  BrushObject() : Object(kKind) {}
  COLORREF color = 0;
};

// State that every kind of device context has.
struct DcState {
  int stretchMode = BLACKONWHITE;
  POINT brushOrigin{0, 0};
  HBRUSH brush = nullptr;  // selected brush; the stock white brush at first
};

struct MemoryDc : Object {
  static constexpr ObjectKind kKind = ObjectKind::kMemoryDc;
  MemoryDc() : Object(kKind) {}
  DcState state;
  HBITMAP bitmap = nullptr;  // the selected bitmap; the 1 x 1 monochrome stock bitmap at first
};

// The device context of a window's client area, or of the screen (window = null). It draws onto a
// surface that its owner keeps; the owner outlives the DC (ReleaseDC comes before DestroyWindow).
struct WindowDc : Object {
  static constexpr ObjectKind kKind = ObjectKind::kWindowDc;
  WindowDc() : Object(kKind) {}
  DcState state;
  HWND window = nullptr;
  Surface* target = nullptr;
};

// The surface a DC draws on (its selected bitmap, its window, the screen), or null for a handle that
// is not a live DC. `state` receives the DC's state when not null.
Surface* DcSurface(HDC hdc, DcState** state = nullptr);

// The screen's surface (1920 x 1080, kScreenBpp bits a pixel), made on first use.
Surface* ScreenSurface();

}  // namespace pv::gdi
