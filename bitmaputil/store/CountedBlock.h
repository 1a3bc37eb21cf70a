// Memory that counts against the platform's bitmap ceiling as the frames do: the pixel memory of a DIB
// section of its own. The whole-picture buffers of the writers and of the PNG loader are such blocks,
// so that a small file that describes a huge picture fails at the ceiling, as its frames would, and
// cannot make the module take more memory than the ceiling allows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

class CCountedBlock {
 public:
  CCountedBlock() = default;
  // A zero-filled block of at least `bytes` bytes; Get() is null when it cannot be had.
  explicit CCountedBlock(size_t bytes) { Allocate(bytes); }
  ~CCountedBlock() { Release(); }
  CCountedBlock(const CCountedBlock&) = delete;
  CCountedBlock& operator=(const CCountedBlock&) = delete;

  bool Allocate(size_t bytes) {
    Release();
    // Rows of 1024 pixels of 32 bits: 4096 bytes a row, as many rows as the bytes need.
    constexpr LONG kRowPixels = 1024;
    constexpr size_t kRowBytes = size_t(kRowPixels) * 4;
    const size_t rows = bytes / kRowBytes + (bytes % kRowBytes != 0 ? 1 : 0);
    if (rows > size_t(INT32_MAX)) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kRowPixels;
    info.bmiHeader.biHeight = LONG(rows == 0 ? 1 : rows);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    section_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section_ != nullptr && bits == nullptr) Release();
    bits_ = section_ != nullptr ? static_cast<BYTE*>(bits) : nullptr;
    return bits_ != nullptr;
  }
  void Release() {
    if (section_ != nullptr) DeleteObject(section_);
    section_ = nullptr;
    bits_ = nullptr;
  }
  // Hands the block over; this one is empty afterwards.
  void MoveTo(CCountedBlock& other) {
    other.Release();
    other.section_ = section_;
    other.bits_ = bits_;
    section_ = nullptr;
    bits_ = nullptr;
  }
  BYTE* Get() const { return bits_; }

 private:
  HBITMAP section_ = nullptr;
  BYTE* bits_ = nullptr;
};
