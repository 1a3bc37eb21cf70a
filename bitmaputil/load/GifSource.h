// Where the animated GIF loader reads a walked file's bytes from while it makes the frames: the
// file's bytes in memory, as a caller hands them over, or the file itself, so that the load chain
// need not hold the whole file while every frame exists.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/win32.h"

class CGIFByteSource {
 public:
  explicit CGIFByteSource(size_t size) : size_(size) {}
  virtual ~CGIFByteSource() = default;
  // The file's size as the walk saw it: an entry of the list that reaches beyond it names no image.
  size_t Size() const { return size_; }
  // `count` bytes from offset `at` into `out`; false when they cannot all be had.
  [[nodiscard]] virtual bool Read(size_t at, size_t count, BYTE* out) = 0;
  // The bytes of an image that the walk found at `at`, `count` of them, into `out`; false when they
  // cannot all be had or are no longer an image.
  [[nodiscard]] virtual bool ReadImage(size_t at, size_t count, BYTE* out) { return Read(at, count, out); }

 private:
  size_t size_;
};

// The file's bytes, held by the caller for as long as the source is used.
class CGIFMemorySource final : public CGIFByteSource {
 public:
  CGIFMemorySource(const BYTE* data, size_t size) : CGIFByteSource(data == nullptr ? 0 : size), data_(data) {}
  [[nodiscard]] bool Read(size_t at, size_t count, BYTE* out) override;

 private:
  const BYTE* data_;
};

// A file open since the walk, read again where each frame's bytes lie. A file cut short or rewritten
// since then gives a read that fails for the frames it touches, never bytes from beyond its end.
class CGIFFileSource final : public CGIFByteSource {
 public:
  // `size`: the file's size when it was walked.
  CGIFFileSource(std::FILE* file, size_t size) : CGIFByteSource(size), file_(file) {}
  [[nodiscard]] bool Read(size_t at, size_t count, BYTE* out) override;
  [[nodiscard]] bool ReadImage(size_t at, size_t count, BYTE* out) override;

 private:
  std::FILE* file_;
};
