// Frames from outside the store's files: an area of a window, a program resource (a bitmap, or a
// picture file kept under a named resource type), and a frame handed to a picture control.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bitmaputil/store/FrameIndex.h"
#include "bitmaputil/store/Guards.h"
#include "bitmaputil/store/SlotRoles.h"
#include "bitmaputil/ZBitmapUtil.h"

namespace {

constexpr int kCaptureSlot = kBackgroundSlot;

// Codes of these operations beside the store's own.
constexpr int32_t kErrorNoResource = 1;
constexpr int32_t kErrorNoInstance = kErrorNoFileName;  // 5
constexpr int32_t kErrorNoResourceNumber = kErrorBadX;  // 6
constexpr int32_t kErrorNoWindow = kErrorNoFileName;    // 5
constexpr int32_t kErrorEmptyResource = 22;
constexpr int32_t kErrorNoTempDirectory = 25;
constexpr int32_t kErrorNoTempFile = 27;

// Resource numbers are the 16-bit ids of MAKEINTRESOURCEA; a larger one would name another resource.
constexpr int kLastResourceNumber = 0xFFFF;
// Temporary files of the store begin so.
constexpr char kTempPrefix[] = "ZBU";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// What the walk over the module's resource types looks for, and what it finds.
struct ResourceSearch {
  int number;
  HRSRC found;
};

// Picture files are kept under types named by text; the system's numbered types hold other things.
BOOL CALLBACK FindUnderNamedType(HMODULE module, LPSTR type, LONG_PTR context) {
  auto* search = reinterpret_cast<ResourceSearch*>(context);
  if (IS_INTRESOURCE(type)) return TRUE;
  search->found = FindResourceA(module, MAKEINTRESOURCEA(search->number), type);
  return search->found == nullptr ? TRUE : FALSE;
}

// A temporary file of the store's that is removed when it goes, whatever became of it.
class CTempFile {
 public:
  CTempFile() = default;
  ~CTempFile() {
    if (made_) std::remove(path_);
  }
  CTempFile(const CTempFile&) = delete;
  CTempFile& operator=(const CTempFile&) = delete;

  // Makes a new, empty file in the directory for temporary files; the store's code when it cannot.
  int32_t Make() {
    char directory[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(MAX_PATH, directory);
    if (length == 0 || length >= MAX_PATH) return kErrorNoTempDirectory;
    // Either separator ends a directory here; a directory without one gets the system's.
    if (!IsSeparator(directory[length - 1])) {
      if (length + 1 >= MAX_PATH) return kErrorNoTempDirectory;
      directory[length] = '\\';
      directory[length + 1] = '\0';
    }
    if (GetTempFileNameA(directory, kTempPrefix, 0, path_) == 0) return kErrorNoTempFile;
    made_ = true;
    return kErrorNone;
  }

  // Writes the bytes over the file; false when it cannot be opened or not written completely.
  bool Write(const BYTE* bytes, size_t size) const {
    std::FILE* file = std::fopen(path_, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
  }

  const char* Path() const { return path_; }

 private:
  char path_[MAX_PATH] = {};
  bool made_ = false;
};

}  // namespace

HBITMAP CZBitmapUtil::CaptureWindowRect(HWND window, int x, int y, int width, int height, int set, int index) {
  if (width <= 0) {
    lastError = kErrorBadWidth;
    return nullptr;
  }
  if (height <= 0) {
    lastError = kErrorBadHeight;
    return nullptr;
  }
  const int slot = SlotOfRole(kCaptureSlot, set);
  FrameTable* table = GetFrameTable(slot);
  if (table == nullptr || !IsFrameIndex(index)) {
    lastError = kErrorNoTable;
    return nullptr;
  }
  // A window handle of null is passed on as it is: GetDC then gives the screen's context.
  CWindowDc windowDc(window);
  if (windowDc.Get() == nullptr) {
    lastError = kErrorDrawingFailed;
    return nullptr;
  }
  const BITMAPINFOHEADER* header = table->header != nullptr ? &table->header->bmiHeader : nullptr;
  HBITMAP bitmap = header != nullptr && header->biWidth == width && header->biHeight == height
                       ? table->frames[index]
                       : nullptr;
  if (bitmap == nullptr) {
    bitmap = CreateCompatibleBitmap(windowDc.Get(), width, height);
    if (bitmap == nullptr) {
      ReportLastError();
      lastError = kErrorDrawingFailed;
      return nullptr;
    }
    if (StoreDerivedFrame(slot, index, bitmap, width, height) == 0) return nullptr;
  }
  CMemoryDc memoryDc;
  CSelection selection(memoryDc.Get(), bitmap);
  if (!selection.Ok() || BitBlt(memoryDc.Get(), 0, 0, width, height, windowDc.Get(), x, y, SRCCOPY) == 0) {
    lastError = kErrorDrawingFailed;
    return nullptr;
  }
  return bitmap;
}

HBITMAP CZBitmapUtil::ShowFrameInStatic(HWND window, int slot, int index) {
  if (window == nullptr) {
    lastError = kErrorNoWindow;
    return nullptr;
  }
  HBITMAP bitmap = GetFrameBitmap(slot, index);
  if (bitmap == nullptr) {
    lastError = kErrorNoPicture;
    return nullptr;
  }
  // The control shows the store's bitmap and hands back the one it showed before, which is not ours
  // to delete: the store, or whoever gave it, still owns it.
  SendMessageA(window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  return bitmap;
}

HBITMAP CZBitmapUtil::LoadFrameFromResource(HINSTANCE instance, int number, int slot, int index) {
  if (instance == nullptr) {
    lastError = kErrorNoInstance;
    return GetFrameBitmap(slot, index);
  }
  if (number <= 0 || number > kLastResourceNumber) {
    lastError = kErrorNoResourceNumber;
    return GetFrameBitmap(slot, index);
  }
  FrameTable* table = GetFrameTable(slot);
  if (table == nullptr || !IsFrameIndex(index)) {
    lastError = kErrorNoTable;
    return nullptr;
  }
  ReleaseComposeCache();

  // The resource is found, read and decoded before anything of the slot goes: a missing, empty or
  // undecodable one leaves the frame at the index as it was.
  if (HBITMAP bitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(number)); bitmap != nullptr) {
    BITMAP description{};
    if (GetObjectA(bitmap, sizeof(description), &description) == 0) {
      DeleteObject(bitmap);
      lastError = kErrorDrawingFailed;
      return nullptr;
    }
    if (StoreDerivedFrame(slot, index, bitmap, description.bmWidth, description.bmHeight) == 0) return nullptr;
  } else {
    ResourceSearch search{number, nullptr};
    EnumResourceTypesA(instance, FindUnderNamedType, reinterpret_cast<LONG_PTR>(&search));
    if (search.found == nullptr) {
      lastError = kErrorNoResource;
      return nullptr;
    }
    const DWORD size = SizeofResource(instance, search.found);
    HGLOBAL loaded = LoadResource(instance, search.found);
    const BYTE* bytes = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (size == 0 || bytes == nullptr) {
      lastError = kErrorEmptyResource;
      return nullptr;
    }
    // The decoders read files only; the file is gone again when this block ends, decoded or not.
    CTempFile file;
    if (const int32_t code = file.Make(); code != kErrorNone) {
      lastError = code;
      return nullptr;
    }
    if (!file.Write(bytes, size)) {
      lastError = kErrorNoTempFile;
      return nullptr;
    }
    // Decoded into a table of its own that stands in the slot's place for the decode.
    std::unique_ptr<FrameTable, ScratchTableDeleter> scratch(NewTable());
    if (scratch == nullptr) {
      lastError = kErrorNoTable;
      return nullptr;
    }
    slots[slot] = scratch.get();
    DecodeImageFile(file.Path(), slot, index);
    // A decoder that replaced the table it was given has destroyed the scratch table itself.
    if (FrameTable* decoded = slots[slot]; decoded != scratch.get()) {
      (void)scratch.release();
      scratch.reset(decoded);
    }
    slots[slot] = table;
    if (scratch->frames[index] == nullptr || scratch->header == nullptr) {
      lastError = kErrorNotMine;
      return nullptr;
    }
    if (CountFrames(scratch.get()) > 1) {
      // An animation fills a table of its own from frame 0 on, as it does when loaded from a file.
      DestroyTable(table);
      slots[slot] = scratch.release();
    } else if (AdoptFrame(scratch.get(), slot, index) == 0) {
      return nullptr;
    }
  }

  HBITMAP bitmap = GetFrameBitmap(slot, index);
  lastError = bitmap != nullptr ? kErrorNone : kErrorNotMine;
  return bitmap;
}
