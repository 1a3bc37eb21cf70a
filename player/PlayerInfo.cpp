// IPlayerInfo: the kinds of file the player takes. Only pictures; the filter is for the host's file
// dialogs, since the decoders choose by content and never look at the extension.
#include "player/Player.h"

namespace {

constexpr OLECHAR kImageFilter[] = OLESTR("*.JPG;*.JPEG;*.JFIF;*.GIF;*.BMP;*.PNG;*.OBM;*.OTB;*.WBMP;*.WBM;");
constexpr OLECHAR kEmptyFilter[] = OLESTR("");

static_assert(sizeof(kImageFilter) / sizeof(OLECHAR) - 1 == 63, "the host knows the filter's 63 characters");

// A new BSTR of `text` through `out`. A null place, or no memory for the string, fails and writes
// nothing.
HRESULT HandOut(const OLECHAR* text, BSTR* out) {
  if (out == nullptr) return E_FAIL;
  BSTR copy = SysAllocString(text);
  if (copy == nullptr) return E_FAIL;
  *out = copy;
  return S_OK;
}

}  // namespace

// The host is told the filters instead; no type is confirmed one by one.
HRESULT STDMETHODCALLTYPE CPlayer::IsTypeSupported(BSTR FileType) { return E_FAIL; }

HRESULT STDMETHODCALLTYPE CPlayer::GetAudioFilters(BSTR* pAudioFilters) { return HandOut(kEmptyFilter, pAudioFilters); }

HRESULT STDMETHODCALLTYPE CPlayer::GetImageFilters(BSTR* pImageFilters) { return HandOut(kImageFilter, pImageFilters); }

HRESULT STDMETHODCALLTYPE CPlayer::GetVideoFilters(BSTR* pVideoFilters) { return HandOut(kEmptyFilter, pVideoFilters); }

HRESULT STDMETHODCALLTYPE CPlayer::GetMessageFilters(BSTR* pMessageFilters) {
  return HandOut(kEmptyFilter, pMessageFilters);
}
