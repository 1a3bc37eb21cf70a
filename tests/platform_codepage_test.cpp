// MultiByteToWideChar / WideCharToMultiByte: UTF-8 for the ANSI, OEM and UTF-8 code pages, iconv for
// the others, and the Win32 forms around them (size query, -1 lengths, errors); the last-error register.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"

namespace {

// Fills output buffers before a call, so that a byte the conversion never touched can be told from
// one it wrote. The value occurs in none of the expected byte strings of kRoundTrips, so a stray
// write there shows up in the comparison.
constexpr char kCanary = 'x';
constexpr WCHAR kWideCanary = 0x7777;
// Has to stay a number that the converter does not support, because BadArguments expects
// ERROR_INVALID_PARAMETER for it in both directions and in the size query.
constexpr UINT kUnknownCodePage = 12345;

// Gives two hex digits and a space per byte, so "\x93\xFA" prints as "93 FA ". The loop variable
// is unsigned because a negative char would be sign-extended to eight digits and cut off by the
// four-byte cell. The trailing space separates the "got" dump from the word "want" in the failure
// messages.
std::string Hex(const std::string& bytes) {
  std::string out;
  char cell[4];
  for (unsigned char b : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", b);
    out += cell;
  }
  return out;
}

// Works on UTF-16 units, not characters, so U+1F600 prints as its surrogate pair "D83D DE00 ". The
// cell holds four digits, the space and the terminator.
std::string Hex(const std::u16string& units) {
  std::string out;
  char cell[6];
  for (char16_t u : units) {
    std::snprintf(cell, sizeof cell, "%04X ", unsigned(u));
    out += cell;
  }
  return out;
}

// Converts a whole text the way callers do: a size query, then the conversion into exactly that much
// room. Fails the test (and gives "") when either step returns 0.
std::string ToMulti(UINT codePage, const std::u16string& wide, DWORD flags = 0) {
  // The explicit length leaves the terminator out, so n counts the text alone.
  const int n = WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  EXPECT_GT(n, 0) << "size query failed, error " << GetLastError();
  // EXPECT_GT does not stop the function, so this return keeps a failed size query from being used
  // as an allocation size.
  if (n <= 0) return {};
  // One element more than the call is told about. It stays a canary as long as the conversion
  // respects the capacity n.
  std::string out(size_t(n) + 1, kCanary);
  const int written =
      WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
  EXPECT_EQ(written, n);
  EXPECT_EQ(out.back(), kCanary) << "wrote past the capacity it was given";
  // Drops the guard element, so the result holds just the n converted bytes and can be compared
  // directly.
  out.pop_back();
  return out;
}

// Mirrors ToMulti in the other direction, with n counted in UTF-16 units. An empty text cannot go
// through either helper, because a source length of 0 is an error and not an empty result.
std::u16string ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
  const int n = MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()), nullptr, 0);
  EXPECT_GT(n, 0) << "size query failed, error " << GetLastError();
  if (n <= 0) return {};
  std::u16string out(size_t(n) + 1, kWideCanary);
  const int written = MultiByteToWideChar(codePage, flags, bytes.data(), int(bytes.size()), out.data(), n);
  EXPECT_EQ(written, n);
  EXPECT_EQ(out.back(), kWideCanary) << "wrote past the capacity it was given";
  out.pop_back();
  return out;
}

// One text in both encodings. The two forms must map onto each other exactly, since the tests
// convert each into the other. Neither may contain an embedded NUL, because the -1 calls would
// stop there.
struct RoundTrip {
  // Becomes part of the test name, so labels must still differ after punctuation and spaces have
  // turned into underscores.
  const char* label;
  UINT codePage;
  std::u16string wide;
  std::string bytes;
};

const RoundTrip kRoundTrips[] = {
    {"ascii through the ANSI code page", CP_ACP, u"photo_01.gif", "photo_01.gif"},
    {"latin through UTF-8", CP_UTF8, u"Caf\u00E9 Stra\u00DFe", "Caf\xC3\xA9 Stra\xC3\x9F\x65"},
    {"CJK through the ANSI code page", CP_ACP, u"\u6771\u4EAC\u30BF\u30EF\u30FC",
     "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x82\xBF\xE3\x83\xAF\xE3\x83\xBC"},
    {"emoji as a surrogate pair through the OEM code page", CP_OEMCP, u"\U0001F600!", "\xF0\x9F\x98\x80!"},
    {"encoding boundaries U+7F U+80 U+7FF U+800 U+FFFD U+10000 U+10FFFF", CP_UTF8,
     std::u16string{0x7F, 0x80, 0x7FF, 0x800, 0xFFFD, 0xD800, 0xDC00, 0xDBFF, 0xDFFF},
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"CP932 kanji, half-width kana and ascii", 932, u"\u65E5\u672C\u8A9E\uFF71A", "\x93\xFA\x96\x7B\x8C\xEA\xB1\x41"},
    {"CP936", 936, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
    {"CP949", 949, u"\uD55C", "\xC7\xD1"},
    {"CP950", 950, u"\u4E2D", "\xA4\xA4"},
    {"CP1252 euro sign and e acute", 1252, u"\u20AC\u00E9", "\x80\xE9"},
    {"CP1250", 1250, u"\u0151", "\xF5"},
    {"ISO-8859-1 as 28591", 28591, u"\u00E9", "\xE9"},
    {"ASCII as 20127", 20127, u"abc", "abc"},
    {"IBM 437", 437, u"\u00E9", "\x82"},
    {"IBM 850", 850, u"\u00E9", "\x82"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundTrip. Without it a failing case would be shown as a raw byte dump of the struct.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.label; }

class CodePageRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(CodePageRoundTrip, BothDirections) {
  const RoundTrip& c = GetParam();
  const std::string bytes = ToMulti(c.codePage, c.wide);
  EXPECT_EQ(bytes, c.bytes) << "got " << Hex(bytes) << "want " << Hex(c.bytes);
  // Starts from the table's bytes and not from the result above, so a fault in one direction does
  // not carry over into the other.
  const std::u16string wide = ToWide(c.codePage, c.bytes);
  EXPECT_EQ(wide, c.wide) << "got " << Hex(wide) << "want " << Hex(c.wide);
}

// The -1 form converts the terminator too and counts it.
TEST_P(CodePageRoundTrip, NulTerminatedForm) {
  const RoundTrip& c = GetParam();
  // Room for the terminator and one canary behind it. The call is given the full size, so the test
  // shows that it stops by itself: "abc" gets 5 bytes, returns 4 and leaves the fifth alone.
  std::string bytes(c.bytes.size() + 2, kCanary);
  EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.wide.c_str(), -1, bytes.data(), int(bytes.size()), nullptr, nullptr),
            int(c.bytes.size() + 1));
  EXPECT_EQ(bytes.substr(0, c.bytes.size()), c.bytes);
  EXPECT_EQ(bytes[c.bytes.size()], '\0');
  EXPECT_EQ(bytes[c.bytes.size() + 1], kCanary);

  // Sizes here are in UTF-16 units. The emoji row has three units for two characters, so the
  // buffer has five and the expected return is 4.
  std::u16string wide(c.wide.size() + 2, kWideCanary);
  EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes.c_str(), -1, wide.data(), int(wide.size())),
            int(c.wide.size() + 1));
  EXPECT_EQ(wide.substr(0, c.wide.size()), c.wide);
  EXPECT_EQ(wide[c.wide.size()], u'\0');
  EXPECT_EQ(wide[c.wide.size() + 1], kWideCanary);
}

// One unit or byte too few: nothing is written and the error says why. (A capacity of 0 would be the
// size query, so one-element results are only checked in the -1 form.)
TEST_P(CodePageRoundTrip, BufferOneShort) {
  const RoundTrip& c = GetParam();
  std::string bytes(c.bytes.size(), kCanary);
  // Clears the register so that an error left by an earlier call cannot satisfy the check below.
  SetLastError(0);
  if (c.bytes.size() > 1) {
    EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.wide.data(), int(c.wide.size()), bytes.data(),
                                  int(c.bytes.size()) - 1, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(bytes, std::string(c.bytes.size(), kCanary)) << "a failed conversion wrote " << Hex(bytes);
  }

  std::u16string wide(c.wide.size(), kWideCanary);
  SetLastError(0);
  // Tested apart from the byte length because the two can differ: the CP949 row has two bytes but
  // one unit, so it runs the check above and skips this one.
  if (c.wide.size() > 1) {
    EXPECT_EQ(
        MultiByteToWideChar(c.codePage, 0, c.bytes.data(), int(c.bytes.size()), wide.data(), int(c.wide.size()) - 1),
        0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(wide, std::u16string(c.wide.size(), kWideCanary)) << "a failed conversion wrote " << Hex(wide);
  }

  // The -1 form needs room for the terminator as well.
  std::string exact(c.bytes.size(), kCanary);
  // The buffer fits the text exactly but not its terminator: "abc" offers 3 bytes where the -1
  // form needs 4. This also covers the one-element rows that the checks above skip.
  EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.wide.c_str(), -1, exact.data(), int(exact.size()), nullptr, nullptr),
            0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(exact, std::string(c.bytes.size(), kCanary)) << "a failed conversion wrote " << Hex(exact);
  std::u16string exactWide(c.wide.size(), kWideCanary);
  EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes.c_str(), -1, exactWide.data(), int(exactWide.size())), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

INSTANTIATE_TEST_SUITE_P(Texts, CodePageRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTrip>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, and the names must be unique. "ISO-8859-1 as 28591"
                           // becomes "ISO_8859_1_as_28591".
                           std::string name = info.param.label;
                           for (char& ch : name) {
                             // isalnum is undefined for negative values other than EOF, hence the
                             // cast.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// An ill-formed byte string and its lenient conversion. The number of U+FFFD depends on how far a
// sequence could still have become valid: E6 97 is a proper start of a three-byte character and
// gives one, while in E0 80 80 the first 80 may not follow E0, so each of the three bytes gives
// its own.
struct InvalidUtf8 {
  const char* label;
  std::string bytes;
  std::u16string wide;  // what it becomes without MB_ERR_INVALID_CHARS
};

// Each maximal ill-formed subpart becomes one U+FFFD.
const InvalidUtf8 kInvalidUtf8[] = {
    {"lone continuation byte", "\x80", u"\uFFFD"},
    {"never-valid lead C0 and a continuation", "a\xC0\xAF\x62", u"a\uFFFD\uFFFDb"},
    {"overlong three-byte form", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"three-byte sequence cut at the end", "\xE6\x97", u"\uFFFD"},
    {"three-byte sequence cut by ascii", "\xE6\x97\x41", u"\uFFFDA"},
    {"four-byte sequence cut at the end", "\xF0\x9F\x98", u"\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lead F5", "\xF5\x80", u"\uFFFD\uFFFD"},
};

TEST(CodePageInvalid, Utf8BecomesReplacementOrFails) {
  // Both code pages are run because the ANSI one is UTF-8 here and must treat bad input the same
  // way. The casts give the braced list a single element type.
  for (UINT codePage : {UINT(CP_UTF8), UINT(CP_ACP)}) {
    for (const InvalidUtf8& c : kInvalidUtf8) {
      SCOPED_TRACE(std::string(c.label) + ", code page " + std::to_string(codePage));
      const std::u16string wide = ToWide(codePage, c.bytes);
      EXPECT_EQ(wide, c.wide) << "got " << Hex(wide) << "want " << Hex(c.wide);

      // Larger than any result in the table, so the strict call below can fail only over the input
      // and not over the capacity.
      WCHAR out[16];
      SetLastError(0);
      EXPECT_EQ(MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, c.bytes.data(), int(c.bytes.size()), out, 16), 0);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
      // Without this reset the size query's check would pass on the error left by the call before
      // it.
      SetLastError(0);
      EXPECT_EQ(MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, c.bytes.data(), int(c.bytes.size()), nullptr, 0), 0)
          << "the size query must fail as well";
      EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    }
  }
}

// A surrogate counts as lone unless a high one is directly followed by a low one. DE00 D83D is
// therefore two lone units and gives EF BF BD twice, not one four-byte character.
TEST(CodePageInvalid, LoneSurrogatesBecomeReplacementOrFail) {
  const struct {
    const char* label;
    std::u16string wide;
    std::string bytes;
  } cases[] = {
      {"high surrogate alone", std::u16string{0xD800}, "\xEF\xBF\xBD"},
      {"low surrogate first", std::u16string{0xDC00, u'a'}, "\xEF\xBF\xBD\x61"},
      {"high surrogate at the end", std::u16string{u'a', 0xD83D}, "a\xEF\xBF\xBD"},
      {"pair in the wrong order", std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (UINT codePage : {UINT(CP_UTF8), UINT(CP_ACP)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", code page " + std::to_string(codePage));
      const std::string bytes = ToMulti(codePage, c.wide);
      EXPECT_EQ(bytes, c.bytes) << "got " << Hex(bytes);
      // The longest expected result is six bytes, so lack of room cannot be the cause of the
      // failure.
      char out[16];
      SetLastError(0);
      EXPECT_EQ(WideCharToMultiByte(codePage, WC_ERR_INVALID_CHARS, c.wide.data(), int(c.wide.size()), out, 16, nullptr,
                                    nullptr),
                0);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
    }
  }
}

// CP932 goes through iconv, yet has to keep the same contract as the UTF-8 path: U+FFFD without
// the flag, and 0 with ERROR_NO_UNICODE_TRANSLATION with it.
TEST(CodePageInvalid, IconvInvalidBytesBecomeReplacementOrFail) {
  // 0x81 is a lead byte of CP932 with nothing after it.
  EXPECT_EQ(ToWide(932, "A\x81"), u"A\uFFFD");
  WCHAR out[8];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "A\x81", 2, out, 8), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
}

// Characters that a legacy code page cannot hold become its default character, and the caller is told.
TEST(CodePageDefaultChar, LegacyCodePages) {
  // A null defaultChar means '?' for the legacy code pages. In the ANSI code page the replacement
  // is the UTF-8 form of U+FFFD, and it is reported as a used default too. CP_UTF8 has no row
  // because it refuses the used-default pointer, as BadArguments checks.
  const struct {
    const char* label;
    UINT codePage;
    std::u16string wide;
    const char* defaultChar;
    std::string bytes;
    BOOL used;
  } cases[] = {
      {"kanji in CP1252", 1252, u"a\u6771b", nullptr, "a?b", TRUE},
      {"kanji in CP1252, own default", 1252, u"a\u6771b", "*", "a*b", TRUE},
      {"lone surrogate in CP932", 932, std::u16string{u'a', 0xD800}, nullptr, "a?", TRUE},
      {"everything mappable", 1252, u"abc", nullptr, "abc", FALSE},
      {"lone surrogate in the ANSI code page", CP_ACP, std::u16string{0xD800}, nullptr, "\xEF\xBF\xBD", TRUE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    char out[16] = {};
    // Neither TRUE nor FALSE, so the call has to store a result even when no character was
    // replaced.
    BOOL used = 2;
    const int n =
        WideCharToMultiByte(c.codePage, 0, c.wide.data(), int(c.wide.size()), out, sizeof out, c.defaultChar, &used);
    // A failed call yields an empty string here, so the mismatch is reported without a bad length
    // reaching the constructor.
    EXPECT_EQ(std::string(out, n > 0 ? size_t(n) : 0), c.bytes);
    EXPECT_EQ(used, c.used);
  }
}

TEST(CodePageErrors, Flags) {
  // The accepted flags follow the code page the caller names, not the encoding behind it. CP_ACP
  // and CP_OEMCP convert as UTF-8 but take the older flags that CP_UTF8 refuses, so the flags must
  // be checked before these aliases are treated as the same thing.
  const struct {
    const char* label;
    UINT codePage;
    bool toWide;
    DWORD flags;
    DWORD error;  // 0: the conversion succeeds
  } cases[] = {
      {"UTF-8 refuses MB_PRECOMPOSED", CP_UTF8, true, MB_PRECOMPOSED, ERROR_INVALID_FLAGS},
      {"UTF-8 takes MB_ERR_INVALID_CHARS", CP_UTF8, true, MB_ERR_INVALID_CHARS, 0},
      {"UTF-8 refuses WC_COMPOSITECHECK", CP_UTF8, false, WC_COMPOSITECHECK, ERROR_INVALID_FLAGS},
      {"UTF-8 takes WC_ERR_INVALID_CHARS", CP_UTF8, false, WC_ERR_INVALID_CHARS, 0},
      {"ANSI takes WC_COMPOSITECHECK", CP_ACP, false, WC_COMPOSITECHECK, 0},
      {"ANSI takes WC_NO_BEST_FIT_CHARS", CP_ACP, false, WC_NO_BEST_FIT_CHARS, 0},
      {"OEM takes MB_PRECOMPOSED", CP_OEMCP, true, MB_PRECOMPOSED, 0},
      {"precomposed and composite together", CP_ACP, true, MB_PRECOMPOSED | MB_COMPOSITE, ERROR_INVALID_FLAGS},
      {"an unknown multibyte flag", CP_ACP, true, 0x1000, ERROR_INVALID_FLAGS},
      {"an unknown wide flag", CP_ACP, false, 0x1000, ERROR_INVALID_FLAGS},
      {"CP1252 takes WC_COMPOSITECHECK", 1252, false, WC_COMPOSITECHECK, 0},
      {"CP1252 refuses WC_ERR_INVALID_CHARS", 1252, false, WC_ERR_INVALID_CHARS, ERROR_INVALID_FLAGS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Matters for the successful rows as well: they expect the register to be 0 afterwards, so a
    // conversion that works must not set an error.
    SetLastError(0);
    int n;
    if (c.toWide) {
      WCHAR out[8];
      n = MultiByteToWideChar(c.codePage, c.flags, "ab", 2, out, 8);
    } else {
      char out[8];
      n = WideCharToMultiByte(c.codePage, c.flags, u"ab", 2, out, 8, nullptr, nullptr);
    }
    // "ab" is two elements in either direction, so success returns 2.
    EXPECT_EQ(n, c.error ? 0 : 2);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(CodePageErrors, BadArguments) {
  char bytes[8];
  WCHAR wide[8];
  // Declared ahead of the table because the last row stores its address.
  BOOL used;
  // Each row departs from a call that would work, with "ab", length 2 and a capacity of 8. The
  // exception is the size query row, whose null destination with capacity 0 is a valid form, so
  // only its code page is at fault. The last two fields are used only in the multibyte direction.
  const struct {
    const char* label;
    UINT codePage;
    bool toWide;
    bool nullSource;
    int sourceLength;
    bool nullDestination;
    int capacity;
    const char* defaultChar;
    BOOL* usedDefault;
  } cases[] = {
      {"null source", CP_ACP, true, true, 2, false, 8, nullptr, nullptr},
      {"null source", CP_ACP, false, true, 2, false, 8, nullptr, nullptr},
      {"zero source length", CP_ACP, true, false, 0, false, 8, nullptr, nullptr},
      {"zero source length", CP_ACP, false, false, 0, false, 8, nullptr, nullptr},
      {"source length below -1", CP_ACP, true, false, -2, false, 8, nullptr, nullptr},
      {"source length below -1", CP_ACP, false, false, -2, false, 8, nullptr, nullptr},
      {"negative capacity", CP_ACP, true, false, 2, false, -1, nullptr, nullptr},
      {"negative capacity", CP_ACP, false, false, 2, false, -1, nullptr, nullptr},
      {"null destination with a capacity", CP_ACP, true, false, 2, true, 8, nullptr, nullptr},
      {"null destination with a capacity", CP_ACP, false, false, 2, true, 8, nullptr, nullptr},
      {"unknown code page", kUnknownCodePage, true, false, 2, false, 8, nullptr, nullptr},
      {"unknown code page", kUnknownCodePage, false, false, 2, false, 8, nullptr, nullptr},
      {"unknown code page, size query", kUnknownCodePage, true, false, 2, true, 0, nullptr, nullptr},
      {"UTF-8 with a default character", CP_UTF8, false, false, 2, false, 8, "?", nullptr},
      {"UTF-8 with a used-default flag", CP_UTF8, false, false, 2, false, 8, nullptr, &used},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + (c.toWide ? " (to wide)" : " (to multibyte)"));
    SetLastError(0);
    int n;
    if (c.toWide) {
      n = MultiByteToWideChar(c.codePage, 0, c.nullSource ? nullptr : "ab", c.sourceLength,
                              c.nullDestination ? nullptr : wide, c.capacity);
    } else {
      n = WideCharToMultiByte(c.codePage, 0, c.nullSource ? nullptr : u"ab", c.sourceLength,
                              c.nullDestination ? nullptr : bytes, c.capacity, c.defaultChar, c.usedDefault);
    }
    EXPECT_EQ(n, 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
}

TEST(CodePageErrors, InjectedFaultFailsOneCall) {
  char out[8];
  // With these arguments the first call passes, the second fails and the third works again, which
  // is what the three identical calls below check.
  PvInjectFault("WideCharToMultiByte", 1, 1);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", 2, out, 8, nullptr, nullptr), 2);
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", 2, out, 8, nullptr, nullptr), 0);
  // Asks only for some error, so the test does not depend on which code an injected fault reports.
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", 2, out, 8, nullptr, nullptr), 2);
  // Keeps the injection from reaching tests that run later in the same process.
  PvClearFaults();
}

// A long text crosses iconv's working buffer many times over.
TEST(CodePageIconv, LongTextConvertsWhole) {
  // Builds 2000 units and 3000 bytes. The repeated group is three bytes long, so the edges of a
  // buffer whose size is not a multiple of three shift through it and in time fall between the two
  // bytes of the kanji.
  std::u16string wide;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) {
    wide += u"\u65E5a";
    bytes += "\x93\xFA\x61";
  }
  EXPECT_EQ(ToMulti(932, wide), bytes);
  EXPECT_EQ(ToWide(932, bytes), wide);
}

TEST(LastError, IsKeptPerThread) {
  SetLastError(42);
  // Starts at 1 so that the 0 expected below must have been read by the other thread, whose
  // register begins clear.
  DWORD seenByOther = 1;
  std::thread other([&] {
    seenByOther = GetLastError();
    SetLastError(7);
  });
  // Joining first makes it safe to read seenByOther, and ensures that the other thread's 7 has
  // been set before this thread's 42 is checked.
  other.join();
  EXPECT_EQ(seenByOther, 0u);
  EXPECT_EQ(GetLastError(), 42u);
}

// The text converters' waiting is observed through this count.
TEST(SleepCall, IsCounted) {
  // The count is compared with its earlier value because other code in the process may already
  // have called Sleep. A wait of 0 has to count like any other.
  const unsigned before = PvCallCount("Sleep");
  Sleep(0);
  Sleep(1);
  EXPECT_EQ(PvCallCount("Sleep"), before + 2);
}

}  // namespace
