// The class object of the player class: it makes plain and aggregated players and holds the server
// with LockServer. One lives per process, made on the first request and kept until the module is
// detached (ClassObject.cpp).
#pragma once

#include <mutex>

#include "platform/win32.h"

class CPlayerClassFactory final : public IClassFactory {
 public:
  // Starts with one reference, the module's own, which does not count as holding the server.
  CPlayerClassFactory() = default;
  CPlayerClassFactory(const CPlayerClassFactory&) = delete;
  CPlayerClassFactory& operator=(const CPlayerClassFactory&) = delete;

  // IUnknown: IUnknown and IClassFactory. References beyond the module's own hold the server.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IClassFactory.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

 private:
  ~CPlayerClassFactory() = default;

  // The count and its effect on the lock count change together, so that a reference taken while
  // another is given back cannot leave the server locked or unlocked by mistake.
  std::mutex countGuard_;
  ULONG refCount_ = 1;
};

// The one class object, made under a lock on the first call; null when there was no memory for it.
// The reference returned is the module's own: callers add their own through QueryInterface.
CPlayerClassFactory* TheClassObject();
// Gives back the module's reference, at process detach.
void ReleaseClassObject();
