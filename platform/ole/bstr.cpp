// BSTR strings, laid out as on Windows: a 4-byte byte length, the text, a NUL unit. The BSTR is the
// address of the text, so code that reads the length from memory or passes the text as a plain wide
// string finds what it expects.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/calls.h"
#include "platform/core/reader.h"
#include "platform/win32.h"

namespace pv::ole {
namespace {

// The longest text we allocate, far inside what the 4-byte length can say; a hostile length fails
// here instead of exhausting the machine.
constexpr size_t kMaxBstrBytes = size_t(1) << 30;

constexpr size_t kPrefixBytes = sizeof(DWORD);

// A new BSTR of `byteLength` bytes copied from `bytes` (zeros when it is null), or null.
BSTR MakeBstr(const void* bytes, size_t byteLength) {
  if (byteLength > kMaxBstrBytes) return nullptr;
  auto* base = static_cast<uint8_t*>(std::calloc(kPrefixBytes + byteLength + sizeof(OLECHAR), 1));
  if (!base) return nullptr;
  const DWORD prefix = DWORD(byteLength);
  std::memcpy(base, &prefix, kPrefixBytes);
  if (bytes && byteLength > 0) std::memcpy(base + kPrefixBytes, bytes, byteLength);
  return reinterpret_cast<BSTR>(base + kPrefixBytes);
}

DWORD ByteLength(BSTR b) {
  DWORD prefix;
  std::memcpy(&prefix, reinterpret_cast<const uint8_t*>(b) - kPrefixBytes, kPrefixBytes);
  return prefix;
}

}  // namespace
}  // namespace pv::ole

PVAPI BSTR WINAPI SysAllocString(const OLECHAR* psz) {
  if (pv::EnterCall("SysAllocString")) return nullptr;
  if (!psz) return nullptr;
  const size_t units = std::char_traits<OLECHAR>::length(psz);
  size_t bytes;
  if (!pv::CheckedMul(units, sizeof(OLECHAR), &bytes)) return nullptr;
  return pv::ole::MakeBstr(psz, bytes);
}

PVAPI BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (pv::EnterCall("SysAllocStringLen")) return nullptr;
  size_t bytes;
  if (!pv::CheckedMul(ui, sizeof(OLECHAR), &bytes)) return nullptr;
  return pv::ole::MakeBstr(strIn, bytes);
}

PVAPI BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len) {
  if (pv::EnterCall("SysAllocStringByteLen")) return nullptr;
  return pv::ole::MakeBstr(psz, len);
}

PVAPI void WINAPI SysFreeString(BSTR bstrString) {
  (void)pv::EnterCall("SysFreeString");  // counted only: a release cannot be made to fail
  if (!bstrString) return;
  std::free(reinterpret_cast<uint8_t*>(bstrString) - pv::ole::kPrefixBytes);
}

PVAPI UINT WINAPI SysStringLen(BSTR pbstr) {
  return pbstr ? UINT(pv::ole::ByteLength(pbstr) / sizeof(OLECHAR)) : 0;
}

PVAPI UINT WINAPI SysStringByteLen(BSTR bstr) {
  return bstr ? UINT(pv::ole::ByteLength(bstr)) : 0;
}
