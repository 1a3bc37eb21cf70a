// The host's two other interfaces that a player answers, as the host's type library declares them:
// IPlayerInfo (which files the player takes) and IMessageInfo (the host's interface for message files),
// with their identifiers. Included by player/IPlayer.h; a host needs nothing else of the module.
#pragma once

#include "platform/win32.h"

// {9659A427-6C18-4A31-A0D0-2D4848AAD919}
inline constexpr IID IID_IPlayerInfo = {0x9659A427, 0x6C18, 0x4A31, {0xA0, 0xD0, 0x2D, 0x48, 0x48, 0xAA, 0xD9, 0x19}};
// {ACDC2D67-371F-43C0-9E7C-BC5E31639327}
inline constexpr IID IID_IMessageInfo = {0xACDC2D67, 0x371F, 0x43C0, {0x9E, 0x7C, 0xBC, 0x5E, 0x31, 0x63, 0x93, 0x27}};

// Which kinds of file the player plays. Derived from IUnknown, not dual; every method returns S_OK or
// E_FAIL, and a BSTR handed out is new and belongs to the caller. The order of the methods is the order
// of the slots and must not change.
struct IPlayerInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE IsTypeSupported(BSTR FileType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAudioFilters(BSTR* pAudioFilters) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetImageFilters(BSTR* pImageFilters) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVideoFilters(BSTR* pVideoFilters) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMessageFilters(BSTR* pMessageFilters) = 0;
};

// The host's interface for message files: their title, sender, recipients and attachments. Derived
// from IUnknown, not dual; every method returns S_OK or E_FAIL. The order of the methods is the order
// of the slots and must not change.
struct IMessageInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTitle(BSTR* Title) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSender(BSTR* Name, BSTR* Email, BSTR* Number) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextRecipient(BSTR* Name, BSTR* Email, BSTR* Number, SHORT* Index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextCC(BSTR* Name, BSTR* Email, BSTR* Number, SHORT* Index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextBCC(BSTR* Name, BSTR* Email, BSTR* Number, SHORT* Index) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExtractFiles(BSTR Path) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExtractBody(BSTR Path) = 0;
  virtual HRESULT STDMETHODCALLTYPE HasAttachments(LONG* Attachments) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsMessageFileOpen(LONG* MessageFile) = 0;
};
