// The picture object: a decoded bitmap picture with its extent in HIMETRIC, reference counted.
#include "platform/ole/picture.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>

#include "platform/gdi/objects.h"
#include "platform/ole/com_object.h"
#include "platform/ole/render.h"

namespace pv::ole {
namespace {

// HIMETRIC units (hundredths of a millimetre) in an inch.
constexpr int64_t kHimetricPerInch = 2540;

// round(pixels * 2540 / dpi) for dpi > 0, at least 1 so that no extent is empty; false when it does
// not fit.
[[nodiscard]] bool ToHimetric(int pixels, int dpi, LONG* out) {
  const int64_t v = (int64_t(pixels) * kHimetricPerInch + dpi / 2) / dpi;
  if (v > std::numeric_limits<LONG>::max()) return false;
  *out = v < 1 ? 1 : LONG(v);
  return true;
}

// The screen's dots per inch, as the module itself reads them.
[[nodiscard]] bool ScreenDpi(int* dx, int* dy) {
  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  *dx = GetDeviceCaps(screen, LOGPIXELSX);
  *dy = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return *dx > 0 && *dy > 0;
}

// Where the pixels come from again: the bytes decoded, or the open file that was decoded as read.
struct CloseFile {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

struct Encoded {
  std::vector<uint8_t> bytes;
  std::unique_ptr<std::FILE, CloseFile> file;
  size_t fileSize = 0;
};

class PictureObject final : public ComObject<IPicture, IID_IPicture> {
 public:
  PictureObject(codecs::DecodedPicture decoded, Encoded encoded, LONG himetricWidth, LONG himetricHeight)
      : width_(decoded.surface->width),
        height_(decoded.surface->height),
        decoded_(std::move(decoded)),
        encoded_(std::move(encoded)),
        himetricWidth_(himetricWidth),
        himetricHeight_(himetricHeight) {}

  // The picture has no GDI bitmap of its own to hand out.
  HRESULT STDMETHODCALLTYPE get_Handle(OLE_HANDLE* pHandle) override {
    if (pHandle) *pHandle = 0;
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE get_hPal(OLE_HANDLE* phPal) override {
    if (!phPal) return E_POINTER;
    *phPal = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Type(SHORT* pType) override {
    if (!pType) return E_POINTER;
    *pType = PICTYPE_BITMAP;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Width(OLE_XSIZE_HIMETRIC* pWidth) override {
    if (!pWidth) return E_POINTER;
    *pWidth = himetricWidth_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Height(OLE_YSIZE_HIMETRIC* pHeight) override {
    if (!pHeight) return E_POINTER;
    *pHeight = himetricHeight_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Render(HDC hDC, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                                   OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                                   LPCRECT) override {
    gdi::Surface* target = gdi::DcSurface(hDC);
    if (!target) return E_INVALIDARG;
    if (cx == 0 || cy == 0 || cxSrc == 0 || cySrc == 0) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    if (!decoded_.surface && !DecodeAgain()) return E_OUTOFMEMORY;
    const PictureView view{*decoded_.surface, decoded_.transparent.empty() ? nullptr : decoded_.transparent.data(),
                           himetricWidth_, himetricHeight_};
    const RenderRect rect{x, y, cx, cy, xSrc, ySrc, cxSrc, cySrc};
    // Drawn whole and unscaled into a surface of its own layout, the picture hands its pixels over
    // instead of copying them, so the target's fresh memory is never touched: opening a large photo
    // then costs one picture's memory, not two. Should the picture be drawn again, it decodes anew.
    if (RendersAsWholeCopy(view, rect, *target) && gdi::MovePixels(*decoded_.surface, *target)) {
      decoded_.surface.reset();
      return S_OK;
    }
    RenderPicture(view, rect, *target);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE set_hPal(OLE_HANDLE) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE get_CurDC(HDC* phDC) override {
    if (!phDC) return E_POINTER;
    *phDC = nullptr;  // never selected into a DC: SelectPicture is not offered
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SelectPicture(HDC, HDC* phDCOut, OLE_HANDLE* phBmpOut) override {
    if (phDCOut) *phDCOut = nullptr;
    if (phBmpOut) *phBmpOut = 0;
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE get_KeepOriginalFormat(BOOL* pKeep) override {
    if (!pKeep) return E_POINTER;
    *pKeep = keepOriginalFormat_.load() ? TRUE : FALSE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE put_KeepOriginalFormat(BOOL keep) override {
    keepOriginalFormat_ = keep != FALSE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE PictureChanged() override { return S_OK; }

  HRESULT STDMETHODCALLTYPE SaveAsFile(LPSTREAM, BOOL, LONG* pCbSize) override {
    if (pCbSize) *pCbSize = 0;
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE get_Attributes(DWORD* pDwAttr) override {
    if (!pDwAttr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *pDwAttr = decoded_.transparent.empty() ? 0 : PICTURE_TRANSPARENT;
    return S_OK;
  }

 private:
  ~PictureObject() = default;

  // The pixels once more from the kept bytes, which decoded before and decode the same again; false
  // only when there is no memory for them now (or the file decoded from has since been cut short).
  bool DecodeAgain() {
    codecs::DecodedPicture again;
    const codecs::DecodeResult result =
        encoded_.file != nullptr ? codecs::DecodeBmpFile(encoded_.file.get(), encoded_.fileSize, &again)
                                 : codecs::DecodePicture(encoded_.bytes.data(), encoded_.bytes.size(), &again);
    if (result != codecs::DecodeResult::kDecoded || !again.surface || again.surface->width != width_ ||
        again.surface->height != height_) {
      return false;
    }
    decoded_ = std::move(again);
    return true;
  }

  std::mutex mutex_;  // Render may hand the pixels over, and decode them again
  const int width_;   // of the picture decoded first, which every decoding again must match
  const int height_;
  codecs::DecodedPicture decoded_;
  const Encoded encoded_;
  const LONG himetricWidth_;
  const LONG himetricHeight_;
  std::atomic<bool> keepOriginalFormat_{false};
};

// What Render relies on: a 24- or 32-bit surface and, if any, one mask byte per pixel.
bool IsSound(const codecs::DecodedPicture& d) {
  if (!d.surface || (d.surface->bpp != 24 && d.surface->bpp != 32) || d.surface->width < 1 || d.surface->height < 1) return false;
  if (d.transparent.empty()) return true;
  return d.transparent.size() / size_t(d.surface->width) == size_t(d.surface->height) &&
         d.transparent.size() % size_t(d.surface->width) == 0;
}

}  // namespace

namespace {

HRESULT MakePictureOf(codecs::DecodedPicture decoded, Encoded encoded, REFIID riid, void** out) {
  *out = nullptr;
  if (!IsSound(decoded)) return CTL_E_INVALIDPICTURE;
  int dx = 0, dy = 0;
  if (!ScreenDpi(&dx, &dy)) return E_FAIL;
  LONG himetricWidth, himetricHeight;
  if (!ToHimetric(decoded.surface->width, dx, &himetricWidth) ||
      !ToHimetric(decoded.surface->height, dy, &himetricHeight)) {
    return CTL_E_INVALIDPICTURE;
  }
  auto* picture = new (std::nothrow) PictureObject(std::move(decoded), std::move(encoded), himetricWidth, himetricHeight);
  if (!picture) return E_OUTOFMEMORY;
  const HRESULT hr = picture->QueryInterface(riid, out);
  picture->Release();
  return hr;
}

}  // namespace

HRESULT MakePicture(codecs::DecodedPicture decoded, std::vector<uint8_t> encoded, REFIID riid, void** out) {
  Encoded source;
  source.bytes = std::move(encoded);
  return MakePictureOf(std::move(decoded), std::move(source), riid, out);
}

HRESULT MakePictureOfFile(codecs::DecodedPicture decoded, std::FILE* file, size_t size, REFIID riid, void** out) {
  Encoded source;
  source.file.reset(file);
  source.fileSize = size;
  return MakePictureOf(std::move(decoded), std::move(source), riid, out);
}

}  // namespace pv::ole
