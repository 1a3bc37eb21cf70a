// A bounds-checked cursor over untrusted bytes. Every read reports failure instead of reading past the
// end, so parsers need no length bookkeeping of their own:
//
//   if (!in.ReadU16LE(&width)) return Fail();
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pv {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Position() const { return pos_; }
  size_t Size() const { return size_; }
  size_t Remaining() const { return size_ - pos_; }
  const uint8_t* Data() const { return data_; }

  [[nodiscard]] bool Seek(size_t position) {
    if (position > size_) return false;
    pos_ = position;
    return true;
  }
  [[nodiscard]] bool Skip(size_t count) {
    if (count > Remaining()) return false;
    pos_ += count;
    return true;
  }
  [[nodiscard]] bool ReadU8(uint8_t* v) {
    if (Remaining() < 1) return false;
    *v = data_[pos_++];
    return true;
  }
  [[nodiscard]] bool ReadU16LE(uint16_t* v) {
    if (Remaining() < 2) return false;
    *v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  [[nodiscard]] bool ReadU16BE(uint16_t* v) {
    if (Remaining() < 2) return false;
    *v = uint16_t((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  [[nodiscard]] bool ReadU32LE(uint32_t* v) {
    if (Remaining() < 4) return false;
    *v = uint32_t(data_[pos_]) | (uint32_t(data_[pos_ + 1]) << 8) | (uint32_t(data_[pos_ + 2]) << 16) |
         (uint32_t(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return true;
  }
  [[nodiscard]] bool ReadI32LE(int32_t* v) {
    uint32_t u;
    if (!ReadU32LE(&u)) return false;
    std::memcpy(v, &u, 4);
    return true;
  }
  [[nodiscard]] bool ReadBytes(void* out, size_t count) {
    if (count > Remaining()) return false;
    std::memcpy(out, data_ + pos_, count);
    pos_ += count;
    return true;
  }
  // A view of the next `count` bytes, consumed; null when fewer remain.
  [[nodiscard]] const uint8_t* Take(size_t count) {
    if (count > Remaining()) return nullptr;
    const uint8_t* p = data_ + pos_;
    pos_ += count;
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// a * b into *out; false when the product does not fit.
[[nodiscard]] inline bool CheckedMul(size_t a, size_t b, size_t* out) {
  return !__builtin_mul_overflow(a, b, out);
}
[[nodiscard]] inline bool CheckedAdd(size_t a, size_t b, size_t* out) {
  return !__builtin_add_overflow(a, b, out);
}

}  // namespace pv
