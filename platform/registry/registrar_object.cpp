// The system registrar object (CLSID_Registrar): replacements kept between calls, and scripts in
// UTF-16 run by the same interpreter as PvRegistrarRun.
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "platform/ole/com_object.h"
#include "platform/ole/wide_text.h"
#include "platform/registry/registrar.h"
#include "platform/win32.h"

namespace pv::reg {
namespace {

// The length of a NUL-terminated UTF-16 text, looked at no further than `limit` + 1 units.
size_t BoundedLength(const OLECHAR* text, size_t limit) {
  size_t length = 0;
  while (length <= limit && text[length] != 0) ++length;
  return length;
}

class RegistrarObject final : public ole::ComObject<IRegistrar, IID_IRegistrarBase, IID_IRegistrar> {
 public:
  HRESULT STDMETHODCALLTYPE AddReplacement(LPCOLESTR key, LPCOLESTR item) override {
    if (!key || !item) return E_INVALIDARG;
    std::string name, value;
    if (!ole::WideToUtf8(key, &name) || !ole::WideToUtf8(item, &value)) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    // The interpreter takes the first pair of a name, so a key given again replaces its pair in place.
    for (auto& replacement : replacements_) {
      if (SameName(replacement.first, name)) {
        replacement.second = std::move(value);
        return S_OK;
      }
    }
    replacements_.emplace_back(std::move(name), std::move(value));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ClearReplacements() override {
    std::lock_guard lock(mutex_);
    replacements_.clear();
    return S_OK;
  }

  // Scripts from resources or files are not offered: the module reads its script from its own
  // resources and hands it over as text (StringRegister), and nothing else here asks for these.
  HRESULT STDMETHODCALLTYPE ResourceRegisterSz(LPCOLESTR, LPCOLESTR, LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ResourceUnregisterSz(LPCOLESTR, LPCOLESTR, LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FileRegister(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FileUnregister(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ResourceRegister(LPCOLESTR, UINT, LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCOLESTR, UINT, LPCOLESTR) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE StringRegister(LPCOLESTR data) override { return Run(data, true); }
  HRESULT STDMETHODCALLTYPE StringUnregister(LPCOLESTR data) override { return Run(data, false); }

 private:
  HRESULT Run(LPCOLESTR data, bool registerMode) {
    if (!data) return E_INVALIDARG;
    // Every unit gives at least one byte, so a text longer than the interpreter takes is refused
    // before it is converted.
    if (BoundedLength(data, kMaxScriptBytes) > kMaxScriptBytes) return DISP_E_EXCEPTION;
    std::string script;
    if (!ole::WideToUtf8(data, &script)) return DISP_E_EXCEPTION;
    Replacements replacements;
    {
      std::lock_guard lock(mutex_);
      replacements = replacements_;
    }
    return RunRegistrar(script, replacements, registerMode);
  }

  std::mutex mutex_;
  Replacements replacements_;
};

}  // namespace

HRESULT CreateRegistrarObject(IUnknown* outer, REFIID riid, void** ppv) {
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* object = new (std::nothrow) RegistrarObject;
  if (!object) return E_OUTOFMEMORY;
  const HRESULT result = object->QueryInterface(riid, ppv);
  object->Release();  // the reference of QueryInterface, or none: then the object goes
  return result;
}

}  // namespace pv::reg
