// The plain and the aggregated player.
#include "module/PlayerObjects.h"

#include "module/LockCount.h"

CPlayerObject::CPlayerObject() { LockModule(); }

CPlayerObject::~CPlayerObject() { UnlockModule(); }

CPlayerAggregate::CPlayerAggregate(IUnknown* outer) : player_(outer) { LockModule(); }

CPlayerAggregate::~CPlayerAggregate() { UnlockModule(); }

HRESULT STDMETHODCALLTYPE CPlayerAggregate::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppvObject = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  // The player's own table; the reference it adds goes to the outer object, as aggregation wants.
  return player_.FindInterface(riid, ppvObject);
}

// The apartment model, as for the plain player: one thread, a plain count.
ULONG STDMETHODCALLTYPE CPlayerAggregate::AddRef() { return ++refCount_; }

ULONG STDMETHODCALLTYPE CPlayerAggregate::Release() {
  const ULONG count = --refCount_;
  if (count == 0) delete this;
  return count;
}

HRESULT STDMETHODCALLTYPE CPlayerAggregate::CContainedPlayer::QueryInterface(REFIID riid, void** ppvObject) {
  return outer_->QueryInterface(riid, ppvObject);
}

ULONG STDMETHODCALLTYPE CPlayerAggregate::CContainedPlayer::AddRef() { return outer_->AddRef(); }

ULONG STDMETHODCALLTYPE CPlayerAggregate::CContainedPlayer::Release() { return outer_->Release(); }
