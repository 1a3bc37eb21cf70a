// The interface table of the player: which ids QueryInterface answers and with which pointer.
#include "player/Player.h"

HRESULT CPlayer::FindInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  IUnknown* found = nullptr;
  // IUnknown is the IPlayer pointer, so that the object's identity is one address.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPlayer))
    found = static_cast<IPlayer*>(this);
  else if (IsEqualIID(riid, IID_IMessageInfo))
    found = static_cast<IMessageInfo*>(this);
  else if (IsEqualIID(riid, IID_IPlayerInfo))
    found = static_cast<IPlayerInfo*>(this);
  *ppvObject = found;
  if (found == nullptr) return E_NOINTERFACE;
  // Through the interface: an aggregated player counts on its outer object.
  found->AddRef();
  return S_OK;
}
