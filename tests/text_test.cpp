// The text converters: empty and failed conversions, buffer sizes, CJK names through the ANSI code
// page, the fixed converters of the store, and the one-caller-at-a-time rule of each converter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "platform/extensions.h"
#include "platform/win32.h"
#include "text/BusyFlags.h"
#include "text/TextConvert.h"

namespace {

constexpr char kCanary = 'x';
constexpr WCHAR kWideCanary = 0x7777;
constexpr UINT kUnknownCodePage = 12345;
constexpr UINT kShiftJis = 932;

// 東京タワーの夜景.gif: 12 units, 28 bytes in UTF-8, more than the 2 * 12 + 2 of a two-bytes-a-unit guess.
const std::u16string kCjkName = u"\u6771\u4EAC\u30BF\u30EF\u30FC\u306E\u591C\u666F.gif";
const std::string kCjkNameUtf8 =
    "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x82\xBF\xE3\x83\xAF\xE3\x83\xBC\xE3\x81\xAE\xE5\xA4\x9C\xE6\x99\xAF.gif";
// 日本語テキスト: seven units, each two bytes in Shift_JIS.
const std::u16string kJapanese = u"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8";
const std::string kJapaneseShiftJis = "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67";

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
  EXPECT_EQ(MultiText(WideToMultiAlloc(u"", CP_ACP)), nullptr);
  EXPECT_EQ(WideText(MultiToWideAlloc("", CP_ACP)), nullptr);
  EXPECT_EQ(MultiText(WideToMultiAlloc(nullptr, CP_ACP)), nullptr);

  std::string bytes(9, kCanary);
  EXPECT_EQ(WideToMulti(u"", bytes.data(), 8, CP_ACP), 0);
  EXPECT_EQ(bytes, std::string(8, '\0') + kCanary);

  std::u16string wide(9, kWideCanary);
  EXPECT_EQ(MultiToWide("", wide.data(), 8, CP_ACP), 0);
  EXPECT_EQ(wide, std::u16string(8, u'\0') + kWideCanary);

  CZBitmapUtil store;
  std::u16string fixedWide(257, kWideCanary);
  EXPECT_EQ(store.MultiToWideFixed("", fixedWide.data(), CP_ACP), 0);
  EXPECT_EQ(fixedWide, std::u16string(256, u'\0') + kWideCanary);

  std::string fixedBytes(513, kCanary);
  EXPECT_EQ(store.WideToMultiFixed(u"", fixedBytes.data(), CP_ACP), 0);
  EXPECT_EQ(fixedBytes, std::string(512, '\0') + kCanary);
}

// The buffer comes from the conversion's own size, so a name of three-byte characters converts whole.
TEST(TextAlloc, CjkNameThroughAnsiCodePage) {
  MultiText bytes(WideToMultiAlloc(kCjkName.c_str(), CP_ACP));
  ASSERT_NE(bytes, nullptr);
  ASSERT_GT(kCjkNameUtf8.size(), 2 * kCjkName.size() + 2);
  const std::string got(bytes.get(), kCjkNameUtf8.size());
  EXPECT_EQ(got, kCjkNameUtf8) << "got " << Hex(got);
  EXPECT_EQ(bytes[kCjkNameUtf8.size()], '\0');
  EXPECT_EQ(bytes[kCjkNameUtf8.size() + 1], '\0');

  WideText wide(MultiToWideAlloc(bytes.get(), CP_ACP));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide.get()), kCjkName);
  EXPECT_EQ(wide[kCjkName.size() + 1], u'\0');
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
  EXPECT_EQ(std::u16string(wide.get()), kJapanese);
}

TEST(TextAlloc, FailedConversionGivesNull) {
  const struct {
    const char* label;
    UINT codePage;
    const char* fault;
    unsigned skip;
  } cases[] = {
      {"unknown code page", kUnknownCodePage, nullptr, 0},
      {"the size query fails", CP_ACP, "WideCharToMultiByte", 0},
      {"the conversion after the size query fails", CP_ACP, "WideCharToMultiByte", 1},
      {"to wide: the conversion fails", CP_ACP, "MultiByteToWideChar", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.fault) PvInjectFault(c.fault, c.skip, 1);
    if (!c.fault || std::string(c.fault) == "WideCharToMultiByte") {
      EXPECT_EQ(MultiText(WideToMultiAlloc(u"name.gif", c.codePage)), nullptr);
    }
    if (!c.fault || std::string(c.fault) == "MultiByteToWideChar") {
      EXPECT_EQ(WideText(MultiToWideAlloc("name.gif", c.codePage)), nullptr);
    }
    PvClearFaults();
  }
}

// `size` counts the destination's bytes and one of them always stays for the terminator; nothing past
// `size` is touched, whatever the text needs.
TEST(TextBuffer, WideToMultiKeepsInsideSizeAndTerminated) {
  const struct {
    const char* label;
    std::u16string source;
    int size;
    int result;
  } cases[] = {
      {"fits with its terminator", u"\u6771\u4EAC", 7, 6},
      {"would fill every byte", u"\u6771\u4EAC", 6, 0},
      {"twice the size would have held it", u"abcdef", 4, 0},
      {"one byte: only the terminator", u"a", 1, 0},
      {"no bytes", u"a", 0, 0},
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

TEST(TextBuffer, MultiToWideFillsAtMostCapacity) {
  const struct {
    const char* label;
    const char* source;
    UINT codePage;
    int capacity;
    int result;
  } cases[] = {
      {"fits with room to spare", "abc", CP_ACP, 8, 3},
      {"fills the capacity: no terminator of its own", "abcd", CP_ACP, 4, 4},
      {"does not fit", "abcde", CP_ACP, 4, 0},
      {"no capacity is no size query", "abc", CP_ACP, 0, 0},
      {"unknown code page", "abc", kUnknownCodePage, 8, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::u16string buffer(size_t(c.capacity) + 4, kWideCanary);
    EXPECT_EQ(MultiToWide(c.source, buffer.data(), c.capacity, c.codePage), c.result);
    const std::string ascii = c.result ? c.source : "";
    const std::u16string want(ascii.begin(), ascii.end());
    EXPECT_EQ(buffer.substr(0, want.size()), want);
    EXPECT_EQ(buffer.substr(want.size(), size_t(c.capacity) - want.size()),
              std::u16string(size_t(c.capacity) - want.size(), u'\0'));
    EXPECT_EQ(buffer.substr(size_t(c.capacity)), std::u16string(4, kWideCanary)) << "wrote past capacity";
  }
}

// MultiToWideFixed clears and fills 256 units; what lies beyond belongs to its caller.
TEST(TextFixed, MultiToWideFixedCases) {
  const struct {
    const char* label;
    std::string source;
    UINT codePage;
    std::u16string text;  // what the 256 units hold
  } cases[] = {
      {"CJK name through the ANSI code page", kCjkNameUtf8, CP_ACP, kCjkName},
      {"Shift_JIS", kJapaneseShiftJis, kShiftJis, kJapanese},
      {"unknown code page: nothing visible", "name.gif", kUnknownCodePage, u""},
      {"exactly 256 units, unterminated", std::string(256, 'a'), CP_ACP, std::u16string(256, u'a')},
      {"257 units do not fit: nothing visible", std::string(257, 'a'), CP_ACP, u""},
  };
  CZBitmapUtil store;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::u16string buffer(260, kWideCanary);
    EXPECT_EQ(store.MultiToWideFixed(c.source.c_str(), buffer.data(), c.codePage), int(c.text.size()));
    EXPECT_EQ(buffer.substr(0, c.text.size()), c.text);
    EXPECT_EQ(buffer.substr(c.text.size(), 256 - c.text.size()), std::u16string(256 - c.text.size(), u'\0'));
    EXPECT_EQ(buffer.substr(256), std::u16string(4, kWideCanary));
  }
}

// WideToMultiFixed's destination is 512 bytes while the desktop is a Unicode window, 256 otherwise
// (here: when IsWindowUnicode fails).
TEST(TextFixed, WideToMultiFixedSizeFollowsDesktop) {
  const struct {
    const char* label;
    bool ansiDesktop;
    std::u16string source;
    UINT codePage;
    std::string text;
    size_t size;
  } cases[] = {
      {"Unicode desktop, 512 bytes fit", false, std::u16string(512, u'a'), CP_ACP, std::string(512, 'a'), 512},
      {"Unicode desktop, 513 bytes do not", false, std::u16string(513, u'a'), CP_ACP, "", 512},
      {"ANSI desktop, 256 bytes fit", true, std::u16string(256, u'a'), CP_ACP, std::string(256, 'a'), 256},
      {"ANSI desktop, 257 bytes do not", true, std::u16string(257, u'a'), CP_ACP, "", 256},
      {"CJK name through the ANSI code page", false, kCjkName, CP_ACP, kCjkNameUtf8, 512},
      {"Shift_JIS takes WC_COMPOSITECHECK", false, kJapanese, kShiftJis, kJapaneseShiftJis, 512},
      {"UTF-8 refuses WC_COMPOSITECHECK, which code pages but 0 get", false, u"abc", CP_UTF8, "", 512},
      {"unknown code page", false, u"abc", kUnknownCodePage, "", 512},
  };
  CZBitmapUtil store;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.ansiDesktop) PvInjectFault("IsWindowUnicode", 0, 1);
    std::string buffer(520, kCanary);
    EXPECT_EQ(store.WideToMultiFixed(c.source.c_str(), buffer.data(), c.codePage), int(c.text.size()));
    PvClearFaults();
    EXPECT_EQ(buffer.substr(0, c.text.size()), c.text);
    EXPECT_EQ(buffer.substr(c.text.size(), c.size - c.text.size()), std::string(c.size - c.text.size(), '\0'));
    EXPECT_EQ(buffer.substr(c.size), std::string(520 - c.size, kCanary));
  }
}

// The six converters, each with a text that converts and the result it must give.
struct Converter {
  const char* name;
  std::atomic_flag ConverterBusyFlags::*flag;
  bool (*runs)();  // converts a fixed text; true when the result is right
};

bool RunWideToMultiAlloc() {
  MultiText t(WideToMultiAlloc(kCjkName.c_str(), CP_ACP));
  return t && kCjkNameUtf8 == t.get();
}
bool RunMultiToWideAlloc() {
  WideText t(MultiToWideAlloc(kCjkNameUtf8.c_str(), CP_ACP));
  return t && kCjkName == t.get();
}
bool RunWideToMulti() {
  char buffer[64];
  return WideToMulti(kCjkName.c_str(), buffer, sizeof buffer, CP_ACP) == int(kCjkNameUtf8.size()) &&
         kCjkNameUtf8 == buffer;
}
bool RunMultiToWide() {
  WCHAR buffer[64];
  return MultiToWide(kCjkNameUtf8.c_str(), buffer, 64, CP_ACP) == int(kCjkName.size()) && kCjkName == buffer;
}
bool RunWideToMultiFixed() {
  CZBitmapUtil store;
  char buffer[512];
  return store.WideToMultiFixed(kCjkName.c_str(), buffer, CP_ACP) == int(kCjkNameUtf8.size()) && kCjkNameUtf8 == buffer;
}
bool RunMultiToWideFixed() {
  CZBitmapUtil store;
  WCHAR buffer[260];
  return store.MultiToWideFixed(kCjkNameUtf8.c_str(), buffer, CP_ACP) == int(kCjkName.size()) && kCjkName == buffer;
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

// While one caller is inside a converter (the test holds its flag, as a caller does), a second caller
// of it waits, and the five other converters run to completion meanwhile.
TEST_P(TextConcurrency, OneCallerAtATimeOthersRunAlongside) {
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
    for (const char16_t* w : {u"", u"abc"}) {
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
