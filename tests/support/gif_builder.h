// GIF files built block by block for the tests of the animation loader, so that every field of a
// fixture is visible where the test makes it:
//
//   const std::vector<uint8_t> file = CGifBuilder(20, 20, kPalette)   // logical screen, global table
//       .Loop(0)                                                      // NETSCAPE2.0 loop block
//       .Control(kDisposalKeep, 10)                                   // Graphic Control Extension
//       .Image(Filled(0, 0, 20, 20, 1))                               // Image Descriptor and data
//       .Trailer()
//       .Bytes();
//
// Colours are 0xRRGGBB. The image data is real LZW (GIF89a, Appendix F) with a growing code table, so
// the decoder reads the fixtures as it reads files from elsewhere.
//
// Header-only on purpose: tests/support/*.cpp go into every test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pv::test {

// GIF89a, 23. Graphic Control Extension: disposal methods.
constexpr int kDisposalNone = 0;
constexpr int kDisposalKeep = 1;
constexpr int kDisposalRestoreBackground = 2;
constexpr int kDisposalRestorePrevious = 3;
constexpr int kNoTransparency = -1;

// One image: its rectangle on the logical screen, one colour index a pixel (rows top first), and its
// own colour table when it has one.
struct GifImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> indices;
  std::vector<uint32_t> localTable;
};

// An image whose pixel (x, y) of its own rectangle has the index index(x, y).
inline GifImage Indexed(int left, int top, int width, int height, const std::function<uint8_t(int, int)>& index) {
  GifImage image{left, top, width, height, {}, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.indices.push_back(index(x, y));
  }
  return image;
}

inline GifImage Filled(int left, int top, int width, int height, uint8_t index) {
  return Indexed(left, top, width, height, [index](int, int) { return index; });
}

inline GifImage WithLocalTable(GifImage image, std::vector<uint32_t> table) {
  image.localTable = std::move(table);
  return image;
}

namespace detail {

inline void PutLe16(std::vector<uint8_t>* out, int value) {
  out->push_back(uint8_t(value));
  out->push_back(uint8_t(value >> 8));
}

// The table size field of a packed byte for `entries` colours: the table holds 2^(field + 1) entries,
// at least 2 and enough for all of them.
inline int TableSizeField(size_t entries) {
  int field = 0;
  while ((size_t(2) << field) < entries && field < 7) ++field;
  return field;
}

inline void PutTable(std::vector<uint8_t>* out, const std::vector<uint32_t>& table) {
  const size_t entries = size_t(2) << TableSizeField(table.size());
  for (size_t i = 0; i < entries; ++i) {
    const uint32_t rgb = i < table.size() ? table[i] : 0;
    out->push_back(uint8_t(rgb >> 16));
    out->push_back(uint8_t(rgb >> 8));
    out->push_back(uint8_t(rgb));
  }
}

// Bytes as data sub-blocks of at most 255 bytes, and the block terminator.
inline void PutSubBlocks(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, bytes.size() - at);
    out->push_back(uint8_t(n));
    out->insert(out->end(), bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
  }
  out->push_back(0);
}

// GIF89a, Appendix F: variable-length LZW codes, least significant bit first. The code size grows when
// the next free code no longer fits, and a clear code starts over when the table is full, as giflib's
// encoder does.
inline std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, int minCodeSize) {
  const unsigned clear = 1u << minCodeSize;
  const unsigned end = clear + 1;
  constexpr unsigned kTableLimit = 4095;
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int pending = 0;
  int codeSize = minCodeSize + 1;
  unsigned next = end + 1;
  std::unordered_map<uint32_t, unsigned> table;
  auto put = [&](unsigned code) {
    bits |= uint32_t(code) << pending;
    pending += codeSize;
    while (pending >= 8) {
      bytes.push_back(uint8_t(bits));
      bits >>= 8;
      pending -= 8;
    }
    if (next >= (1u << codeSize) && codeSize < 12) ++codeSize;
  };
  put(clear);
  if (!indices.empty()) {
    unsigned prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
      const uint32_t key = (uint32_t(prefix) << 8) | indices[i];
      if (auto found = table.find(key); found != table.end()) {
        prefix = found->second;
        continue;
      }
      put(prefix);
      if (next >= kTableLimit) {
        put(clear);
        table.clear();
        next = end + 1;
        codeSize = minCodeSize + 1;
      } else {
        table.emplace(key, next++);
      }
      prefix = indices[i];
    }
    put(prefix);
  }
  put(end);
  if (pending > 0) bytes.push_back(uint8_t(bits));
  return bytes;
}

}  // namespace detail

class CGifBuilder {
 public:
  // "GIF89a" and the Logical Screen Descriptor; an empty table for a file without a global one.
  CGifBuilder(int width, int height, const std::vector<uint32_t>& globalTable, int backgroundIndex = 0) {
    const char* signature = "GIF89a";
    bytes_.assign(signature, signature + 6);
    detail::PutLe16(&bytes_, width);
    detail::PutLe16(&bytes_, height);
    // Bit 7: a global table; bits 4 to 6: 8 bits of colour resolution; bits 0 to 2: the table's size.
    const int sizeField = detail::TableSizeField(globalTable.size());
    bytes_.push_back(uint8_t(globalTable.empty() ? 0x70 : 0xF0 | sizeField));
    bytes_.push_back(uint8_t(backgroundIndex));
    bytes_.push_back(0);  // pixel aspect ratio: none given
    if (!globalTable.empty()) detail::PutTable(&bytes_, globalTable);
  }

  // An application extension: its 11-byte identifier and one data sub-block.
  CGifBuilder& Application(const std::string& identifier, const std::vector<uint8_t>& firstSubBlock) {
    bytes_.insert(bytes_.end(), {0x21, 0xFF, 11});
    for (size_t i = 0; i < 11; ++i) bytes_.push_back(i < identifier.size() ? uint8_t(identifier[i]) : 0);
    detail::PutSubBlocks(&bytes_, firstSubBlock);
    return *this;
  }

  // The NETSCAPE2.0 loop block: sub-block 1 with the number of repeats (0: for ever).
  CGifBuilder& Loop(int repeats) {
    return Application("NETSCAPE2.0", {1, uint8_t(repeats), uint8_t(repeats >> 8)});
  }

  CGifBuilder& Control(int disposal, int delay, int transparentIndex = kNoTransparency) {
    bytes_.insert(bytes_.end(), {0x21, 0xF9, 4});
    bytes_.push_back(uint8_t((disposal << 2) | (transparentIndex != kNoTransparency ? 1 : 0)));
    detail::PutLe16(&bytes_, delay);
    bytes_.push_back(uint8_t(transparentIndex != kNoTransparency ? transparentIndex : 0));
    bytes_.push_back(0);  // block terminator
    return *this;
  }

  CGifBuilder& Comment(const std::string& text) {
    bytes_.insert(bytes_.end(), {0x21, 0xFE});
    detail::PutSubBlocks(&bytes_, std::vector<uint8_t>(text.begin(), text.end()));
    return *this;
  }

  // Image Descriptor, local table, LZW minimum code size and the data sub-blocks.
  CGifBuilder& Image(const GifImage& image) {
    bytes_.push_back(0x2C);
    detail::PutLe16(&bytes_, image.left);
    detail::PutLe16(&bytes_, image.top);
    detail::PutLe16(&bytes_, image.width);
    detail::PutLe16(&bytes_, image.height);
    // Bit 7: a local table; bit 6 (interlace) clear; bits 0 to 2: the table's size.
    bytes_.push_back(uint8_t(image.localTable.empty() ? 0 : 0x80 | detail::TableSizeField(image.localTable.size())));
    if (!image.localTable.empty()) detail::PutTable(&bytes_, image.localTable);
    constexpr int kMinCodeSize = 8;  // any index of a byte
    bytes_.push_back(kMinCodeSize);
    detail::PutSubBlocks(&bytes_, detail::LzwEncode(image.indices, kMinCodeSize));
    return *this;
  }

  CGifBuilder& Raw(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  CGifBuilder& Trailer() {
    bytes_.push_back(0x3B);
    return *this;
  }

  size_t Size() const { return bytes_.size(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace pv::test
