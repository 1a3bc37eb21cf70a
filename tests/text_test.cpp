// The text converters: empty and failed conversions, buffer sizes, names through the ANSI code page,
// Shift_JIS, the fixed converters of the store, and the one-caller-at-a-time rule of each converter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "platform/win32.h"
#include "tests/support/platform_probes.h"
#include "text/BusyFlags.h"
#include "text/TextConvert.h"

namespace {

using WideString = std::basic_string<WCHAR>;

constexpr char kCanary = 'x';
constexpr WCHAR kWideCanary = 0x7777;
constexpr WCHAR kWideNul = 0;
constexpr UINT kUnknownCodePage = 12345;
constexpr UINT kShiftJis = 932;

// 東京タワーの夜景.gif: 12 units, 28 bytes in UTF-8, more than the 2 * 12 + 2 of a two-bytes-a-unit guess.
const WideString kCjkName = OLESTR("\u6771\u4EAC\u30BF\u30EF\u30FC\u306E\u591C\u666F.gif");
const std::string kCjkNameUtf8 =
    "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x82\xBF\xE3\x83\xAF\xE3\x83\xBC\xE3\x81\xAE\xE5\xA4\x9C\xE6\x99\xAF.gif";
// 日本語テキスト: seven units, each two bytes in Shift_JIS.
const WideString kJapanese = OLESTR("\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8");
const std::string kJapaneseShiftJis = "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67";

// A name in the ANSI code page (CP_ACP), and a text of six bytes there in fewer units where it can.
#if defined(_WIN32)
// Windows converts CP_ACP through the system's ANSI code page, a legacy one of at most two bytes a
// unit; the lane's prefix has Windows-1252, which holds no CJK, so the name is a French one, and six
// ASCII units are six bytes.
constexpr UINT kWesternAnsiCodePage = 1252;
const WideString kAnsiName = OLESTR("\u00C9t\u00E9 \u00E0 Gen\u00E8ve.gif");
const std::string kAnsiNameBytes = "\xC9t\xE9 \xE0 Gen\xE8ve.gif";
const WideString kSixAnsiBytes = OLESTR("abcdef");
#  define NEEDS_WESTERN_ANSI_CODE_PAGE()                                                                   \
    do {                                                                                                  \
      if (GetACP() != kWesternAnsiCodePage) GTEST_SKIP() << "runs where the ANSI code page is 1252"; \
    } while (0)
#else
// Our platform's ANSI code page is UTF-8: the CJK name, and two units of three bytes each.
const WideString kAnsiName = kCjkName;
const std::string kAnsiNameBytes = kCjkNameUtf8;
const WideString kSixAnsiBytes = OLESTR("\u6771\u4EAC");
#  define NEEDS_WESTERN_ANSI_CODE_PAGE() (void)0
#endif

// Wine, where the Windows lane runs, is not Windows in every detail; see the cases that ask.
bool RunsOnWine() {
#if defined(_WIN32)
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char cell[4];
  for (unsigned char b : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", b);
    out += cell;
  }
  return out;
}

struct DeleteArray {
  template <class T>
  void operator()(T* p) const {
    delete[] p;
  }
};
using MultiText = std::unique_ptr<char[], DeleteArray>;
using WideText = std::unique_ptr<WCHAR[], DeleteArray>;

TEST(TextEmpty, ConvertersGiveNullOrZeroAndClear) {
  EXPECT_EQ(MultiText(WideToMultiAlloc(OLESTR(""), CP_ACP)), nullptr);
  EXPECT_EQ(WideText(MultiToWideAlloc("", CP_ACP)), nullptr);
  EXPECT_EQ(MultiText(WideToMultiAlloc(nullptr, CP_ACP)), nullptr);

  std::string bytes(9, kCanary);
  EXPECT_EQ(WideToMulti(OLESTR(""), bytes.data(), 8, CP_ACP), 0);
  EXPECT_EQ(bytes, std::string(8, '\0') + kCanary);

  WideString wide(9, kWideCanary);
  EXPECT_EQ(MultiToWide("", wide.data(), 8, CP_ACP), 0);
  EXPECT_EQ(wide, WideString(8, kWideNul) + kWideCanary);

  CZBitmapUtil store;
  WideString fixedWide(257, kWideCanary);
  EXPECT_EQ(store.MultiToWideFixed("", fixedWide.data(), CP_ACP), 0);
  EXPECT_EQ(fixedWide, WideString(256, kWideNul) + kWideCanary);

  std::string fixedBytes(513, kCanary);
  EXPECT_EQ(store.WideToMultiFixed(OLESTR(""), fixedBytes.data(), CP_ACP), 0);
  EXPECT_EQ(fixedBytes, std::string(512, '\0') + kCanary);
}

// The buffer comes from the conversion's own size, so a name converts whole however many bytes a unit
// takes: through our platform's UTF-8, three for the CJK name.
TEST(TextAlloc, NameThroughAnsiCodePageConvertsWhole) {
  NEEDS_WESTERN_ANSI_CODE_PAGE();
  MultiText bytes(WideToMultiAlloc(kAnsiName.c_str(), CP_ACP));
  ASSERT_NE(bytes, nullptr);
#if !defined(_WIN32)
  ASSERT_GT(kAnsiNameBytes.size(), 2 * kAnsiName.size() + 2);
#endif
  const std::string got(bytes.get(), kAnsiNameBytes.size());
  EXPECT_EQ(got, kAnsiNameBytes) << "got " << Hex(got);
  EXPECT_EQ(bytes[kAnsiNameBytes.size()], '\0');
  EXPECT_EQ(bytes[kAnsiNameBytes.size() + 1], '\0');

  WideText wide(MultiToWideAlloc(bytes.get(), CP_ACP));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(WideString(wide.get()), kAnsiName);
  EXPECT_EQ(wide[kAnsiName.size() + 1], kWideNul);
}

TEST(TextAlloc, DoubleByteCodePageStaysWithinTwoBytesAUnit) {
  MultiText bytes(WideToMultiAlloc(kJapanese.c_str(), kShiftJis));
  ASSERT_NE(bytes, nullptr);
  const std::string got(bytes.get());
  EXPECT_EQ(got, kJapaneseShiftJis) << "got " << Hex(got);
  EXPECT_LE(got.size(), 2 * kJapanese.size());
  EXPECT_EQ(bytes[got.size() + 1], '\0');

  WideText wide(MultiToWideAlloc(kJapaneseShiftJis.c_str(), kShiftJis));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(WideString(wide.get()), kJapanese);
}

TEST(TextAlloc, UnknownCodePageGivesNull) {
  EXPECT_EQ(MultiText(WideToMultiAlloc(OLESTR("name.gif"), kUnknownCodePage)), nullptr);
  EXPECT_EQ(WideText(MultiToWideAlloc("name.gif", kUnknownCodePage)), nullptr);
}

TEST(TextAlloc, FailedPlatformCallGivesNull) {
  PV_NEEDS_PROBES();
  const struct {
    const char* label;
    const char* fault;
    unsigned skip;
  } cases[] = {
      {"the size query fails", "WideCharToMultiByte", 0},
      {"the conversion after the size query fails", "WideCharToMultiByte", 1},
      {"to wide: the conversion fails", "MultiByteToWideChar", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PvInjectFault(c.fault, c.skip, 1);
    if (std::string(c.fault) == "WideCharToMultiByte") {
      EXPECT_EQ(MultiText(WideToMultiAlloc(OLESTR("name.gif"), CP_ACP)), nullptr);
    } else {
      EXPECT_EQ(WideText(MultiToWideAlloc("name.gif", CP_ACP)), nullptr);
    }
    PvClearFaults();
  }
}

// `size` counts the destination's bytes and one of them always stays for the terminator; nothing past
// `size` is touched, whatever the text needs.
TEST(TextBuffer, WideToMultiKeepsInsideSizeAndTerminated) {
  const struct {
    const char* label;
    WideString source;
    int size;
    int result;
  } cases[] = {
      {"fits with its terminator", kSixAnsiBytes, 7, 6},
      {"would fill every byte", kSixAnsiBytes, 6, 0},
      {"twice the size would have held it", OLESTR("abcdef"), 4, 0},
      {"one byte: only the terminator", OLESTR("a"), 1, 0},
      {"no bytes", OLESTR("a"), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string buffer(size_t(c.size) + 8, kCanary);
    EXPECT_EQ(WideToMulti(c.source.c_str(), buffer.data(), c.size, CP_ACP), c.result);
    const std::string inside = buffer.substr(0, size_t(c.size));
    EXPECT_EQ(inside.find(kCanary), std::string::npos) << "not cleared: " << Hex(inside);
    if (c.size > 0) {
      EXPECT_EQ(buffer[size_t(c.size) - 1], '\0');
    }
    EXPECT_EQ(buffer.substr(size_t(c.size)), std::string(8, kCanary)) << "wrote past size";
  }
}

// A conversion that runs out of room: the system's conversion on Windows (and Wine's after it) leaves
// the part that fits in the buffer, though it returns 0; ours writes nothing.
#if defined(_WIN32)
constexpr bool kRunOutOfRoomLeavesThePartThatFits = true;
#else
constexpr bool kRunOutOfRoomLeavesThePartThatFits = false;
#endif

TEST(TextBuffer, MultiToWideFillsAtMostCapacity) {
  const struct {
    const char* label;
    const char* source;
    UINT codePage;
    int capacity;
    int result;
    bool runsOutOfRoom;
  } cases[] = {
      {"fits with room to spare", "abc", CP_ACP, 8, 3, false},
      {"fills the capacity: no terminator of its own", "abcd", CP_ACP, 4, 4, false},
      {"does not fit", "abcde", CP_ACP, 4, 0, true},
      {"no capacity is no size query", "abc", CP_ACP, 0, 0, false},
      {"unknown code page", "abc", kUnknownCodePage, 8, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WideString buffer(size_t(c.capacity) + 4, kWideCanary);
    EXPECT_EQ(MultiToWide(c.source, buffer.data(), c.capacity, c.codePage), c.result);
    std::string ascii = c.result ? c.source : "";
    if (c.runsOutOfRoom && kRunOutOfRoomLeavesThePartThatFits) ascii.assign(c.source, size_t(c.capacity));
    const WideString want(ascii.begin(), ascii.end());
    EXPECT_EQ(buffer.substr(0, want.size()), want);
    EXPECT_EQ(buffer.substr(want.size(), size_t(c.capacity) - want.size()),
              WideString(size_t(c.capacity) - want.size(), kWideNul));
    EXPECT_EQ(buffer.substr(size_t(c.capacity)), WideString(4, kWideCanary)) << "wrote past capacity";
  }
}

// MultiToWideFixed clears and fills 256 units; what lies beyond belongs to its caller.
TEST(TextFixed, MultiToWideFixedCases) {
  NEEDS_WESTERN_ANSI_CODE_PAGE();
  const struct {
    const char* label;
    std::string source;
    UINT codePage;
    WideString text;  // what the 256 units hold
  } cases[] = {
      {"a name through the ANSI code page", kAnsiNameBytes, CP_ACP, kAnsiName},
      {"Shift_JIS", kJapaneseShiftJis, kShiftJis, kJapanese},
      {"unknown code page: nothing visible", "name.gif", kUnknownCodePage, OLESTR("")},
      {"exactly 256 units, unterminated", std::string(256, 'a'), CP_ACP, WideString(256, WCHAR('a'))},
      {"257 units do not fit: nothing visible", std::string(257, 'a'), CP_ACP, OLESTR("")},
  };
  CZBitmapUtil store;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WideString buffer(260, kWideCanary);
    EXPECT_EQ(store.MultiToWideFixed(c.source.c_str(), buffer.data(), c.codePage), int(c.text.size()));
    EXPECT_EQ(buffer.substr(0, c.text.size()), c.text);
    EXPECT_EQ(buffer.substr(c.text.size(), 256 - c.text.size()), WideString(256 - c.text.size(), kWideNul));
    EXPECT_EQ(buffer.substr(256), WideString(4, kWideCanary));
  }
}

// WideToMultiFixed's destination is 512 bytes while the desktop is a Unicode window, 256 otherwise.
struct FixedCase {
  const char* label;
  WideString source;
  UINT codePage;
  std::string text;
  size_t size;
};

void ExpectWideToMultiFixed(const FixedCase& c) {
  SCOPED_TRACE(c.label);
  CZBitmapUtil store;
  std::string buffer(520, kCanary);
  EXPECT_EQ(store.WideToMultiFixed(c.source.c_str(), buffer.data(), c.codePage), int(c.text.size()));
  PvClearFaults();
  EXPECT_EQ(buffer.substr(0, c.text.size()), c.text);
  EXPECT_EQ(buffer.substr(c.text.size(), c.size - c.text.size()), std::string(c.size - c.text.size(), '\0'));
  EXPECT_EQ(buffer.substr(c.size), std::string(520 - c.size, kCanary));
}

TEST(TextFixed, WideToMultiFixedOnAUnicodeDesktop) {
  NEEDS_WESTERN_ANSI_CODE_PAGE();
  ASSERT_TRUE(IsWindowUnicode(GetDesktopWindow()));
  // Windows refuses every flag but WC_ERR_INVALID_CHARS for UTF-8 (ERROR_INVALID_FLAGS), as our
  // platform does; Wine 8 ignores the flag and converts.
  const std::string utf8WithCompositeCheck = RunsOnWine() ? "abc" : "";
  const FixedCase cases[] = {
      {"512 bytes fit", WideString(512, WCHAR('a')), CP_ACP, std::string(512, 'a'), 512},
      {"513 bytes do not", WideString(513, WCHAR('a')), CP_ACP, "", 512},
      {"a name through the ANSI code page", kAnsiName, CP_ACP, kAnsiNameBytes, 512},
      {"Shift_JIS takes WC_COMPOSITECHECK", kJapanese, kShiftJis, kJapaneseShiftJis, 512},
      {"UTF-8 refuses WC_COMPOSITECHECK, which code pages but 0 get", OLESTR("abc"), CP_UTF8,
       utf8WithCompositeCheck, 512},
      {"unknown code page", OLESTR("abc"), kUnknownCodePage, "", 512},
  };
  for (const FixedCase& c : cases) ExpectWideToMultiFixed(c);
}

// Here the desktop is an ANSI window when IsWindowUnicode fails.
TEST(TextFixed, WideToMultiFixedOnAnAnsiDesktop) {
  PV_NEEDS_PROBES();
  const FixedCase cases[] = {
      {"256 bytes fit", WideString(256, WCHAR('a')), CP_ACP, std::string(256, 'a'), 256},
      {"257 bytes do not", WideString(257, WCHAR('a')), CP_ACP, "", 256},
  };
  for (const FixedCase& c : cases) {
    PvInjectFault("IsWindowUnicode", 0, 1);
    ExpectWideToMultiFixed(c);
  }
}

// The six converters, each with a text that converts and the result it must give.
struct Converter {
  const char* name;
  std::atomic_flag ConverterBusyFlags::*flag;
  bool (*runs)();  // converts a fixed text; true when the result is right
};

bool RunWideToMultiAlloc() {
  MultiText t(WideToMultiAlloc(kAnsiName.c_str(), CP_ACP));
  return t && kAnsiNameBytes == t.get();
}
bool RunMultiToWideAlloc() {
  WideText t(MultiToWideAlloc(kAnsiNameBytes.c_str(), CP_ACP));
  return t && kAnsiName == t.get();
}
bool RunWideToMulti() {
  char buffer[64];
  return WideToMulti(kAnsiName.c_str(), buffer, sizeof buffer, CP_ACP) == int(kAnsiNameBytes.size()) &&
         kAnsiNameBytes == buffer;
}
bool RunMultiToWide() {
  WCHAR buffer[64];
  return MultiToWide(kAnsiNameBytes.c_str(), buffer, 64, CP_ACP) == int(kAnsiName.size()) && kAnsiName == buffer;
}
bool RunWideToMultiFixed() {
  CZBitmapUtil store;
  char buffer[512];
  return store.WideToMultiFixed(kAnsiName.c_str(), buffer, CP_ACP) == int(kAnsiNameBytes.size()) &&
         kAnsiNameBytes == buffer;
}
bool RunMultiToWideFixed() {
  CZBitmapUtil store;
  WCHAR buffer[260];
  return store.MultiToWideFixed(kAnsiNameBytes.c_str(), buffer, CP_ACP) == int(kAnsiName.size()) &&
         kAnsiName == buffer;
}

const Converter kConverters[] = {
    {"WideToMultiAlloc", &ConverterBusyFlags::wideToMultiAlloc, RunWideToMultiAlloc},
    {"MultiToWideAlloc", &ConverterBusyFlags::multiToWideAlloc, RunMultiToWideAlloc},
    {"WideToMulti", &ConverterBusyFlags::wideToMulti, RunWideToMulti},
    {"MultiToWide", &ConverterBusyFlags::multiToWide, RunMultiToWide},
    {"WideToMultiFixed", &ConverterBusyFlags::wideToMultiFixed, RunWideToMultiFixed},
    {"MultiToWideFixed", &ConverterBusyFlags::multiToWideFixed, RunMultiToWideFixed},
};

void PrintTo(const Converter& c, std::ostream* os) { *os << c.name; }

// Polls until the count of Sleep calls moves past `before`: a waiting converter sleeps every
// millisecond. The bound only keeps a broken guard from hanging the run.
bool SomeoneSleptSince(unsigned before) {
  for (int i = 0; i < 20000; ++i) {
    if (PvCallCount("Sleep") > before) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class TextConcurrency : public testing::TestWithParam<Converter> {};

// While one caller is inside a converter (the test holds its flag, as a caller does), the five other
// converters run to completion; once it has left, the converter runs again and leaves its flag clear.
TEST_P(TextConcurrency, OthersRunWhileOneIsInside) {
  NEEDS_WESTERN_ANSI_CODE_PAGE();
  const Converter& c = GetParam();
  std::atomic_flag& flag = BusyFlags().*c.flag;
  ASSERT_FALSE(flag.test_and_set()) << "the flag was left set";
  for (const Converter& other : kConverters) {
    if (other.flag == c.flag) continue;
    SCOPED_TRACE(other.name);
    EXPECT_TRUE(other.runs());
  }
  flag.clear();
  EXPECT_TRUE(c.runs());
  EXPECT_FALSE(flag.test()) << "the guard did not clear the flag on leaving";
}

// While one caller is inside a converter, a second caller of it waits, the others meanwhile running,
// and goes in once the first has left.
TEST_P(TextConcurrency, SecondCallerWaitsForTheFirst) {
  PV_NEEDS_PROBES();
  const Converter& c = GetParam();
  std::atomic_flag& flag = BusyFlags().*c.flag;
  ASSERT_FALSE(flag.test_and_set()) << "the flag was left set";
  const unsigned sleepsBefore = PvCallCount("Sleep");
  std::atomic<bool> done{false};
  bool right = false;
  std::thread second([&] {
    right = c.runs();
    done = true;
  });
  EXPECT_TRUE(SomeoneSleptSince(sleepsBefore)) << "the second caller never waited";
  EXPECT_FALSE(done) << "the second caller went in while the first was inside";
  for (const Converter& other : kConverters) {
    if (other.flag == c.flag) continue;
    SCOPED_TRACE(other.name);
    EXPECT_TRUE(other.runs());
  }
  EXPECT_FALSE(done);
  flag.clear();
  second.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(right);
  EXPECT_FALSE(flag.test()) << "the guard did not clear the flag on leaving";
}

// Many callers of one converter at once, each getting its own text back whole.
TEST_P(TextConcurrency, ManyCallersAllServed) {
  NEEDS_WESTERN_ANSI_CODE_PAGE();
  const Converter& c = GetParam();
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 50;
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCallsEach; ++i) right += c.runs() ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(right, kThreads * kCallsEach);
  EXPECT_FALSE((BusyFlags().*c.flag).test());
}

INSTANTIATE_TEST_SUITE_P(Converters, TextConcurrency, testing::ValuesIn(kConverters),
                         [](const testing::TestParamInfo<Converter>& info) { return std::string(info.param.name); });

// Empty, failed and successful runs all leave every flag clear.
TEST(TextGuard, EveryExitClearsTheFlag) {
  CZBitmapUtil store;
  char bytes[512];
  WCHAR wide[260];
  for (UINT codePage : {UINT(CP_ACP), kUnknownCodePage}) {
    for (const WCHAR* w : {OLESTR(""), OLESTR("abc")}) {
      delete[] WideToMultiAlloc(w, codePage);
      WideToMulti(w, bytes, 16, codePage);
      store.WideToMultiFixed(w, bytes, codePage);
    }
    for (const char* m : {"", "abc"}) {
      delete[] MultiToWideAlloc(m, codePage);
      MultiToWide(m, wide, 16, codePage);
      store.MultiToWideFixed(m, wide, codePage);
    }
  }
  for (const Converter& c : kConverters) EXPECT_FALSE((BusyFlags().*c.flag).test()) << c.name;
}

}  // namespace
