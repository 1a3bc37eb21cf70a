// The paths of self-registration.
#include "module/ModulePaths.h"

#include <cstring>
#include <new>

#include "text/TextConvert.h"

namespace {

// The first guess for the path's length; a longer path is asked for again with room to spare.
constexpr size_t kFirstPathBytes = MAX_PATH;
// Beyond this the loader's answer is not a path of any file system here.
constexpr size_t kMaxPathBytes = 1u << 16;

constexpr char kTypeLibExtension[] = ".tlb";

MultiText NewText(size_t bytes) { return MultiText(new (std::nothrow) char[bytes]()); }

size_t WideLength(const WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

MultiText ModuleFilePath(HINSTANCE instance) {
  for (size_t bytes = kFirstPathBytes; bytes <= kMaxPathBytes; bytes *= 2) {
    MultiText path = NewText(bytes);
    if (!path) {
      // Reported like the loader's own failures: as HRESULT_FROM_WIN32 this is E_OUTOFMEMORY.
      SetLastError(ERROR_OUTOFMEMORY);
      return nullptr;
    }
    const DWORD length = GetModuleFileNameA(instance, path.get(), static_cast<DWORD>(bytes));
    if (length == 0) return nullptr;
    // A result that fills the buffer was cut.
    if (length < bytes) return path;
  }
  return nullptr;
}

MultiText DoubleQuotes(const char* path) {
  const size_t length = std::strlen(path);
  size_t quotes = 0;
  for (size_t i = 0; i < length; ++i) quotes += path[i] == '\'';
  // length + quotes + 1 cannot overflow: both are at most the length of a text in memory.
  MultiText doubled = NewText(length + quotes + 1);
  if (!doubled) return nullptr;
  char* out = doubled.get();
  for (size_t i = 0; i < length; ++i) {
    *out++ = path[i];
    if (path[i] == '\'') *out++ = '\'';
  }
  return doubled;
}

MultiText TypeLibFilePath(const char* path) {
  const char* dot = std::strrchr(path, '.');
  const size_t kept = dot != nullptr ? static_cast<size_t>(dot - path) : std::strlen(path);
  MultiText tlb = NewText(kept + sizeof(kTypeLibExtension));
  if (!tlb) return nullptr;
  std::memcpy(tlb.get(), path, kept);
  std::memcpy(tlb.get() + kept, kTypeLibExtension, sizeof(kTypeLibExtension));
  return tlb;
}

WideText HelpDirectory(const WCHAR* path) {
  const size_t length = WideLength(path);
  size_t kept = 0;
  for (size_t i = 0; i < length; ++i) {
    if (path[i] == u'\\' || path[i] == u'/' || path[i] == u':') kept = i + 1;
  }
  WideText directory(new (std::nothrow) WCHAR[kept + 1]());
  if (!directory) return nullptr;
  std::memcpy(directory.get(), path, kept * sizeof(WCHAR));
  return directory;
}

WideText WideCopy(const char* text) { return WideText(MultiToWideAlloc(text, CP_ACP)); }

MultiText ResourceText(const char* resource, size_t bytes) {
  const void* zero = std::memchr(resource, 0, bytes);
  const size_t kept = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - resource) : bytes;
  // kept + 1 cannot overflow: the resource is in memory, and a byte of it is not copied when zero.
  MultiText text = NewText(kept + 1);
  if (!text) return nullptr;
  std::memcpy(text.get(), resource, kept);
  return text;
}
