// Reading back the GIF files that the export writes, independently of the writer: the blocks of the
// file as they lie (GIF89a, 17. to 27.), the LZW codes of an image, and its pixel indices decoded by
// a plain table decoder. Also the bytes of a file and their FNV-1a hash, for pinned files.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pv::test {

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint32_t hash = 2166136261u;
  for (uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

struct GifExportFrame {
  bool hasControl = false;
  uint8_t controlPacked = 0xFF;
  int delay = -1;  // hundredths of a second
  uint8_t transparentIndex = 0xFF;
  int left = -1, top = -1, width = 0, height = 0;
  uint8_t descriptorPacked = 0xFF;
  int minimumCodeSize = 0;
  std::vector<int> subBlockLengths;
  std::vector<uint8_t> data;  // the sub-blocks' bytes, joined
};

struct GifExportFile {
  std::string signature;
  int width = 0, height = 0;
  uint8_t packed = 0, background = 0xFF, aspect = 0xFF;
  std::vector<uint8_t> globalTable;  // red, green, blue
  bool hasLoop = false;
  int repeat = -1;
  std::vector<GifExportFrame> frames;
  bool trailer = false;
  size_t trailerOffset = 0;  // where the trailer lies
};

namespace detail {

class CGifCursor {
 public:
  explicit CGifCursor(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool U8(uint8_t* v) {
    if (at_ >= bytes_.size()) return false;
    *v = bytes_[at_++];
    return true;
  }
  bool U16(int* v) {
    uint8_t lo = 0, hi = 0;
    if (!U8(&lo) || !U8(&hi)) return false;
    *v = lo | hi << 8;
    return true;
  }
  bool Take(size_t n, std::vector<uint8_t>* out) {
    if (bytes_.size() - at_ < n) return false;
    out->insert(out->end(), bytes_.begin() + long(at_), bytes_.begin() + long(at_ + n));
    at_ += n;
    return true;
  }
  // Data sub-blocks up to their terminator, joined.
  bool SubBlocks(std::vector<uint8_t>* out, std::vector<int>* lengths = nullptr) {
    for (;;) {
      uint8_t n = 0;
      if (!U8(&n)) return false;
      if (n == 0) return true;
      if (lengths != nullptr) lengths->push_back(n);
      if (!Take(n, out)) return false;
    }
  }
  size_t At() const { return at_; }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

}  // namespace detail

// The blocks of a GIF file; false at the first that does not parse.
inline bool ParseGifExport(const std::vector<uint8_t>& bytes, GifExportFile* file) {
  detail::CGifCursor in(bytes);
  std::vector<uint8_t> signature;
  if (!in.Take(6, &signature)) return false;
  file->signature.assign(signature.begin(), signature.end());
  if (!in.U16(&file->width) || !in.U16(&file->height) || !in.U8(&file->packed) || !in.U8(&file->background) ||
      !in.U8(&file->aspect)) {
    return false;
  }
  if ((file->packed & 0x80) != 0 && !in.Take(3u << ((file->packed & 7) + 1), &file->globalTable)) return false;
  GifExportFrame pending;
  for (;;) {
    uint8_t introducer = 0;
    if (!in.U8(&introducer)) return false;
    if (introducer == 0x3B) {
      file->trailer = true;
      file->trailerOffset = in.At() - 1;
      return true;
    }
    if (introducer == 0x21) {
      uint8_t label = 0, size = 0;
      if (!in.U8(&label) || !in.U8(&size)) return false;
      std::vector<uint8_t> body;
      if (!in.Take(size, &body)) return false;
      std::vector<uint8_t> rest;
      if (!in.SubBlocks(&rest)) return false;
      if (label == 0xF9 && size == 4) {
        pending.hasControl = true;
        pending.controlPacked = body[0];
        pending.delay = body[1] | body[2] << 8;
        pending.transparentIndex = body[3];
      } else if (label == 0xFF && size == 11 && std::string(body.begin(), body.end()) == "NETSCAPE2.0") {
        if (rest.size() != 3 || rest[0] != 1) return false;
        file->hasLoop = true;
        file->repeat = rest[1] | rest[2] << 8;
      }
      continue;
    }
    if (introducer != 0x2C) return false;
    GifExportFrame& frame = pending;
    uint8_t minimum = 0;
    if (!in.U16(&frame.left) || !in.U16(&frame.top) || !in.U16(&frame.width) || !in.U16(&frame.height) ||
        !in.U8(&frame.descriptorPacked)) {
      return false;
    }
    if ((frame.descriptorPacked & 0x80) != 0) return false;  // the writer makes no local tables
    if (!in.U8(&minimum)) return false;
    frame.minimumCodeSize = minimum;
    if (!in.SubBlocks(&frame.data, &frame.subBlockLengths)) return false;
    file->frames.push_back(frame);
    pending = GifExportFrame{};
  }
}

// The codes of an image's data, each `width` bits, least significant bit first: as many as `count`.
inline std::vector<int> FixedWidthCodes(const std::vector<uint8_t>& data, int width, int count) {
  std::vector<int> codes;
  size_t bit = 0;
  for (int k = 0; k < count && bit + size_t(width) <= data.size() * 8; ++k) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
    codes.push_back(code);
  }
  return codes;
}

// The pixel indices of an image, decoded as the format describes it; false on a code that the
// table does not hold, a stream without an end code, or a pixel count other than `pixels`.
inline bool DecodeGifIndices(int minimumCodeSize, const std::vector<uint8_t>& data, size_t pixels,
                             std::vector<uint8_t>* indices) {
  const int clear = 1 << minimumCodeSize;
  const int end = clear + 1;
  std::vector<int> prefix(4096, -1);
  std::vector<uint8_t> suffix(4096, 0);
  std::vector<uint8_t> first(4096, 0);
  for (int i = 0; i < clear; ++i) {
    suffix[size_t(i)] = uint8_t(i);
    first[size_t(i)] = uint8_t(i);
  }
  int width = minimumCodeSize + 1;
  int next = clear + 2;
  int previous = -1;
  size_t bit = 0;
  std::vector<uint8_t> string;
  indices->clear();
  for (;;) {
    if (bit + size_t(width) > data.size() * 8) return false;
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
    if (code == clear) {
      width = minimumCodeSize + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end) break;
    if (previous < 0) {
      if (code >= clear) return false;
      indices->push_back(uint8_t(code));
      previous = code;
      continue;
    }
    int walk = code;
    uint8_t head = 0;
    if (code < next) {
      head = first[size_t(code)];
    } else if (code == next) {
      head = first[size_t(previous)];
    } else {
      return false;
    }
    if (next < 4096) {
      prefix[size_t(next)] = previous;
      suffix[size_t(next)] = head;
      first[size_t(next)] = first[size_t(previous)];
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    string.clear();
    for (; walk >= clear + 2; walk = prefix[size_t(walk)]) string.push_back(suffix[size_t(walk)]);
    string.push_back(uint8_t(walk));
    indices->insert(indices->end(), string.rbegin(), string.rend());
    previous = code;
  }
  return indices->size() == pixels;
}

}  // namespace pv::test
