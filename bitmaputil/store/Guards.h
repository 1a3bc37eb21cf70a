// Guards for the resources that the store's operations acquire and release within one call: files,
// device contexts, selections, brushes, bitmaps and regions not yet handed on, global memory and COM
// objects.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/win32.h"

// A buffered file stream, closed when it goes. A writer that must know whether the close flushed
// everything closes it itself: std::fclose(file.release()).
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using CFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for binary reading ("rb"); null when it cannot be. A directory is no file to read:
// the C library of some systems opens one all the same and fails only the first read from it, so a
// stream whose first read fails counts as a file that cannot be opened.
// With a buffer, the stream reads through it (it must outlive the stream); without one, or should the
// stream refuse it, the stream keeps its own small buffer, and either reads the same bytes.
inline CFile OpenToRead(const char* path, char* buffer = nullptr, size_t bufferBytes = 0) {
  CFile file(std::fopen(path, "rb"));
  if (file == nullptr) return file;
  if (buffer != nullptr) (void)std::setvbuf(file.get(), buffer, _IOFBF, bufferBytes);
  if (std::fgetc(file.get()) == EOF && std::ferror(file.get())) return nullptr;
  std::rewind(file.get());
  return file;
}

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

// A movable global memory block, freed when it goes.
class CGlobalBlock {
 public:
  explicit CGlobalBlock(size_t bytes) : block_(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes)) {}
  ~CGlobalBlock() {
    if (block_ != nullptr) GlobalFree(block_);
  }
  CGlobalBlock(const CGlobalBlock&) = delete;
  CGlobalBlock& operator=(const CGlobalBlock&) = delete;
  HGLOBAL Get() const { return block_; }

 private:
  HGLOBAL block_;
};

// The memory of a global block, locked while the guard lives.
class CGlobalLock {
 public:
  explicit CGlobalLock(HGLOBAL block) : block_(block), memory_(static_cast<BYTE*>(GlobalLock(block))) {}
  ~CGlobalLock() {
    if (memory_ != nullptr) GlobalUnlock(block_);
  }
  CGlobalLock(const CGlobalLock&) = delete;
  CGlobalLock& operator=(const CGlobalLock&) = delete;
  BYTE* Get() const { return memory_; }

 private:
  HGLOBAL block_;
  BYTE* memory_;
};

// A solid brush for one fill.
class CSolidBrush {
 public:
  explicit CSolidBrush(COLORREF colour) : brush_(CreateSolidBrush(colour)) {}
  ~CSolidBrush() {
    if (brush_ != nullptr) DeleteObject(brush_);
  }
  CSolidBrush(const CSolidBrush&) = delete;
  CSolidBrush& operator=(const CSolidBrush&) = delete;
  HBRUSH Get() const { return brush_; }

 private:
  HBRUSH brush_;
};

// A GDI object (a bitmap, a region) that is deleted unless it is handed on.
template <class Handle>
class COwnedObject {
 public:
  explicit COwnedObject(Handle object = nullptr) : object_(object) {}
  ~COwnedObject() {
    if (object_ != nullptr) DeleteObject(object_);
  }
  COwnedObject(const COwnedObject&) = delete;
  COwnedObject& operator=(const COwnedObject&) = delete;
  Handle Get() const { return object_; }
  Handle Release() {
    Handle object = object_;
    object_ = nullptr;
    return object;
  }
  // Deletes the object held and holds `object` in its place.
  void Reset(Handle object) {
    if (object_ != nullptr) DeleteObject(object_);
    object_ = object;
  }

 private:
  Handle object_;
};
using COwnedBitmap = COwnedObject<HBITMAP>;
using COwnedRegion = COwnedObject<HRGN>;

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
