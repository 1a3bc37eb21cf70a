// The IUnknown of the platform's own COM objects: one count, 1 from construction, the object deleted
// when it reaches 0; QueryInterface answers IUnknown and the identifiers given, all with the one
// interface pointer.
#pragma once

#include <atomic>

#include "platform/win32.h"

namespace pv::ole {

template <class Interface, const IID&... kAnswered>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || ((riid == kAnswered) || ...)) {
      AddRef();
      *ppv = static_cast<Interface*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }

  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace pv::ole
