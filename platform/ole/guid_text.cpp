// GUID texts and ProgIDs: CLSIDFromString, StringFromGUID2, StringFromCLSID, CLSIDFromProgID.
#include "platform/ole/guid_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/core/calls.h"
#include "platform/ole/wide_text.h"
#include "platform/registry/classes.h"
#include "platform/registry/tree.h"
#include "platform/win32.h"

namespace pv::ole {
namespace {

// Where the dashes of the braced form are.
constexpr size_t kDashes[] = {9, 14, 19, 24};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The ProgID's class: HKEY_CLASSES_ROOT\<ProgID>\CLSID.
HRESULT ClassOfProgId(const std::string& progId, CLSID* clsid) {
  std::string text;
  // The name is checked before it is joined into a key path, and the parse runs only after a
  // successful read. A failed ParseGuid leaves its output alone, so the null GUID is stored here
  // for all three failures.
  if (!reg::IsValidKeyName(progId) || reg::ReadClassesText(progId + "\\CLSID", "", &text) != ERROR_SUCCESS ||
      !ParseGuid(text, clsid)) {
    *clsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

}  // namespace

std::string FormatGuid(const GUID& g) {
  char text[kGuidTextLength + 1];
  // The 32 digits, 4 dashes and 2 braces make 38 characters, so the text and its NUL fill the
  // buffer exactly.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

bool ParseGuid(std::string_view text, GUID* out) {
  // The length test comes first, so front() and back() are never called on an empty text.
  if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}') return false;
  uint8_t bytes[16];
  size_t count = 0;
  // Starting past the opening brace, i moves by one over a dash and by two over a digit pair. The
  // groups yield 4, 2, 2, 2 and 6 bytes; the last pair starts at 35, so i ends at 37, on the
  // closing brace.
  for (size_t i = 1; i + 1 < text.size();) {
    if (std::find(std::begin(kDashes), std::end(kDashes), i) != std::end(kDashes)) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0 || count == sizeof bytes) return false;
    bytes[count++] = uint8_t(high * 16 + low);
    i += 2;
  }
  if (count != sizeof bytes) return false;
  // The bytes are in text order, highest first: "F9D48630" gives F9, D4, 86, 30 and so 0xF9D48630
  // whatever the host's byte order. Nothing is written to *out before this point.
  out->Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
  out->Data2 = WORD((bytes[4] << 8) | bytes[5]);
  out->Data3 = WORD((bytes[6] << 8) | bytes[7]);
  std::copy(bytes + 8, bytes + 16, out->Data4);
  return true;
}

}  // namespace pv::ole

using namespace pv::ole;

PVAPI HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pv::EnterCall("CLSIDFromString")) return CO_E_CLASSSTRING;
  if (!pclsid) return E_INVALIDARG;
  *pclsid = GUID_NULL;
  // A null text counts as success and yields the null GUID.
  if (!lpsz) return S_OK;
  std::string text;
  if (!WideToUtf8(lpsz, &text)) return CO_E_CLASSSTRING;
  // A leading brace settles the form: a malformed braced text fails here and is not looked up as a
  // ProgID.
  if (!text.empty() && text.front() == '{') return ParseGuid(text, pclsid) ? S_OK : CO_E_CLASSSTRING;
  return ClassOfProgId(text, pclsid);
}

PVAPI HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (pv::EnterCall("CLSIDFromProgID")) return CO_E_CLASSSTRING;
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  std::string text;
  if (!WideToUtf8(lpszProgID, &text)) {
    *lpclsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return ClassOfProgId(text, lpclsid);
}

PVAPI int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (pv::EnterCall("StringFromGUID2")) return 0;
  // The cast keeps the comparison signed; against a size_t, a negative cchMax would convert to a
  // huge value and pass.
  if (!lpsz || cchMax < int(kGuidTextLength + 1)) return 0;
  const std::string text = FormatGuid(rguid);
  // The bound includes size() so that the NUL is copied too, 39 units in all, which is also the
  // count returned.
  for (size_t i = 0; i <= text.size(); ++i) lpsz[i] = OLECHAR(text.c_str()[i]);
  return int(kGuidTextLength + 1);
}

PVAPI HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (pv::EnterCall("StringFromCLSID")) return E_OUTOFMEMORY;
  if (!lplpsz) return E_INVALIDARG;
  // Task memory comes from the C heap (ole.h), so the caller's CoTaskMemFree releases this.
  *lplpsz = static_cast<LPOLESTR>(std::malloc((kGuidTextLength + 1) * sizeof(OLECHAR)));
  if (!*lplpsz) return E_OUTOFMEMORY;
  const std::string text = FormatGuid(rclsid);
  for (size_t i = 0; i <= text.size(); ++i) (*lplpsz)[i] = OLECHAR(text.c_str()[i]);
  return S_OK;
}
