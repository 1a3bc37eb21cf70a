// The minimal ITypeLib over a type library text, and LoadTypeLib, which finds that text in a module's
// resources or in a file of its own.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <system_error>

#include "platform/core/calls.h"
#include "platform/kernel/modules.h"
#include "platform/ole/com_object.h"
#include "platform/ole/typelib.h"
#include "platform/ole/wide_text.h"
#include "platform/win32.h"

// Loads a type library text and presents it as a COM object that implements a small part of
// ITypeLib. LoadTypeLib converts the name to a path, ReadTypeLibText fetches the text from a
// module's resource or a plain file, and the parsed description moves into a TypeLibObject. Each
// such object is listed in a shared, locked set while it lives. DescriptionOf looks a pointer up
// in that set before casting it, which is how registration gets back from an ITypeLib to its
// description.
PVAPI const IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace pv::ole {
namespace {

constexpr const char* kResourceType = "TYPELIB";
constexpr WORD kResourceId = 1;

constexpr char kElfMagic[] = {0x7F, 'E', 'L', 'F'};

// The type libraries alive now, so that RegisterTypeLib can tell ours from any other ITypeLib without
// trusting what that one answers.
struct LiveTypeLibs {
  std::mutex mutex;
  std::set<const ITypeLib*> objects;
};

// The set is allocated once and not deleted, so a type library released late in process exit still
// finds the mutex and the set its destructor needs.
LiveTypeLibs& TheLiveTypeLibs() {
  static LiveTypeLibs* live = new LiveTypeLibs;
  return *live;
}

// Holds an immutable description, so the getters need no lock. Methods that would hand out type
// information clear their interface pointers and answer E_NOTIMPL.
class TypeLibObject final : public ComObject<ITypeLib, IID_ITypeLib> {
 public:
  explicit TypeLibObject(TypeLibDescription description) : description_(std::move(description)) {
    LiveTypeLibs& live = TheLiveTypeLibs();
    std::lock_guard lock(live.mutex);
    live.objects.insert(this);
  }
  ~TypeLibObject() override {
    LiveTypeLibs& live = TheLiveTypeLibs();
    std::lock_guard lock(live.mutex);
    live.objects.erase(this);
  }

  const TypeLibDescription& Description() const { return description_; }

  UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return UINT(description_.interfaces.size()); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* pTKind) override {
    if (!pTKind) return E_INVALIDARG;
    if (index >= description_.interfaces.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pTKind = TKIND_INTERFACE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID, ITypeInfo** ppTinfo) override {
    if (ppTinfo) *ppTinfo = nullptr;
    return E_NOTIMPL;
  }
  // The caller owns the structure until it passes it to ReleaseTLibAttr, whose delete matches the
  // new here.
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) override {
    if (!ppTLibAttr) return E_INVALIDARG;
    *ppTLibAttr = new (std::nothrow) TLIBATTR{description_.libid, description_.lcid, SYS_WIN32,
                                              description_.major, description_.minor, 0};
    return *ppTLibAttr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT, BSTR*, BSTR*, DWORD*, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR, ULONG, BOOL* pfName) override {
    if (pfName) *pfName = FALSE;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo** ppTInfo, MEMBERID*, USHORT* pcFound) override {
    if (ppTInfo) *ppTInfo = nullptr;
    if (pcFound) *pcFound = 0;
    return E_NOTIMPL;
  }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { delete pTLibAttr; }

 private:
  TypeLibDescription description_;
};

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// The type library text of a module's resource.
HRESULT ReadModuleText(HMODULE module, std::string* text) {
  return kernel::CopyResource(module, kResourceType, MAKEINTRESOURCEA(kResourceId), text) ? S_OK
                                                                                          : TYPE_E_CANTLOADLIBRARY;
}

// The type library text that `path` leads to: a loaded module's, a shared object's, or a text file.
HRESULT ReadTypeLibText(const std::string& path, std::string* text) {
  // A module that is already loaded is asked first, so its file is neither opened nor loaded
  // again.
  if (HMODULE loaded = kernel::FindLoadedModule(path.c_str())) return ReadModuleText(loaded, text);
  std::error_code error;
  // The error_code overload reports a bad path through its result instead of throwing across the
  // API; directories and missing files end here too.
  if (!std::filesystem::is_regular_file(path, error)) return TYPE_E_CANTLOADLIBRARY;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return TYPE_E_CANTLOADLIBRARY;
  char head[sizeof kElfMagic];
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  // A file shorter than the 4 magic bytes cannot match and is treated as text.
  if (got == sizeof head && std::equal(head, head + sizeof head, kElfMagic)) {
    file.reset();
    const HMODULE module = kernel::LoadModule(path.c_str());
    if (!module) return TYPE_E_CANTLOADLIBRARY;
    // The text is copied into the caller's string, so it outlives the module freed on the next
    // line.
    const HRESULT result = ReadModuleText(module, text);
    kernel::FreeModule(module);
    return result;
  }
  // The probe has consumed the first bytes, so they must go in before the rest: a text starting
  // "pictavo" has "pict" in head, and the loop continues with "avo".
  text->assign(head, got);
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
    text->append(chunk, n);
    // Tested after each chunk, so an oversized file is given up early, with the text at most one
    // chunk over the limit.
    if (text->size() > kMaxTypeLibTextBytes) return TYPE_E_UNSUPFORMAT;
  }
  // fread returns 0 both at the end and on an error; ferror keeps a half-read file from passing as
  // a complete text.
  return std::ferror(file.get()) ? TYPE_E_CANTLOADLIBRARY : S_OK;
}

}  // namespace

bool DescriptionOf(ITypeLib* typeLib, TypeLibDescription* out) {
  LiveTypeLibs& live = TheLiveTypeLibs();
  std::lock_guard lock(live.mutex);
  // Compares the pointer without dereferencing it, so null or a foreign object just gives false.
  // The lock is held through the copy because a destructor must take it to leave the set, and so
  // cannot destroy the description meanwhile.
  if (live.objects.count(typeLib) == 0) return false;
  *out = static_cast<const TypeLibObject*>(typeLib)->Description();
  return true;
}

}  // namespace pv::ole

using namespace pv::ole;

PVAPI HRESULT WINAPI LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
  if (pptlib) *pptlib = nullptr;
  if (pv::EnterCall("LoadTypeLib")) return E_OUTOFMEMORY;
  if (!pptlib || !szFile) return E_INVALIDARG;
  std::string path, text;
  if (!WideToUtf8(szFile, &path)) return TYPE_E_CANTLOADLIBRARY;
  // A source that cannot be read mostly gives TYPE_E_CANTLOADLIBRARY; one that is too long or does
  // not parse gives TYPE_E_UNSUPFORMAT.
  if (const HRESULT read = ReadTypeLibText(path, &text); FAILED(read)) return read;
  TypeLibDescription description;
  if (!ParseTypeLibText(text, &description)) return TYPE_E_UNSUPFORMAT;
  *pptlib = new (std::nothrow) TypeLibObject(std::move(description));
  return *pptlib ? S_OK : E_OUTOFMEMORY;
}
