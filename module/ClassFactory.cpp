// The class object's interfaces: players made on request, and server locks.
#include "module/ClassFactory.h"

#include <new>

#include "module/LockCount.h"
#include "module/PlayerObjects.h"

namespace {

// The module's own reference: the first beyond it locks the server, and giving that back unlocks it.
constexpr ULONG kModuleReference = 1;

// Asks a new object for the requested interface; an object that does not answer goes again.
template <class Object>
HRESULT Hand(Object* object, REFIID riid, void** ppvObject) {
  const HRESULT result = object->QueryInterface(riid, ppvObject);
  if (FAILED(result)) delete object;
  return result;
}

}  // namespace

HRESULT STDMETHODCALLTYPE CPlayerClassFactory::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppvObject = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CPlayerClassFactory::AddRef() {
  std::lock_guard<std::mutex> guard(countGuard_);
  if (++refCount_ == kModuleReference + 1) LockModule();
  return refCount_;
}

ULONG STDMETHODCALLTYPE CPlayerClassFactory::Release() {
  ULONG count;
  {
    std::lock_guard<std::mutex> guard(countGuard_);
    count = --refCount_;
    if (count == kModuleReference) UnlockModule();
  }
  if (count == 0) delete this;
  return count;
}

HRESULT STDMETHODCALLTYPE CPlayerClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (pUnkOuter == nullptr) {
    CPlayerObject* player = new (std::nothrow) CPlayerObject();
    if (player == nullptr) return E_OUTOFMEMORY;
    return Hand(player, riid, ppvObject);
  }
  // An outer object may hold the aggregate only by its inner IUnknown.
  if (!IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  CPlayerAggregate* aggregate = new (std::nothrow) CPlayerAggregate(pUnkOuter);
  if (aggregate == nullptr) return E_OUTOFMEMORY;
  return Hand(aggregate, riid, ppvObject);
}

HRESULT STDMETHODCALLTYPE CPlayerClassFactory::LockServer(BOOL fLock) {
  if (fLock)
    LockModule();
  else
    UnlockModule();
  return S_OK;
}
