// Guards for the platform resources that the store's operations acquire and release within one call:
// device contexts, selections and COM objects.
#pragma once

#include "platform/win32.h"

// A device context of GetDC (a window's, or the screen's for no window), released when it goes.
class CWindowDc {
 public:
  explicit CWindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~CWindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  CWindowDc(const CWindowDc&) = delete;
  CWindowDc& operator=(const CWindowDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// A memory device context that lives for one call.
class CMemoryDc {
 public:
  CMemoryDc() : dc_(CreateCompatibleDC(nullptr)) {}
  ~CMemoryDc() {
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  CMemoryDc(const CMemoryDc&) = delete;
  CMemoryDc& operator=(const CMemoryDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
};

// Selects an object into a device context and, when it goes, the previous object back.
class CSelection {
 public:
  CSelection(HDC dc, HGDIOBJ object)
      : dc_(dc), previous_(dc != nullptr && object != nullptr ? SelectObject(dc, object) : nullptr) {}
  ~CSelection() {
    if (Ok()) SelectObject(dc_, previous_);
  }
  CSelection(const CSelection&) = delete;
  CSelection& operator=(const CSelection&) = delete;
  bool Ok() const { return previous_ != nullptr && previous_ != HGDI_ERROR; }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// A COM interface pointer released once when it goes.
template <class T>
class CReleaser {
 public:
  CReleaser() = default;
  ~CReleaser() {
    if (object_ != nullptr) object_->Release();
  }
  CReleaser(const CReleaser&) = delete;
  CReleaser& operator=(const CReleaser&) = delete;
  T* Get() const { return object_; }
  T** Place() { return &object_; }
  void** PlaceVoid() { return reinterpret_cast<void**>(&object_); }

 private:
  T* object_ = nullptr;
};
