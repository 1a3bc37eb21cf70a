// The load chain: a picture file becomes a frame of a slot. The decoders are tried in one fixed order
// and the first bitmap wins: the animated GIF loader (files that begin with "GIF"), the system picture
// decoder, then the module's own PNG, WBMP and OTA bitmap decoders. No step looks at the file name's
// extension; each goes by the content.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "bitmaputil/load/GifSource.h"
#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

// "GIF", upper case only; the version bytes after it are the animation loader's to judge.
constexpr BYTE kGifSignature[] = {0x47, 0x49, 0x46};
// The walk of the animation loader needs the whole file in memory. A file larger than the system
// decoder would read is no picture the module opens, and is not loaded into memory at all.
constexpr long kMaxFileImageBytes = long{1} << 30;

// The wide path buffer of the fixed conversion: MultiToWideFixed clears and fills 256 units of it, and
// the four units after them keep a full conversion terminated.
constexpr int kFixedConversionUnits = 256;
constexpr size_t kFixedPathUnits = 260;

// HIMETRIC units (hundredths of a millimetre) in an inch, and half of it, which rounds to the nearest
// pixel.
constexpr int64_t kHimetricPerInch = 2540;
constexpr int64_t kHalfInchHimetric = 1270;

// The whole file, read for the GIF test, and the file, still open for the frames to be read from.
struct FileImage {
  CFile file;
  std::unique_ptr<BYTE[]> bytes;
  size_t size = 0;
};

enum class FileImageStatus {
  kRead,
  kUnreadable,  // cannot be opened, is empty, or is too large to be read whole: the GIF test is skipped
  kNotGif,      // does not begin with "GIF": not read further
  kFailed,      // no memory for it, or fewer bytes could be read than the file holds: the load fails
};

FileImageStatus ReadFileImage(const char* path, FileImage* image) {
  image->file = OpenToRead(path);
  std::FILE* file = image->file.get();
  if (file == nullptr) return FileImageStatus::kUnreadable;
  if (std::fseek(file, 0, SEEK_END) != 0) return FileImageStatus::kUnreadable;
  const long measured = std::ftell(file);
  if (measured <= 0 || measured > kMaxFileImageBytes) return FileImageStatus::kUnreadable;
  if (std::fseek(file, 0, SEEK_SET) != 0) return FileImageStatus::kUnreadable;
  // Only a file that begins with the signature is of use to the animation loader: the others are not
  // read whole just to be freed again (the chain goes on exactly as if they had been).
  BYTE head[sizeof kGifSignature];
  if (size_t(measured) < sizeof head) return FileImageStatus::kNotGif;
  if (std::fread(head, 1, sizeof head, file) != sizeof head) return FileImageStatus::kFailed;
  if (std::memcmp(head, kGifSignature, sizeof head) != 0) return FileImageStatus::kNotGif;
  image->size = size_t(measured);
  // Not cleared: every byte is read, or the image is not used.
  image->bytes.reset(new (std::nothrow) BYTE[image->size]);
  if (image->bytes == nullptr) return FileImageStatus::kFailed;
  std::memcpy(image->bytes.get(), head, sizeof head);
  const size_t rest = image->size - sizeof head;
  if (std::fread(image->bytes.get() + sizeof head, 1, rest, file) != rest) return FileImageStatus::kFailed;
  return FileImageStatus::kRead;
}

// The picture's pixels along one axis: (extent * dpi + 1270) / 2540, which rounds the positive sizes
// that occur to the nearest pixel, halves upward. The product is formed in 32-bit signed arithmetic;
// false when it does not fit, as no bitmap could be made of such a size anyway.
[[nodiscard]] bool HimetricToPixels(LONG extent, int dpi, int* pixels) {
  const int64_t scaled = int64_t{extent} * dpi + kHalfInchHimetric;
  if (scaled < INT32_MIN || scaled > INT32_MAX) return false;
  *pixels = int(int32_t(scaled) / int32_t{kHimetricPerInch});
  return true;
}

}  // namespace

HBITMAP CZBitmapUtil::LoadImageFile(const char* path, int slot, int index) {
  if (path == nullptr) {
    lastError = kErrorNoFileName;
    return nullptr;
  }
  FrameTable* table = GetFrameTable(slot);
  if (table == nullptr || !IsFrameIndex(index)) return nullptr;
  if (table->frames[index] != nullptr) DeleteFrame(table, index);
  DecodeImageFile(path, slot, index);
  // The chain replaces the table whenever it loads an animation or a still picture of another size.
  return GetFrameBitmap(slot, index);
}

HBITMAP CZBitmapUtil::DecodeImageFile(const char* path, int slot, int index) {
  if (path == nullptr || GetFrameTable(slot) == nullptr || !IsFrameIndex(index)) return nullptr;
  ReleaseComposeCache();

  {
    FileImage image;
    const FileImageStatus status = ReadFileImage(path, &image);
    if (status == FileImageStatus::kFailed) return nullptr;
    if (status == FileImageStatus::kRead) {
      GIFFrameList list{};
      COLORREF background = 0;
      const int count = ParseGIFFrames(image.bytes.get(), image.size, &list, &background);
      // The walk is all that needs the whole file: the frames are read from the file again, each where
      // the walk found it, so that the file's bytes are not held while every frame is made.
      image.bytes.reset();
      CGIFFileSource source(image.file.get(), image.size);
      // An animation fills a new table of the slot from frame 0 on; the index plays no part.
      if (HBITMAP first = LoadGIFFrames(slot, count, &list, background, &source); first != nullptr) return first;
    }
  }

  // The system decoder takes the whole path. The paths that fit the fixed conversion go through it as
  // they always have; a longer one, which that conversion would cut short, gets a buffer of its size.
  std::unique_ptr<WCHAR[]> widePath;
  const size_t pathBytes = std::strlen(path);
  const int wideUnits = pathBytes == 0 || pathBytes > size_t(INT32_MAX)
                            ? 0
                            : MultiByteToWideChar(CP_ACP, 0, path, int(pathBytes), nullptr, 0);
  if (wideUnits <= kFixedConversionUnits) {
    widePath.reset(new (std::nothrow) WCHAR[kFixedPathUnits]());
    if (widePath == nullptr) return nullptr;
    MultiToWideFixed(path, widePath.get(), CP_ACP);
  } else {
    widePath.reset(new (std::nothrow) WCHAR[size_t(wideUnits) + 1]());
    if (widePath == nullptr) return nullptr;
    if (MultiByteToWideChar(CP_ACP, 0, path, int(pathBytes), widePath.get(), wideUnits) == 0) {
      widePath[0] = 0;
      ReportError("MultiByteToWideChar (CP_ACP) call failed!");
    }
  }

  CReleaser<IPicture> picture;
  if (OleLoadPicturePath(widePath.get(), nullptr, 0, 0, IID_IPicture, picture.PlaceVoid()) != S_OK ||
      picture.Get() == nullptr) {
    HBITMAP own = LoadPNGFile(path, slot, index);
    if (own == nullptr) own = LoadWBMPFile(path, slot, index);
    if (own == nullptr) own = LoadOTABitmapFile(path, slot, index);
    return own;
  }

  LONG extentWidth = 0;
  LONG extentHeight = 0;
  picture.Get()->get_Width(&extentWidth);
  picture.Get()->get_Height(&extentHeight);

  HBITMAP bitmap = nullptr;
  int width = 0;
  int height = 0;
  {
    CWindowDc screen(nullptr);
    if (screen.Get() != nullptr &&
        HimetricToPixels(extentWidth, GetDeviceCaps(screen.Get(), LOGPIXELSX), &width) &&
        HimetricToPixels(extentHeight, GetDeviceCaps(screen.Get(), LOGPIXELSY), &height) && width > 0 &&
        height > 0) {
      bitmap = CreateCompatibleBitmap(screen.Get(), width, height);
    }
  }
  if (bitmap == nullptr) {
    ReportLastError();
    return nullptr;
  }

  bool drawn = false;
  {
    CMemoryDc dc;
    CSelection selection(dc.Get(), bitmap);
    if (selection.Ok()) {
      // The source rectangle runs upward from the picture's bottom edge: (0, H, W, -H) is the whole
      // picture upright.
      picture.Get()->Render(dc.Get(), 0, 0, width, height, 0, extentHeight, extentWidth, -extentHeight, nullptr);
      drawn = true;
    }
  }
  int32_t stride = 0;
  int32_t imageSize = 0;
  // A bitmap that could not be drawn into would be a black frame reported as the picture.
  FrameTable* table = drawn && MeasureTable(width, height, &stride, &imageSize)
                          ? TableForFrameOfSize(slot, width, height)
                          : nullptr;
  if (table == nullptr) {
    DeleteObject(bitmap);
    return nullptr;
  }

  if (table->frames[index] != nullptr) DeleteFrame(table, index);
  if (table->header == nullptr) {
    // Every frame of a table has its header's size, so a frame without one cannot stay.
    ImageHeader* header = CreateHeaderFromBitmap(bitmap);
    if (header == nullptr) {
      DeleteObject(bitmap);
      return nullptr;
    }
    table->header = header;
    table->stride = stride;
    table->imageSize = imageSize;
  }
  table->frames[index] = bitmap;
  return bitmap;
}
