// IMessageInfo: the host's interface for message files. A picture has a title, its file's name; it
// has no sender, recipients, body or attachments, so the rest fails and writes nothing.
#include "player/Player.h"
#include "text/TextConvert.h"

HRESULT STDMETHODCALLTYPE CPlayer::GetTitle(BSTR* Title) {
  if (Title == nullptr || baseName == nullptr) return E_FAIL;
  // An empty base name (no file name after a directory) converts to nothing: no title.
  WCHAR* wide = MultiToWideAlloc(baseName, CP_ACP);
  if (wide == nullptr) return E_FAIL;
  BSTR title = SysAllocString(wide);
  delete[] wide;
  if (title == nullptr) return E_FAIL;
  *Title = title;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CPlayer::GetSender(BSTR* Name, BSTR* Email, BSTR* Number) { return E_FAIL; }

HRESULT STDMETHODCALLTYPE CPlayer::GetNextRecipient(BSTR* Name, BSTR* Email, BSTR* Number, SHORT* Index) {
  return E_FAIL;
}

HRESULT STDMETHODCALLTYPE CPlayer::GetNextCC(BSTR* Name, BSTR* Email, BSTR* Number, SHORT* Index) { return E_FAIL; }

HRESULT STDMETHODCALLTYPE CPlayer::GetNextBCC(BSTR* Name, BSTR* Email, BSTR* Number, SHORT* Index) { return E_FAIL; }

HRESULT STDMETHODCALLTYPE CPlayer::ExtractFiles(BSTR Path) { return E_FAIL; }

HRESULT STDMETHODCALLTYPE CPlayer::ExtractBody(BSTR Path) { return E_FAIL; }

HRESULT STDMETHODCALLTYPE CPlayer::HasAttachments(LONG* Attachments) { return E_FAIL; }

HRESULT STDMETHODCALLTYPE CPlayer::IsMessageFileOpen(LONG* MessageFile) { return E_FAIL; }
