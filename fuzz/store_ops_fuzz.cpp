// Fuzz target: sequences of operations on one image store. The input is a program of up to 64 steps,
// each an operation byte and its argument bytes: frames from pixel data of small sizes into any slot,
// the pixel, copy, source, derived-frame, compose, region and warp operations, ScaleFrame and
// DeleteFrame, saves in every format into a folder of the process's own and loads of what was saved,
// with slots, indices, rectangles and sizes taken from the input, out-of-range ones included. The last
// byte is the mode: bit 0 turns the WBMP standard's sizes on, bit 1 the GIF dithering off, bits 2-3
// give the GIF loop count.
//
// After every step: every frame of every table has its header's width and height; an operation that
// reported failure left every slot as it was (its frames, their pixels, delays and headers), and a save
// that failed left the file at its path byte for byte; a save that reported success loads back at the
// frame's size. After the store is destroyed no GDI object is alive.
//
// The steps keep to what the store asks of its callers: a frame from pixel data of another size goes
// into a table that was emptied first, and a warp into an output table that holds frames has that
// table's size. A load of a file may replace or empty the slot even when it fails, as the load chain
// does; it is checked only for the invariant.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/loader_harness.h"
#include "platform/extensions.h"

namespace {

namespace fs = std::filesystem;
using pvfuzz::Require;
using pvfuzz::RequireSoundStore;

constexpr int kMaxSteps = 64;
constexpr int kSavedFiles = 4;
constexpr int kBitmapResource = 101;
constexpr int kPictureResource = 102;
constexpr int kBrokenResource = 103;
constexpr int kMissingResource = 104;
constexpr char kPictureType[] = "PICTURE";
constexpr char kWindowClass[] = "PictavoStoreOps";

// The step's bytes, read one at a time; a program that ends reads zeros and stops after its step.
class CProgram {
 public:
  CProgram(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  bool More() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? bytes_[at_++] : 0; }

  // Slots -1 to 8: the eight of the store and one outside on either side.
  int Slot() { return int(Byte() % 10) - 1; }
  // Indices 0 to 5 mostly, the last one, and -1 and 512.
  int Index() {
    const uint8_t b = Byte();
    switch (b % 9) {
      case 6: return kMaxFrames - 1;
      case 7: return -1;
      case 8: return kMaxFrames;
      default: return b % 9;
    }
  }
  // Picture sides 1 to 24 mostly, and 0, a negative one, and sizes at the monochrome formats' edges.
  int Side() {
    const uint8_t b = Byte();
    switch (b % 32) {
      case 28: return 0;
      case 29: return -3;
      case 30: return b >= 128 ? 128 : 255;
      case 31: return 256;
      default: return 1 + b % 28 % 24;
    }
  }
  // Coordinates -32 to 31.
  int Coordinate() { return int(int8_t(Byte())) / 4; }
  int Percent() {
    const uint8_t b = Byte();
    return b < 8 ? int(b) - 4 : 10 + (b - 8) * 2;  // -4 to 3, then 10 to 504
  }
  int Set() {
    const uint8_t b = Byte() % 4;
    return b == 3 ? 7 : b == 2 ? 1 : 0;
  }
  uint32_t Colour() {
    const uint32_t a = Byte();
    const uint32_t b = Byte();
    return a << 16 | b << 8 | (a ^ b);
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
};

// A frame's pixels as a 32-bit top-down read of the bitmap's own size (0x00RRGGBB); empty when it
// cannot be read.
std::vector<uint32_t> Pixels32(HBITMAP bitmap, int* width, int* height) {
  BITMAP description{};
  if (bitmap == nullptr || GetObjectA(bitmap, sizeof description, &description) == 0) return {};
  *width = description.bmWidth;
  *height = description.bmHeight;
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), *width, -*height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> pixels(size_t(*width) * size_t(*height));
  HDC dc = CreateCompatibleDC(nullptr);
  const int lines = GetDIBits(dc, bitmap, 0, UINT(*height), pixels.data(), &info, DIB_RGB_COLORS);
  DeleteDC(dc);
  if (lines != *height) return {};
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// The rows of a frame as the compose reads them: all of them through its slot's own header, in a
// buffer of the image's byte size; zeros for no frame.
std::vector<BYTE> ComposeRows(const FrameTable* table, int index, size_t bytes) {
  std::vector<BYTE> rows(bytes + 64, 0);
  if (table == nullptr || table->header == nullptr || table->frames[index] == nullptr) return rows;
  HDC dc = CreateCompatibleDC(nullptr);
  GetDIBits(dc, table->frames[index], 0, UINT(table->header->bmiHeader.biHeight), rows.data(),
            reinterpret_cast<BITMAPINFO*>(table->header), DIB_RGB_COLORS);
  DeleteDC(dc);
  return rows;
}

// A compose that wrote its lines gives the blend of the frames the slots hold now, byte by byte:
// never the pixels of a frame that was there before.
void RequireComposedFromTheFramesThere(CZBitmapUtil& store, int set, int index) {
  const int offset = set != 0 ? 4 : 0;
  const FrameTable* image = store.GetFrameTable(offset);
  const FrameTable* result = store.GetFrameTable(offset + 3);
  if (image == nullptr || image->header == nullptr || result == nullptr || result->header == nullptr) return;
  const size_t bytes = size_t(image->imageSize);
  const std::vector<BYTE> picture = ComposeRows(image, index, bytes);
  const std::vector<BYTE> mask = ComposeRows(store.GetFrameTable(offset + 1), index, bytes);
  const std::vector<BYTE> background = ComposeRows(store.GetFrameTable(offset + 2), index, bytes);
  const std::vector<BYTE> composed = ComposeRows(result, index, bytes);
  // The result's pixels, not the padding of its rows, which a bitmap does not keep.
  const size_t stride = size_t(result->stride);
  const size_t rowBytes = size_t(result->header->bmiHeader.biWidth) * 3;
  for (size_t k = 0; k < bytes; ++k) {
    if (stride == 0 || k % stride >= rowBytes) continue;
    const BYTE expected = BYTE((background[k] * mask[k] + picture[k] * (255 - mask[k])) >> 8);
    Require(composed[k] == expected, "a compose blends the frames that the slots hold now");
  }
}

// A mirror that succeeded mirrored the part of the rectangle inside the frame and left every other
// pixel as it was.
void RequireMirrored(const std::vector<uint32_t>& before, int width, int height, HBITMAP frame, int x, int y,
                     int w, int h, bool horizontal, bool vertical) {
  int afterWidth = 0;
  int afterHeight = 0;
  const std::vector<uint32_t> after = Pixels32(frame, &afterWidth, &afterHeight);
  Require(afterWidth == width && afterHeight == height && after.size() == before.size(), "a mirror keeps the frame");
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + w, width);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + h, height);
  for (int64_t py = 0; py < height; ++py) {
    for (int64_t px = 0; px < width; ++px) {
      int64_t sx = px;
      int64_t sy = py;
      if (px >= left && px < right && py >= top && py < bottom) {
        if (horizontal) sx = right - 1 - (px - left);
        if (vertical) sy = bottom - 1 - (py - top);
      }
      Require(after[size_t(py * width + px)] == before[size_t(sy * width + sx)],
              "a mirror mirrors the rectangle's part inside the frame and nothing else");
    }
  }
}

// A frame's pixels as a 32-bit top-down read of the bitmap's own size, folded into one value.
uint64_t PixelHash(HBITMAP bitmap) {
  BITMAP description{};
  if (GetObjectA(bitmap, sizeof description, &description) == 0) return 0;
  const int width = description.bmWidth;
  const int height = description.bmHeight;
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  HDC dc = CreateCompatibleDC(nullptr);
  const int lines = GetDIBits(dc, bitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
  DeleteDC(dc);
  uint64_t hash = 1469598103934665603ull ^ uint64_t(lines);
  for (uint32_t p : pixels) hash = (hash ^ (p & 0xFFFFFF)) * 1099511628211ull;
  return hash;
}

// What the caller can see of every slot.
struct SlotPicture {
  bool table = false;
  bool header = false;
  LONG width = 0;
  LONG height = 0;
  int32_t stride = 0;
  int32_t imageSize = 0;
  std::vector<int> indices;
  std::vector<HBITMAP> frames;
  std::vector<int32_t> delays;
  std::vector<uint64_t> hashes;
  bool operator==(const SlotPicture&) const = default;
};

std::vector<SlotPicture> Snapshot(CZBitmapUtil& store) {
  std::vector<SlotPicture> slots(kSlotCount);
  for (int s = 0; s < kSlotCount; ++s) {
    const FrameTable* table = store.GetFrameTable(s);
    SlotPicture& p = slots[size_t(s)];
    if (table == nullptr) continue;
    p.table = true;
    p.header = table->header != nullptr;
    if (p.header) {
      p.width = table->header->bmiHeader.biWidth;
      p.height = table->header->bmiHeader.biHeight;
      p.stride = table->stride;
      p.imageSize = table->imageSize;
    }
    for (int i = 0; i < kMaxFrames; ++i) {
      if (table->frames[i] == nullptr) continue;
      p.indices.push_back(i);
      p.frames.push_back(table->frames[i]);
      p.delays.push_back(table->delays[i]);
      p.hashes.push_back(PixelHash(table->frames[i]));
    }
  }
  return slots;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The folder of this process's saved files, made once and removed at exit.
class CSaveFolder {
 public:
  CSaveFolder() {
    std::error_code ec;
    folder_ = fs::temp_directory_path(ec) / ("pictavo-fuzz-store-ops-" + std::to_string(GetTickCount()) + "-" +
                                             std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFF));
    fs::create_directories(folder_, ec);
    Require(!ec, "a folder for the saved files can be made");
  }
  ~CSaveFolder() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::string File(int k) const { return (folder_ / ("saved" + std::to_string(k))).string(); }
  void Clear() const {
    std::error_code ec;
    for (int k = 0; k < kSavedFiles; ++k) fs::remove(File(k), ec);
  }

 private:
  fs::path folder_;
};

const CSaveFolder& Folder() {
  static const CSaveFolder folder;
  return folder;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND Window() {
  static const HWND window = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, kWindowClass, "store ops", WS_POPUP, 0, 0, 48, 40, nullptr, nullptr, nullptr, nullptr);
  }();
  return window;
}

// The resources of the program: a bitmap, a WBMP picture under a type named by text, and one that
// does not decode.
void RegisterResources() {
  HINSTANCE self = GetModuleHandleA(nullptr);
  struct {
    BITMAPINFOHEADER header;
    uint8_t rows[2][12];
  } dib{};
  dib.header = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 9; ++i) dib.rows[y][i] = uint8_t(40 * y + 25 * i);
  }
  const uint8_t wbmp[] = {0, 0, 8, 2, 0xF0, 0x0F};
  const uint8_t broken[] = {0, 0, 8, 9, 0xF0};
  PvRegisterResource(self, RT_BITMAP, MAKEINTRESOURCEA(kBitmapResource), &dib, DWORD(sizeof dib));
  PvRegisterResource(self, kPictureType, MAKEINTRESOURCEA(kPictureResource), wbmp, DWORD(sizeof wbmp));
  PvRegisterResource(self, kPictureType, MAKEINTRESOURCEA(kBrokenResource), broken, DWORD(sizeof broken));
}

// Pixel data of width x height, distinct from the seed on.
std::vector<BYTE> Pixels(int width, int height, uint8_t seed) {
  std::vector<BYTE> pixels(size_t(width) * size_t(height) * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE(seed + i * 37 + (i >> 4) * 11);
  return pixels;
}

// Empties the slot's table, as a caller does before it stores a frame of another size.
void EmptySlot(CZBitmapUtil& store, int slot) {
  for (int i = 0; i < kMaxFrames; ++i) store.DeleteFrame(slot, i);
}

bool SlotHasOtherSize(CZBitmapUtil& store, int slot, int width, int height) {
  const FrameTable* table = store.GetFrameTable(slot);
  return table != nullptr && table->header != nullptr &&
         (table->header->bmiHeader.biWidth != width || table->header->bmiHeader.biHeight != height);
}

// The size the frame at slot and index was saved at, for the check of its reading back.
bool FrameSize(CZBitmapUtil& store, int slot, int index, LONG* width, LONG* height) {
  const FrameTable* table = store.GetFrameTable(slot);
  if (table == nullptr || table->header == nullptr || store.GetFrameBitmap(slot, index) == nullptr) return false;
  *width = table->header->bmiHeader.biWidth;
  *height = table->header->bmiHeader.biHeight;
  return true;
}

enum Operation : uint8_t {
  kPutFrame,
  kDeleteFrame,
  kCopyFrame,
  kSetFrameFromBitmap,
  kMirror,
  kTile,
  kFillBackground,
  kScalePercent,
  kScale,
  kCapture,
  kCompose,
  kComposeAt,
  kAlphaBlend,
  kRegion,
  kWarp,
  kReadPixels,
  kWritePixels,
  kSetDelay,
  kSave,
  kLoad,
  kLoadResource,
  kSettings,
  kReleaseCache,
  kOperationCount
};

// One step. False when the operation reported failure, true otherwise (also for operations that
// report nothing, and for loads, which may change the slot when they fail).
bool Step(CZBitmapUtil& store, CProgram& program) {
  switch (Operation(program.Byte() % kOperationCount)) {
    case kPutFrame: {
      const int slot = program.Slot();
      const int index = program.Index();
      int width = program.Side();
      int height = program.Side();
      // Wide or tall, not both: the sizes at the monochrome formats' edges stay a few rows.
      if (width > 64 && height > 64) height = 2;
      const uint8_t seed = program.Byte();
      if (width <= 0 || height <= 0) return store.SetFrameFromData(width, height, nullptr, slot, index) != 0;
      const std::vector<BYTE> pixels = Pixels(width, height, seed);
      if (SlotHasOtherSize(store, slot, width, height)) EmptySlot(store, slot);
      const std::vector<SlotPicture> before = Snapshot(store);
      if (store.SetFrameFromData(width, height, pixels.data(), slot, index) != 0) return true;
      Require(Snapshot(store) == before, "a frame from data that failed left every slot as it was");
      return true;
    }
    case kDeleteFrame: {
      const int slot = program.Slot();
      store.DeleteFrame(slot, program.Index());
      return true;
    }
    case kCopyFrame: {
      const int sourceSlot = program.Slot();
      const int sourceIndex = program.Index();
      const int targetSlot = program.Slot();
      return store.CopyFrame(sourceSlot, sourceIndex, targetSlot, program.Index()) != 0;
    }
    case kSetFrameFromBitmap: {
      const uint8_t kind = program.Byte();
      const int sourceSlot = program.Slot();
      const int sourceIndex = program.Index();
      const int slot = program.Slot();
      const int index = program.Index();
      if (kind % 2 == 0) return store.SetFrameFromBitmap(store.GetFrameBitmap(sourceSlot, sourceIndex), slot, index) != 0;
      const int width = 1 + kind % 13;
      const int height = 1 + kind / 13 % 11;
      HBITMAP own = CreateBitmap(width, height, 1, 32, nullptr);
      const bool made = store.SetFrameFromBitmap(own, slot, index) != 0;
      if (own != nullptr) DeleteObject(own);
      return made;
    }
    case kMirror: {
      const int slot = program.Slot();
      const int index = program.Index();
      const int x = program.Coordinate();
      const int y = program.Coordinate();
      const int width = program.Side();
      const int height = program.Side();
      const uint8_t flags = program.Byte();
      HBITMAP frame = store.GetFrameBitmap(slot, index);
      int frameWidth = 0;
      int frameHeight = 0;
      const std::vector<uint32_t> before = Pixels32(frame, &frameWidth, &frameHeight);
      if (store.MirrorFrameRect(slot, index, x, y, width, height, flags & 1, flags & 2) == 0) return false;
      RequireMirrored(before, frameWidth, frameHeight, frame, x, y, width, height, (flags & 1) != 0, (flags & 2) != 0);
      return true;
    }
    case kTile: {
      const int width = program.Side() * 2;
      const int height = program.Side() * 2;
      const int slot = program.Slot();
      return store.TileFrame(width, height, slot, program.Index()) != 0;
    }
    case kFillBackground: {
      const uint32_t colour = program.Colour();
      const int set = program.Set();
      return store.FillBackgroundFrame(colour, set, program.Index()) != 0;
    }
    case kScalePercent: {
      const int slot = program.Slot();
      const int index = program.Index();
      const int horizontal = program.Percent();
      const int vertical = program.Percent();
      return store.ScaleFramePercent(slot, index, horizontal, vertical, program.Byte() % 2) != 0;
    }
    case kScale: {
      const int slot = program.Slot();
      const int index = program.Index();
      const int width = program.Side();
      const int height = program.Side();
      return store.ScaleFrame(slot, index, width, height, program.Byte() % 3) != 0;
    }
    case kCapture: {
      const int x = program.Coordinate();
      const int y = program.Coordinate();
      const int width = program.Side();
      const int height = program.Side();
      const int set = program.Set();
      return store.CaptureWindowRect(Window(), x, y, width, height, set, program.Index()) != nullptr;
    }
    case kCompose: {
      const int mode = program.Byte() % 4;
      const int set = program.Set();
      const int index = program.Index();
      const int lines = store.ComposeFrame(mode, set, index);
      if (lines > 0) RequireComposedFromTheFramesThere(store, set, index);
      return lines != -1;
    }
    case kComposeAt: {
      const int mode = program.Byte() % 4;
      const int x = program.Coordinate();
      const int y = program.Coordinate();
      const int set = program.Set();
      return store.ComposeFrameAt(mode, x, y, set, program.Index()) != -1;
    }
    case kAlphaBlend: {
      const int x = program.Coordinate();
      const int y = program.Coordinate();
      const int width = program.Side();
      const int height = program.Side();
      const int slot = program.Slot();
      const int index = program.Index();
      const int sourceX = program.Coordinate();
      const int sourceY = program.Coordinate();
      store.AlphaBlendFrame(Window(), x, y, width, height, slot, index, sourceX, sourceY, program.Byte());
      return true;
    }
    case kRegion: {
      const int slot = program.Slot();
      const int index = program.Index();
      const uint32_t key = program.Colour();
      const uint8_t tolerance = program.Byte() % 4;
      HRGN region = store.RegionFromColor(slot, index, key, tolerance * 0x010101u);
      if (region != nullptr) DeleteObject(region);
      return true;
    }
    case kWarp: {
      const int set = int(program.Byte() % 6) - 1;  // -1 to 4: the four sets and one outside on each side
      const int index = program.Index();
      const int x = program.Coordinate();
      const int y = program.Coordinate();
      const int width = program.Side();
      const int height = program.Side();
      int outWidth = program.Side();
      int outHeight = program.Side();
      const int strength = int(int8_t(program.Byte())) / 16;
      const int level = int(program.Byte()) * 3 - 200;
      // A warp into an output table that holds frames has that table's size.
      const FrameTable* output = set >= 0 && set < 4 ? store.GetFrameTable(set + 4) : nullptr;
      if (output != nullptr && output->header != nullptr) {
        outWidth = output->header->bmiHeader.biWidth;
        outHeight = output->header->bmiHeader.biHeight;
      }
      store.WarpFrame(set, index, x, y, width, height, outWidth, outHeight, strength, level);
      return true;
    }
    case kReadPixels: {
      const uint8_t variant = program.Byte() % 4;
      const int slot = program.Slot();
      const int index = program.Index();
      const int bytes = store.GetFrameDataSize(slot);
      if (variant >= 2) {
        BYTE* block = variant == 2 ? store.GetFramePixels(slot, index) : store.GetFramePixelsPadded(slot, index);
        delete[] block;
        return true;
      }
      std::vector<BYTE> buffer(size_t(bytes > 0 ? bytes : 1));
      if (variant == 0) store.ReadFramePixels(slot, index, buffer.data());
      if (variant == 1) store.ReadFramePixelsPadded(slot, index, buffer.data());
      return true;
    }
    case kWritePixels: {
      const uint8_t variant = program.Byte() % 2;
      const int slot = program.Slot();
      const int index = program.Index();
      const int bytes = store.GetFrameDataSize(slot);
      const std::vector<BYTE> pixels = Pixels(1, bytes > 0 ? (bytes + 2) / 3 : 1, program.Byte());
      return (variant == 0 ? store.WriteFramePixels(slot, index, pixels.data())
                           : store.WriteFramePixelsPadded(slot, index, pixels.data())) != 0;
    }
    case kSetDelay: {
      const int slot = program.Slot();
      const int index = program.Index();
      const int delays[] = {0, 10, 125, -50, 700000, 65536 * 10};
      store.SetFrameDelay(slot, index, delays[program.Byte() % 6]);
      return true;
    }
    case kSave: {
      const std::string path = Folder().File(program.Byte() % kSavedFiles);
      const int format = program.Byte() % 7;
      const int slot = program.Slot();
      const int index = program.Index();
      const std::vector<uint8_t> old = FileBytes(path);
      const bool existed = fs::exists(path);
      const int size = store.SaveFrame(path.c_str(), format, slot, index);
      if (size == 0) {
        Require(fs::exists(path) == existed && FileBytes(path) == old, "a failed save left the file as it was");
        return false;
      }
      LONG width = 0;
      LONG height = 0;
      Require(FrameSize(store, slot, index, &width, &height), "a save that succeeded had a frame");
      Require(FileBytes(path).size() == size_t(size), "a save gives the size of the file it wrote");
      // Read as the store that wrote it reads (its setting decides WBMP files that fit both forms).
      CZBitmapUtil reader;
      reader.SetWBMPStandardSizes(store.wbmpStandardSizes);
      Require(reader.LoadImageFile(path.c_str(), 0, 0) != nullptr, "a file the store saved loads again");
      Require(reader.GetWidth(0) == width && reader.GetHeight(0) == height, "a saved frame loads back at its size");
      return true;
    }
    case kLoad: {
      const std::string path = Folder().File(program.Byte() % kSavedFiles);
      const int slot = program.Slot();
      store.LoadImageFile(path.c_str(), slot, program.Index());
      return true;
    }
    case kLoadResource: {
      const int numbers[] = {kBitmapResource, kPictureResource, kBrokenResource, kMissingResource, 0};
      const int number = numbers[program.Byte() % 5];
      const int slot = program.Slot();
      const int index = program.Index();
      return store.LoadFrameFromResource(GetModuleHandleA(nullptr), number, slot, index) != nullptr ||
             number == 0;  // number 0 gives the frame already there
    }
    case kSettings: {
      const uint8_t b = program.Byte();
      switch (b % 4) {
        case 0: store.SetWBMPStandardSizes(BYTE(b >> 2 & 1)); break;
        case 1: store.SetGIFLoopCount(int32_t(b >> 2) - 3); break;
        case 2: store.SetGIFDither(BYTE(b >> 2 & 1)); break;
        default: store.SetJPEGQuality(int32_t(b >> 2) * 2); break;
      }
      return true;
    }
    case kReleaseCache:
    default:
      store.ReleaseComposeCache();
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  pvfuzz::InitializeFuzzing();
  RegisterResources();
  (void)Window();
  (void)Folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pvfuzz::FuzzInput input = pvfuzz::SplitInput(data, size);
  Folder().Clear();
  const pvfuzz::CGdiCensus before;
  {
    CZBitmapUtil store;
    store.SetWBMPStandardSizes(BYTE(pvfuzz::ModeBits(input.mode, 0, 1)));
    store.SetGIFDither(BYTE(pvfuzz::ModeBits(input.mode, 1, 1) == 0));
    store.SetGIFLoopCount(int32_t(pvfuzz::ModeBits(input.mode, 2, 2)));
    CProgram program(input.bytes, input.size);
    for (int step = 0; step < kMaxSteps && program.More(); ++step) {
      const std::vector<SlotPicture> before = Snapshot(store);
      const bool done = Step(store, program);
      RequireSoundStore(store, false);
      if (!done) Require(Snapshot(store) == before, "an operation that failed left every slot as it was");
    }
  }
  before.RequireUnchanged("the store is destroyed");
  return 0;
}
