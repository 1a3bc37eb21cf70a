#include "host/LoadFailure.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "host/System.h"
#include "host/PlatformExtras.h"
#include "host/SystemFiles.h"

namespace pictavo {
namespace {

// The platform's own ceiling: one bitmap of at most 1 GiB, all of them at most 4 GiB.
constexpr uint64_t kPlatformBitmapCeiling = uint64_t(1) << 30;
constexpr uint64_t kPlatformTotalCeiling = uint64_t(4) << 30;
// Bitmaps compatible with the screen have 4 bytes a pixel.
constexpr uint64_t kBytesPerPixel = 4;
// The part of a file that is looked at whole: enough for every header and a JPEG's frame marker
// behind its metadata blocks; the rest of a file is only streamed.
constexpr size_t kHeadBytes = 1 << 20;
constexpr size_t kBlockBytes = 1 << 16;
constexpr uint64_t kMegabyte = 1 << 20;

size_t bitmapCeiling = size_t(std::min<uint64_t>(kPlatformBitmapCeiling, SIZE_MAX));
uint64_t ceilingShares = 1;

struct FileLook {
  bool readable = false;
  uint64_t size = 0;
  std::vector<uint8_t> head;  // the first kHeadBytes bytes, or fewer
  int last = -1;              // the last byte, -1 for an empty file
};

// The signatures of the formats are at most this long.
constexpr size_t kSignatureBytes = 8;

FileLook Look(const std::string& path, size_t headBytes = kHeadBytes) {
  FileLook look;
  std::ifstream in(FileSystemPath(path), std::ios::binary);
  if (!in) return look;
  look.readable = true;
  look.head.resize(headBytes);
  in.read(reinterpret_cast<char*>(look.head.data()), std::streamsize(headBytes));
  look.head.resize(size_t(in.gcount()));
  in.clear();
  in.seekg(0, std::ios::end);
  look.size = uint64_t(std::max<std::streamoff>(0, in.tellg()));
  if (look.size > 0) {
    in.seekg(-1, std::ios::end);
    look.last = in.get();
  }
  return look;
}

// Whether 0xFF 0xD9 follows the last 0xFF 0xDA (start of scan) of the file, streamed in blocks.
bool JpegEndsItsLastScan(const std::string& path) {
  std::ifstream in(FileSystemPath(path), std::ios::binary);
  std::vector<char> block(kBlockBytes);
  bool scanSeen = false;
  bool endAfterScan = false;
  bool afterFF = false;
  while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) {
    const size_t got = size_t(in.gcount());
    for (size_t i = 0; i < got; ++i) {
      const uint8_t byte = uint8_t(block[i]);
      if (afterFF && byte == 0xDA) {
        scanSeen = true;
        endAfterScan = false;
      } else if (afterFF && byte == 0xD9 && scanSeen) {
        endAfterScan = true;
      }
      afterFF = byte == 0xFF;
    }
  }
  return endAfterScan;
}

bool Starts(const std::vector<uint8_t>& head, std::initializer_list<uint8_t> magic) {
  return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
}

// The format that a file's first bytes name, as SniffFormat tells it.
std::string FormatOfHead(const std::vector<uint8_t>& head) {
  if (Starts(head, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "png";
  if (Starts(head, {'G', 'I', 'F', '8'})) return "gif";
  if (Starts(head, {0xFF, 0xD8, 0xFF})) return "jpeg";
  if (Starts(head, {'B', 'M'})) return "bmp";
  return {};
}

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | (at + size_t(i) < b.size() ? b[at + size_t(i)] : 0);
  return value;
}

uint32_t Be(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | (at + size_t(i) < b.size() ? b[at + size_t(i)] : 0);
  return value;
}

// A JPEG's size from its first start-of-frame marker; 0 x 0 when none is found.
void JpegSize(const std::vector<uint8_t>& b, uint32_t* width, uint32_t* height) {
  for (size_t at = 2; at + 9 < b.size();) {
    if (b[at] != 0xFF) return;
    const uint8_t marker = b[at + 1];
    const size_t length = Be(b, at + 2, 2);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      *height = Be(b, at + 5, 2);
      *width = Be(b, at + 7, 2);
      return;
    }
    if (length < 2) return;
    at += 2 + length;
  }
}

// The WBMP header's multi-byte integers: 7 bits a byte, high bit set on all but the last.
bool MultiByte(const std::vector<uint8_t>& b, size_t* at, uint32_t* value) {
  *value = 0;
  for (int i = 0; i < 5 && *at < b.size(); ++i) {
    const uint8_t byte = b[(*at)++];
    *value = *value << 7 | (byte & 0x7F);
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

std::string TooLarge(uint64_t width, uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels are more than the memory ceiling of " +
         std::to_string(bitmapCeiling / kMegabyte) + " MB allows";
}

// A loader holds up to this many bitmaps of the picture's size at once (a GIF's previous frame, the
// frame being drawn and the picture under it): a load that failed on a picture of more than a third of
// the ceiling ran out of room, whatever else may be wrong with it.
constexpr uint64_t kBitmapsAtOnce = 3;

bool OverCeiling(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width * height > bitmapCeiling / kBytesPerPixel / kBitmapsAtOnce;
}

// PICTAVO_MEMORY_LIMIT: bytes, or with K, M or G; 0 when unset or not such a number.
uint64_t MemoryLimitOfEnvironment() {
  const char* text = std::getenv("PICTAVO_MEMORY_LIMIT");
  if (text == nullptr || *text == '\0') return 0;
  uint64_t value = 0;
  const char* at = text;
  for (; *at >= '0' && *at <= '9'; ++at) {
    if (value > (UINT64_MAX - 9) / 10) return 0;
    value = value * 10 + uint64_t(*at - '0');
  }
  int shift = 0;
  if (*at == 'K' || *at == 'k') shift = 10;
  if (*at == 'M' || *at == 'm') shift = 20;
  if (*at == 'G' || *at == 'g') shift = 30;
  if (shift > 0) ++at;
  if (*at != '\0' || at == text || value > (UINT64_MAX >> shift)) return 0;
  return value << shift;
}

}  // namespace

size_t ApplyMemoryCeiling() {
  const uint64_t memory = PhysicalMemoryBytes();
  uint64_t total = kPlatformTotalCeiling;
  if (memory > 0) total = std::min(total, memory / 2);
  // A user may set a lower ceiling, never a higher one.
  if (const uint64_t limit = MemoryLimitOfEnvironment(); limit > 0) total = std::min(total, limit);
  total /= ceilingShares;
  total = std::min<uint64_t>(total, SIZE_MAX);
  const uint64_t perBitmap = std::min(kPlatformBitmapCeiling, total);
  bitmapCeiling = size_t(perBitmap);
  SetBitmapCeiling(size_t(perBitmap), size_t(total));
  return bitmapCeiling;
}

size_t BitmapCeiling() { return bitmapCeiling; }

void ShareMemoryCeiling(int workers) { ceilingShares = workers > 1 ? uint64_t(workers) : 1; }

std::string SniffFormat(const std::string& path) { return FormatOfHead(Look(path, kSignatureBytes).head); }

std::string DescribeCutShort(const std::string& path) {
  const FileLook look = Look(path, kSignatureBytes);
  const std::string format = FormatOfHead(look.head);
  if (format == "gif") {
    // GIF89a, 27. Trailer: a whole file ends with 0x3B.
    return look.last == 0x3B ? std::string() : "the file is cut short (its last frames are missing)";
  }
  // Entropy-coded data stuffs every 0xFF with a zero, so 0xFF 0xD9 after the last start of scan is
  // the end of the picture; bytes after it (some cameras add some) do not matter.
  if (format == "jpeg" && !JpegEndsItsLastScan(path)) return "the file is cut short (its last rows are missing)";
  return {};
}

std::string DescribeLoadFailure(const std::string& path, size_t) {
  const FileLook look = Look(path);
  const std::string format = FormatOfHead(look.head);
  if (!look.readable) return "cannot be opened";
  if (look.size == 0) return "the file is empty";
  const std::vector<uint8_t>& head = look.head;
  if (format == "png") {
    // The PNG reader of the host names what libpng found; a PNG that reaches here is cut short before
    // its header ends.
    if (OverCeiling(Be(head, 16, 4), Be(head, 20, 4))) return TooLarge(Be(head, 16, 4), Be(head, 20, 4));
    return look.size < 33 ? "the file is cut short" : "the picture data is damaged";
  }
  if (format == "gif") {
    if (look.size < 13) return "the file is cut short";
    if (OverCeiling(Le(head, 6, 2), Le(head, 8, 2))) return TooLarge(Le(head, 6, 2), Le(head, 8, 2));
    // A GIF ends with its trailer, 0x3B.
    return look.last == 0x3B ? "the picture data is damaged" : "the file is cut short";
  }
  if (format == "jpeg") {
    uint32_t width = 0;
    uint32_t height = 0;
    JpegSize(head, &width, &height);
    if (OverCeiling(width, height)) return TooLarge(width, height);
    return JpegEndsItsLastScan(path) ? "the picture data is damaged" : "the file is cut short";
  }
  if (format == "bmp") {
    const uint64_t width = Le(head, 18, 4);
    const int32_t height = int32_t(Le(head, 22, 4));
    const uint64_t rows = height < 0 ? uint64_t(-int64_t{height}) : uint64_t(height);
    if (look.size >= 26 && OverCeiling(width, rows)) return TooLarge(width, rows);
    return look.size < Le(head, 2, 4) || look.size < 26 ? "the file is cut short" : "the picture data is damaged";
  }
  // A WBMP of type 0: two zero bytes, the width and height, then a row of whole bytes per line.
  size_t at = 2;
  uint32_t width = 0;
  uint32_t height = 0;
  if (Starts(head, {0, 0}) && MultiByte(head, &at, &width) && MultiByte(head, &at, &height) &&
      width > 0 && height > 0) {
    if (OverCeiling(width, height)) return TooLarge(width, height);
    if (look.size < at + uint64_t(width + 7) / 8 * height) return "the file is cut short";
  }
  return "not a picture format that pictavo reads (JPEG, BMP, GIF, PNG, WBMP or OTA bitmap)";
}

}  // namespace pictavo
