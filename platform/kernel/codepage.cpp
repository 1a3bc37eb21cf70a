// Code page conversion: MultiByteToWideChar and WideCharToMultiByte.
//
// The ANSI and OEM code pages are UTF-8 on this platform; CP_UTF8 is UTF-8 with the stricter rules
// Windows gives it (fewer flags, no default character); every other code page goes through iconv.
//
// Each conversion runs the same steps twice, once counting and once writing. So the size query is the
// counting run alone, and a conversion that fails (too small a buffer, an invalid character under
// MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS) leaves the destination untouched.
#include <iconv.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/calls.h"
#include "platform/win32.h"

namespace pv::kernel {
namespace {

// CP_THREAD_ACP: the calling thread's ANSI code page, which is the one ANSI code page here.
constexpr UINT kThreadAnsiCodePage = 3;

// What an invalid or unmappable character becomes.
constexpr char16_t kReplacementUnit = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view kLegacyDefaultChar = "?";
// A caller's default character is one character of the target code page: at most a lead and a trail byte.
constexpr size_t kMaxDefaultCharBytes = 2;

// iconv works through a small buffer; any one character's output fits it many times over.
constexpr size_t kIconvChunkBytes = 256;
constexpr size_t kIconvChunkChars = 64;

constexpr DWORD kAnsiMultiFlags = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
constexpr DWORD kLegacyWideFlags =
    WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;

enum class Family {
  kUtf8,  // CP_UTF8
  kAnsi,  // CP_ACP, CP_OEMCP, CP_THREAD_ACP: UTF-8 here, with the flags of a legacy code page
  kIconv,
};

Family FamilyOf(UINT codePage) {
  if (codePage == CP_UTF8) return Family::kUtf8;
  if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == kThreadAnsiCodePage) return Family::kAnsi;
  return Family::kIconv;
}

// The iconv name of a code page: the well-known ones by their standard names, every other as "CP<n>".
std::string IconvName(UINT codePage) {
  if (codePage == 20127) return "ASCII";
  if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
  if (codePage >= 1250 && codePage <= 1258) return "WINDOWS-" + std::to_string(codePage);
  if (codePage == 437 || codePage == 850) return "IBM" + std::to_string(codePage);
  // 932, 936, 949 and 950 are the Windows variants of the double-byte code pages under these names.
  return "CP" + std::to_string(codePage);
}

constexpr const char* kNativeUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr const char* kNativeUtf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

// Where converted units go: the counting run stores nothing, the writing run stores while they fit.
template <class Unit>
class Sink {
 public:
  Sink(Unit* out, size_t capacity) : out_(out), capacity_(capacity) {}
  void Put(Unit unit) {
    if (out_ && count_ < capacity_) out_[count_] = unit;
    ++count_;
  }
  void PutBytes(std::string_view bytes) {
    for (char c : bytes) Put(static_cast<Unit>(c));
  }
  size_t Count() const { return count_; }

 private:
  Unit* out_;
  size_t capacity_;
  size_t count_ = 0;
};

// The outcome of one run.
enum class Run { kDone, kInvalidChar, kFailed };

void PutUtf16(char32_t cp, Sink<WCHAR>& out) {
  if (cp < 0x10000) {
    out.Put(static_cast<WCHAR>(cp));
  } else {
    cp -= 0x10000;
    out.Put(static_cast<WCHAR>(0xD800 + (cp >> 10)));
    out.Put(static_cast<WCHAR>(0xDC00 + (cp & 0x3FF)));
  }
}

void PutUtf8(char32_t cp, Sink<char>& out) {
  if (cp < 0x80) {
    out.Put(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.Put(static_cast<char>(0xC0 | (cp >> 6)));
    out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.Put(static_cast<char>(0xE0 | (cp >> 12)));
    out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.Put(static_cast<char>(0xF0 | (cp >> 18)));
    out.Put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-8 to UTF-16. Each maximal ill-formed subpart (a lead byte and the continuation bytes that
// could still belong to it) becomes one U+FFFD, as Unicode recommends, unless `strict`.
Run DecodeUtf8(const unsigned char* s, size_t n, bool strict, Sink<WCHAR>& out) {
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      out.Put(lead);
      ++i;
      continue;
    }
    int need;
    unsigned char low = 0x80, high = 0xBF;  // the range of the next byte; narrower after some leads
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) low = 0x90;   // no overlong forms
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      if (strict) return Run::kInvalidChar;
      out.Put(kReplacementUnit);
      ++i;
      continue;
    }
    char32_t cp = lead & (0x7F >> (need + 1));
    size_t j = i + 1;
    int got = 0;
    while (got < need && j < n && s[j] >= low && s[j] <= high) {
      cp = (cp << 6) | (s[j] & 0x3F);
      low = 0x80;
      high = 0xBF;
      ++j;
      ++got;
    }
    if (got < need) {
      if (strict) return Run::kInvalidChar;
      out.Put(kReplacementUnit);
    } else {
      PutUtf16(cp, out);
    }
    i = j;
  }
  return Run::kDone;
}

bool IsHighSurrogate(WCHAR u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(WCHAR u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Walks UTF-16 text by code point; a lone surrogate comes back as itself with `lone` set.
struct CodePointWalk {
  const WCHAR* s;
  size_t n;
  size_t i = 0;
  bool Next(char32_t* cp, bool* lone) {
    if (i >= n) return false;
    const WCHAR u = s[i++];
    *lone = false;
    if (IsHighSurrogate(u) && i < n && IsLowSurrogate(s[i])) {
      *cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i++]) - 0xDC00);
    } else {
      *cp = u;
      *lone = IsHighSurrogate(u) || IsLowSurrogate(u);
    }
    return true;
  }
};

// UTF-16 to UTF-8. A lone surrogate becomes `replacement` unless `strict`.
Run EncodeUtf8(const WCHAR* s, size_t n, bool strict, std::string_view replacement, Sink<char>& out,
               bool* usedDefault) {
  CodePointWalk walk{s, n};
  char32_t cp;
  bool lone;
  while (walk.Next(&cp, &lone)) {
    if (!lone) {
      PutUtf8(cp, out);
      continue;
    }
    if (strict) return Run::kInvalidChar;
    out.PutBytes(replacement);
    *usedDefault = true;
  }
  return Run::kDone;
}

class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (Ok()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }
  void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// A code page's bytes to UTF-16 through iconv. An invalid or incomplete sequence costs one byte and
// becomes U+FFFD unless `strict`.
Run DecodeIconv(IconvHandle& cd, const char* s, size_t n, bool strict, Sink<WCHAR>& out) {
  cd.Reset();
  char* in = const_cast<char*>(s);  // iconv's signature; it does not write the input
  size_t inLeft = n;
  char chunk[kIconvChunkBytes];
  auto emit = [&](const char* end) {
    for (const char* p = chunk; p + 1 < end; p += 2) {
      WCHAR unit;
      std::memcpy(&unit, p, sizeof unit);
      out.Put(unit);
    }
  };
  while (inLeft > 0) {
    char* o = chunk;
    size_t oLeft = sizeof chunk;
    const size_t r = iconv(cd.Get(), &in, &inLeft, &o, &oLeft);
    const int error = r == static_cast<size_t>(-1) ? errno : 0;
    emit(o);
    if (error == 0) continue;
    if (error == E2BIG) {
      if (o == chunk) return Run::kFailed;  // no progress: never loop for ever
    } else if (error == EILSEQ || error == EINVAL) {
      if (strict) return Run::kInvalidChar;
      out.Put(kReplacementUnit);
      ++in;
      --inLeft;
    } else {
      return Run::kFailed;
    }
  }
  char* o = chunk;
  size_t oLeft = sizeof chunk;
  if (iconv(cd.Get(), nullptr, nullptr, &o, &oLeft) == static_cast<size_t>(-1)) return Run::kFailed;
  emit(o);
  return Run::kDone;
}

// Feeds a run of code points to iconv; a character the code page cannot hold becomes the default one.
Run EncodeIconvChunk(IconvHandle& cd, const char32_t* chars, size_t count, std::string_view defaultChar,
                     Sink<char>& out, bool* usedDefault) {
  char* in = reinterpret_cast<char*>(const_cast<char32_t*>(chars));
  size_t inLeft = count * sizeof(char32_t);
  char chunk[kIconvChunkBytes];
  while (inLeft > 0) {
    char* o = chunk;
    size_t oLeft = sizeof chunk;
    const size_t r = iconv(cd.Get(), &in, &inLeft, &o, &oLeft);
    const int error = r == static_cast<size_t>(-1) ? errno : 0;
    out.PutBytes(std::string_view(chunk, static_cast<size_t>(o - chunk)));
    if (error == 0) continue;
    if (error == E2BIG) {
      if (o == chunk) return Run::kFailed;
    } else if (error == EILSEQ || error == EINVAL) {
      out.PutBytes(defaultChar);
      *usedDefault = true;
      in += sizeof(char32_t);
      inLeft -= sizeof(char32_t);
    } else {
      return Run::kFailed;
    }
  }
  return Run::kDone;
}

// UTF-16 to a code page through iconv, a chunk of code points at a time. Lone surrogates become the
// default character without reaching iconv.
Run EncodeIconv(IconvHandle& cd, const WCHAR* s, size_t n, std::string_view defaultChar, Sink<char>& out,
                bool* usedDefault) {
  cd.Reset();
  char32_t chars[kIconvChunkChars];
  size_t count = 0;
  CodePointWalk walk{s, n};
  char32_t cp;
  bool lone;
  for (;;) {
    const bool more = walk.Next(&cp, &lone);
    if (!more || lone || count == kIconvChunkChars) {
      if (EncodeIconvChunk(cd, chars, count, defaultChar, out, usedDefault) != Run::kDone) return Run::kFailed;
      count = 0;
    }
    if (!more) break;
    if (lone) {
      out.PutBytes(defaultChar);
      *usedDefault = true;
    } else {
      chars[count++] = cp;
    }
  }
  // A stateful code page returns to its initial state at the end of the text.
  char chunk[kIconvChunkBytes];
  char* o = chunk;
  size_t oLeft = sizeof chunk;
  if (iconv(cd.Get(), nullptr, nullptr, &o, &oLeft) == static_cast<size_t>(-1)) return Run::kFailed;
  out.PutBytes(std::string_view(chunk, static_cast<size_t>(o - chunk)));
  return Run::kDone;
}

// Runs `convert` (Run(Sink&)) to count and, unless this is a size query, again to write. Returns the
// Win32 result and sets the error of a failure.
template <class Unit, class Convert>
int CountThenWrite(Unit* destination, int capacity, Convert convert) {
  Sink<Unit> counter(nullptr, 0);
  switch (convert(counter)) {
    case Run::kDone:
      break;
    case Run::kInvalidChar:
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    case Run::kFailed:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  const size_t needed = counter.Count();
  if (needed > static_cast<size_t>(INT_MAX)) {  // no int can report the result
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (capacity == 0) return static_cast<int>(needed);
  if (needed > static_cast<size_t>(capacity)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  Sink<Unit> writer(destination, static_cast<size_t>(capacity));
  if (convert(writer) != Run::kDone) {  // the same input gave kDone a moment ago
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return static_cast<int>(needed);
}

}  // namespace
}  // namespace pv::kernel

using pv::kernel::Family;
using pv::kernel::Run;
using pv::kernel::Sink;

PVAPI int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR destination,
                                     int capacity) {
  if (pv::EnterCall("MultiByteToWideChar")) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!source || sourceBytes == 0 || sourceBytes < -1 || capacity < 0 || (!destination && capacity > 0) ||
      static_cast<const void*>(source) == static_cast<const void*>(destination)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The -1 form converts the terminating NUL too and counts it in the result.
  const size_t n = sourceBytes == -1 ? std::strlen(source) + 1 : static_cast<size_t>(sourceBytes);
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);

  const Family family = pv::kernel::FamilyOf(codePage);
  if (family == Family::kUtf8) {
    if (flags & ~DWORD(MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
  } else if ((flags & ~pv::kernel::kAnsiMultiFlags) || ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (family != Family::kIconv) {
    return pv::kernel::CountThenWrite(destination, capacity,
                                      [&](Sink<WCHAR>& out) { return pv::kernel::DecodeUtf8(bytes, n, strict, out); });
  }
  pv::kernel::IconvHandle cd(pv::kernel::kNativeUtf16, pv::kernel::IconvName(codePage).c_str());
  if (!cd.Ok()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return pv::kernel::CountThenWrite(
      destination, capacity, [&](Sink<WCHAR>& out) { return pv::kernel::DecodeIconv(cd, source, n, strict, out); });
}

PVAPI int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceUnits, LPSTR destination,
                                     int capacity, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (pv::EnterCall("WideCharToMultiByte")) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!source || sourceUnits == 0 || sourceUnits < -1 || capacity < 0 || (!destination && capacity > 0) ||
      static_cast<const void*>(source) == static_cast<const void*>(destination)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t n = sourceUnits == -1 ? std::char_traits<WCHAR>::length(source) + 1 : static_cast<size_t>(sourceUnits);
  const bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;

  const Family family = pv::kernel::FamilyOf(codePage);
  std::string_view replacement;
  switch (family) {
    case Family::kUtf8:
      if (flags & ~DWORD(WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
      }
      if (defaultChar || usedDefaultChar) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      replacement = pv::kernel::kReplacementUtf8;
      break;
    case Family::kAnsi:
      // The flags of a legacy code page are accepted and mean nothing for UTF-8; WC_ERR_INVALID_CHARS
      // keeps its UTF-8 meaning.
      if (flags & ~(pv::kernel::kLegacyWideFlags | WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
      }
      replacement = pv::kernel::kReplacementUtf8;
      break;
    case Family::kIconv:
      if (flags & ~pv::kernel::kLegacyWideFlags) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
      }
      replacement = pv::kernel::kLegacyDefaultChar;
      break;
  }
  if (defaultChar) {
    const size_t length = strnlen(defaultChar, pv::kernel::kMaxDefaultCharBytes);
    replacement = std::string_view(defaultChar, length ? length : 1);  // "" is the NUL character
  }

  bool used = false;
  int result;
  if (family != Family::kIconv) {
    result = pv::kernel::CountThenWrite(destination, capacity, [&](Sink<char>& out) {
      used = false;
      return pv::kernel::EncodeUtf8(source, n, strict, replacement, out, &used);
    });
  } else {
    pv::kernel::IconvHandle cd(pv::kernel::IconvName(codePage).c_str(), pv::kernel::kNativeUtf32);
    if (!cd.Ok()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    result = pv::kernel::CountThenWrite(destination, capacity, [&](Sink<char>& out) {
      used = false;
      return pv::kernel::EncodeIconv(cd, source, n, replacement, out, &used);
    });
  }
  if (result && usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  return result;
}
