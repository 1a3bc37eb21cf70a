// The decoders of the monochrome pictures of mobile phones: WBMP (type 0) and the OTA bitmap. Both are
// a four-byte header and one-bit pixels; each is recognised by its header and its length alone.
//
// WBMP: type 0, fixed header 0, width, height (one byte each, or the multi-byte integers of the WAP
// standard where those account for the file's length exactly), then rows padded to whole bytes, a
// set bit white.
// OTA bitmap: info field 0, width, height, depth 1, then one bit stream without row padding, a set
// bit black.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "bitmaputil/store/ByteReader.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

// These pictures fit a phone's screen; a longer file is not read at all.
constexpr long kMaxMonoFileBytes = 8196;
// A short file reads as if zero bytes filled its missing header bytes.
constexpr size_t kMonoHeaderBytes = 4;
constexpr size_t kBytesPerPixel = 3;
constexpr BYTE kWhite = 255;
constexpr unsigned kBitsPerByte = 8;

struct HeaderByte {
  size_t offset;
  uint8_t value;
};

}  // namespace

struct CZBitmapUtil::MonoLayout {
  size_t widthOffset;
  size_t heightOffset;
  HeaderByte required[2];
  bool rowsPadded;     // each row starts on a byte of its own
  bool setBitIsWhite;  // which bit value is a white pixel
  bool standardSizes;  // sizes may be the WBMP standard's multi-byte integers
};

namespace {

// The file's bytes, with at least kMonoHeaderBytes zero-filled bytes of room.
struct MonoFile {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  size_t room = 0;
};

// Reads the whole file; the code to leave on failure, kErrorNone on success.
int32_t ReadMonoFile(const char* path, MonoFile* file) {
  if (path == nullptr) return kErrorCannotOpen;
  CFile stream = OpenToRead(path);
  if (stream == nullptr) return kErrorCannotOpen;
  if (std::fseek(stream.get(), 0, SEEK_END) != 0) return kErrorShortRead;
  const long measured = std::ftell(stream.get());
  if (measured < 0 || std::fseek(stream.get(), 0, SEEK_SET) != 0) return kErrorShortRead;
  if (measured > kMaxMonoFileBytes) return kErrorNotMine;
  file->size = size_t(measured);
  file->room = file->size < kMonoHeaderBytes ? kMonoHeaderBytes : file->size;
  file->bytes.reset(new (std::nothrow) uint8_t[file->room]());
  if (file->bytes == nullptr) return kErrorShortRead;
  if (std::fread(file->bytes.get(), 1, file->size, stream.get()) != file->size) return kErrorShortRead;
  return kErrorNone;
}

// The bits of one row: whole bytes when rows are padded, else exactly the width. Width and height are
// single header bytes, so no product here can overflow.
size_t BitsPerRow(bool rowsPadded, size_t width) {
  return rowsPadded ? (width + kBitsPerByte - 1) / kBitsPerByte * kBitsPerByte : width;
}

// The bytes that hold `height` rows.
size_t PixelDataBytes(bool rowsPadded, size_t width, size_t height) {
  return (BitsPerRow(rowsPadded, width) * height + kBitsPerByte - 1) / kBitsPerByte;
}

// Expands the one-bit pixels into the zero-filled (black) 24-bit buffer. `bits` holds
// PixelDataBytes(rowsPadded, width, height) bytes.
void ExpandBits(bool rowsPadded, bool setBitIsWhite, const uint8_t* bits, size_t width, size_t height,
                BYTE* pixels) {
  const size_t bitsPerRow = BitsPerRow(rowsPadded, width);
  for (size_t y = 0; y < height; ++y) {
    BYTE* out = pixels + y * width * kBytesPerPixel;
    for (size_t x = 0; x < width; ++x, out += kBytesPerPixel) {
      const size_t bit = y * bitsPerRow + x;
      const bool set = (bits[bit / kBitsPerByte] & (0x80u >> (bit % kBitsPerByte))) != 0;
      if (set == setBitIsWhite) out[0] = out[1] = out[2] = kWhite;
    }
  }
}

// The WBMP standard's multi-byte integer (WAP-237, 5.4): seven bits a byte, the most significant
// first, a set top bit announcing another byte. At most three bytes, which hold more than any picture
// of the file size that is read; false past them or past the end of the data.
constexpr int kMaxMultiByteBytes = 3;
constexpr uint8_t kContinues = 0x80;
constexpr uint8_t kValueBits = 0x7F;

bool ReadMultiByte(CByteReader& in, size_t* value) {
  *value = 0;
  for (int i = 0; i < kMaxMultiByteBytes; ++i) {
    uint8_t byte = 0;
    if (!in.ReadU8(&byte)) return false;
    // A writer of the standard's form puts no leading zero digit (a first byte of 0x80).
    if (i == 0 && byte == kContinues) return false;
    *value = *value << 7 | (byte & kValueBits);
    if ((byte & kContinues) == 0) return true;
  }
  return false;
}

// The size of a WBMP file whose width or height byte has its top bit set, read in the standard's
// multi-byte form, and where its pixel rows begin. Taken only when that reading, with its rows,
// accounts for the file's length exactly: any other file is read with single bytes, as the files
// written before the standard's form were read, so that each of them still reads the same. A few
// files fit both readings exactly (4 x 128 in the standard's form is 4 x 129 in single bytes); the
// store's setting for the form it writes decides those, so that a store reads back what it writes.
bool StandardWbmpSize(const uint8_t* bytes, size_t size, size_t widthOffset, bool preferStandard, size_t* width,
                      size_t* height, size_t* dataOffset) {
  if (size <= widthOffset + 1) return false;
  if ((bytes[widthOffset] & kContinues) == 0 && (bytes[widthOffset + 1] & kContinues) == 0) return false;
  const size_t singleRows = (size_t(bytes[widthOffset]) + kBitsPerByte - 1) / kBitsPerByte * bytes[widthOffset + 1];
  if (!preferStandard && widthOffset + 2 + singleRows == size) return false;
  CByteReader in(bytes, size);
  if (!in.Seek(widthOffset) || !ReadMultiByte(in, width) || !ReadMultiByte(in, height)) return false;
  const size_t offset = in.Position();
  const size_t rowBytes = (*width + kBitsPerByte - 1) / kBitsPerByte;
  size_t data = 0;
  if (!CheckedMul(rowBytes, *height, &data) || data != size - offset) return false;
  *dataOffset = offset;
  return true;
}

}  // namespace

FrameTable* CZBitmapUtil::TableForFrameOfSize(int slot, int width, int height) {
  FrameTable* table = GetFrameTable(slot);
  // Asked for only when a frame of the slot is about to be written.
  NoteFramesWritten(slot);
  if (table == nullptr || table->header == nullptr) return table;
  const BITMAPINFOHEADER& info = table->header->bmiHeader;
  if (info.biWidth == width && info.biHeight == height) return table;
  // The new table is had before the old one goes, so that no memory leaves the slot without a table.
  FrameTable* fresh = NewTable();
  if (fresh == nullptr) return nullptr;
  DestroyTable(table);
  SetFrameTable(slot, fresh);
  return fresh;
}

HBITMAP CZBitmapUtil::LoadMonoFile(const MonoLayout& layout, const char* path, int slot, int index) {
  lastError = kErrorNone;
  MonoFile file;
  if (const int32_t code = ReadMonoFile(path, &file); code != kErrorNone) {
    lastError = code;
    return nullptr;
  }

  uint8_t header[kMonoHeaderBytes];
  CByteReader headerReader(file.bytes.get(), file.room);
  for (uint8_t& byte : header) {
    if (!headerReader.ReadU8(&byte)) {  // the room always holds the header
      lastError = kErrorNotMine;
      return nullptr;
    }
  }
  int width = header[layout.widthOffset];
  int height = header[layout.heightOffset];
  size_t dataOffset = kMonoHeaderBytes;
  size_t standardWidth = 0;
  size_t standardHeight = 0;
  if (layout.standardSizes && StandardWbmpSize(file.bytes.get(), file.size, layout.widthOffset, wbmpStandardSizes != 0,
                                               &standardWidth, &standardHeight, &dataOffset)) {
    // The file's length bounds both: at most 8 pixels a byte of the file.
    width = int(standardWidth);
    height = int(standardHeight);
  }

  // The size decides the table before the header is judged: a file refused below has still replaced
  // a table of another size.
  FrameTable* table = TableForFrameOfSize(slot, width, height);
  bool valid = table != nullptr;
  for (const HeaderByte& required : layout.required) valid = valid && header[required.offset] == required.value;
  CByteReader data(file.bytes.get(), file.size);
  const uint8_t* bits = nullptr;
  if (valid && data.Seek(dataOffset)) bits = data.Take(PixelDataBytes(layout.rowsPadded, width, height));
  if (bits == nullptr) {
    lastError = kErrorNotMine;
    return nullptr;
  }

  size_t pixelCount = 0;
  size_t pixelBytes = 0;
  if (!CheckedMul(size_t(width), size_t(height), &pixelCount) ||
      !CheckedMul(pixelCount, kBytesPerPixel, &pixelBytes)) {
    lastError = kErrorNotMine;
    return nullptr;
  }
  // Zero-filled: every pixel is black until its bit makes it white.
  std::unique_ptr<BYTE[]> pixels(new (std::nothrow) BYTE[pixelBytes]());
  if (pixels == nullptr) {
    lastError = kErrorNotMine;
    return nullptr;
  }
  ExpandBits(layout.rowsPadded, layout.setBitIsWhite, bits, width, height, pixels.get());
  if (CreateBitmapFromData(width, height, pixels.get(), table, index) != 1) {
    lastError = kErrorNotMine;
    return nullptr;
  }
  return table->frames[index];
}

HBITMAP CZBitmapUtil::LoadWBMPFile(const char* path, int slot, int index) {
  // Type 0 and fixed header 0 at offsets 0 and 1.
  static constexpr MonoLayout kWbmp{
      .widthOffset = 2, .heightOffset = 3, .required = {{0, 0}, {1, 0}}, .rowsPadded = true, .setBitIsWhite = true,
      .standardSizes = true};
  return LoadMonoFile(kWbmp, path, slot, index);
}

HBITMAP CZBitmapUtil::LoadOTABitmapFile(const char* path, int slot, int index) {
  // Info field 0 at offset 0, depth 1 at offset 3.
  static constexpr MonoLayout kOta{
      .widthOffset = 1, .heightOffset = 2, .required = {{0, 0}, {3, 1}}, .rowsPadded = false, .setBitIsWhite = false,
      .standardSizes = false};
  return LoadMonoFile(kOta, path, slot, index);
}
