// The system picture decoder's entry points: the bytes of a stream or a file, decoded by the picture
// decoder table, become a picture object.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "platform/codecs/picture.h"
#include "platform/core/calls.h"
#include "platform/extensions.h"
#include "platform/ole/picture.h"
#include "platform/ole/wide_text.h"
#include "platform/win32.h"

namespace pv::ole {
namespace {

// The largest picture we read, from a file or a stream, before anything is decoded.
constexpr size_t kMaxPictureBytes = size_t(1) << 30;

// BMP files from this size on are decoded as they are read; the smaller ones cost little memory either
// way, and their pictures keep no file open.
constexpr uintmax_t kStreamedBmpBytes = uintmax_t(1) << 20;

// A stream is read a chunk at a time, so memory follows the bytes there are, not a size claimed.
constexpr ULONG kStreamChunkBytes = 64 * 1024;

// Pictures made although their data ended early, for PvPicturesEndedEarly.
std::atomic<unsigned> picturesEndedEarly{0};

bool IsOfferedInterface(REFIID riid) { return riid == IID_IPicture || riid == IID_IUnknown; }

HRESULT DecodeToPicture(std::vector<uint8_t> bytes, REFIID riid, void** out) {
  codecs::DecodedPicture decoded;
  if (codecs::DecodePicture(bytes.data(), bytes.size(), &decoded) != codecs::DecodeResult::kDecoded) {
    return CTL_E_INVALIDPICTURE;
  }
  if (decoded.endedEarly) picturesEndedEarly.fetch_add(1, std::memory_order_relaxed);
  return MakePicture(std::move(decoded), std::move(bytes), riid, out);
}

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Reads a whole regular file (never a device or a pipe, which could block or never end) into *data,
// or, for a large BMP of plain rows, makes its picture straight from the file: *streamed is then set
// and the picture is in *out.
HRESULT ReadPictureFile(const std::string& path, std::vector<uint8_t>* data, REFIID riid, void** out, bool* streamed) {
  std::error_code ec;
  const std::filesystem::path p(path);
  if (!std::filesystem::is_regular_file(p, ec) || ec) return E_FAIL;
  const uintmax_t bytes = std::filesystem::file_size(p, ec);
  if (ec) return E_FAIL;
  if (bytes > kMaxPictureBytes) return CTL_E_INVALIDPICTURE;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return E_FAIL;
  // The first bytes tell whether any decoder could take the file; the rest is read only then.
  uint8_t head[codecs::kSniffBytes];
  const size_t headBytes = std::fread(head, 1, sizeof head, file.get());
  if (headBytes != (bytes < sizeof head ? size_t(bytes) : sizeof head)) return E_FAIL;
  if (!codecs::MayBePicture(head, headBytes)) return CTL_E_INVALIDPICTURE;
  if (bytes >= kStreamedBmpBytes) {
    // A large BMP of plain rows goes from the file into the picture's pixels as it is read; the
    // picture keeps the open file to read it again, should it be drawn once more.
    codecs::DecodedPicture decoded;
    switch (codecs::DecodeBmpFile(file.get(), size_t(bytes), &decoded)) {
      case codecs::DecodeResult::kDecoded:
        *streamed = true;
        return MakePictureOfFile(std::move(decoded), file.release(), size_t(bytes), riid, out);
      case codecs::DecodeResult::kFailed:
        return CTL_E_INVALIDPICTURE;
      case codecs::DecodeResult::kNotThisFormat:
        break;  // read whole below: the table decides
    }
  }
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) return E_FAIL;
  try {
    data->resize(size_t(bytes));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (std::fread(data->data(), 1, data->size(), file.get()) != data->size()) return E_FAIL;
  return S_OK;
}

// Up to `limit` bytes from the stream's position, or all it holds when limit is 0.
HRESULT ReadStream(IStream* stream, size_t limit, std::vector<uint8_t>* out) {
  const size_t cap = limit == 0 ? kMaxPictureBytes + 1 : limit;  // one byte over tells "too large"
  while (out->size() < cap) {
    const size_t left = cap - out->size();
    const ULONG want = left < kStreamChunkBytes ? ULONG(left) : kStreamChunkBytes;
    const size_t at = out->size();
    out->resize(at + want);
    ULONG got = 0;
    const HRESULT hr = stream->Read(out->data() + at, want, &got);
    if (got > want) got = want;  // a foreign stream that claims more than it was asked for
    out->resize(at + got);
    if (FAILED(hr)) return E_FAIL;
    if (got == 0) break;
  }
  return out->size() > kMaxPictureBytes ? CTL_E_INVALIDPICTURE : S_OK;
}

}  // namespace
}  // namespace pv::ole

PVAPI HRESULT WINAPI OleLoadPicture(LPSTREAM lpstream, LONG lSize, BOOL, REFIID riid, LPVOID* lplpvObj) {
  if (pv::EnterCall("OleLoadPicture")) {
    if (lplpvObj) *lplpvObj = nullptr;
    return E_OUTOFMEMORY;
  }
  if (!lplpvObj) return E_POINTER;
  *lplpvObj = nullptr;
  if (!lpstream) return E_POINTER;
  if (lSize < 0) return E_INVALIDARG;
  if (!pv::ole::IsOfferedInterface(riid)) return E_NOINTERFACE;
  if (size_t(lSize) > pv::ole::kMaxPictureBytes) return CTL_E_INVALIDPICTURE;
  std::vector<uint8_t> bytes;
  const HRESULT hr = pv::ole::ReadStream(lpstream, size_t(lSize), &bytes);
  if (FAILED(hr)) return hr;
  return pv::ole::DecodeToPicture(std::move(bytes), riid, lplpvObj);
}

PVAPI HRESULT WINAPI OleLoadPicturePath(LPOLESTR szURLorPath, LPUNKNOWN, DWORD, OLE_COLOR, REFIID riid,
                                        LPVOID* ppvRet) {
  if (pv::EnterCall("OleLoadPicturePath")) {
    if (ppvRet) *ppvRet = nullptr;
    return E_OUTOFMEMORY;
  }
  if (!ppvRet) return E_POINTER;
  *ppvRet = nullptr;
  if (!szURLorPath || !*szURLorPath) return E_INVALIDARG;
  if (!pv::ole::IsOfferedInterface(riid)) return E_NOINTERFACE;
  std::string path;
  if (!pv::ole::WideToUtf8(szURLorPath, &path)) return E_FAIL;  // no file can have this name
  std::vector<uint8_t> data;
  bool streamed = false;
  const HRESULT hr = pv::ole::ReadPictureFile(path, &data, riid, ppvRet, &streamed);
  if (FAILED(hr) || streamed) return hr;
  return pv::ole::DecodeToPicture(std::move(data), riid, ppvRet);
}

PVAPI unsigned PvPicturesEndedEarly(void) { return pv::ole::picturesEndedEarly.load(std::memory_order_relaxed); }
