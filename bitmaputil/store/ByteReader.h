// A bounds-checked cursor over the untrusted bytes of a file that the module's own decoders read, and
// the checked size product that every buffer size goes through. Every read reports failure instead of
// reading past the end, so a decoder needs no length bookkeeping of its own:
//
//   if (!in.ReadU8(&width)) return Fail();
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CByteReader {
 public:
  CByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Position() const { return position_; }
  size_t Remaining() const { return size_ - position_; }

  [[nodiscard]] bool Seek(size_t position) {
    if (position > size_) return false;
    position_ = position;
    return true;
  }
  [[nodiscard]] bool ReadU8(uint8_t* value) {
    if (Remaining() < 1) return false;
    *value = data_[position_++];
    return true;
  }
  [[nodiscard]] bool ReadU32BE(uint32_t* value) {
    if (Remaining() < 4) return false;
    const uint8_t* p = data_ + position_;
    *value = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    position_ += 4;
    return true;
  }
  // The next `count` bytes equal `expected`; consumed either way when present.
  [[nodiscard]] bool ReadTag(const void* expected, size_t count) {
    const uint8_t* p = Take(count);
    return p != nullptr && std::memcmp(p, expected, count) == 0;
  }
  // A view of the next `count` bytes, consumed; null when fewer remain.
  [[nodiscard]] const uint8_t* Take(size_t count) {
    if (count > Remaining()) return nullptr;
    const uint8_t* p = data_ + position_;
    position_ += count;
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// a * b into *product; false when the product does not fit in size_t.
[[nodiscard]] inline bool CheckedMul(size_t a, size_t b, size_t* product) {
  if (b != 0 && a > SIZE_MAX / b) return false;
  *product = a * b;
  return true;
}
