// OutputDebugStringA and MessageBoxA, the two ways the module speaks to a person: the debugger text
// kept in the file PICTAVO_DEBUG_OUTPUT names (as it stands, appended, whole under concurrent
// writers, nowhere without the variable), and the box as one line on stderr answered OK.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/extensions.h"
#include "platform/win32.h"
#include "tests/support/picture_files.h"

namespace {

namespace fs = std::filesystem;

// Checks the debugger text and the message box by what they leave behind: the bytes of a file and
// the captured stderr. Each fixture test starts with the variable naming a path in its own
// temporary directory, calls OutputDebugStringA, then reads the file back whole and compares it.
// The environment outlives a test, so teardown unsets the variable and clears injected faults. The
// box tests run without the fixture, mostly from a table.
constexpr char kVariable[] = "PICTAVO_DEBUG_OUTPUT";

// Binary mode keeps line ends as they were written. A file that cannot be opened gives an empty
// string, just as an empty file does, so tests that need the file to be absent ask fs::exists
// instead.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DebugOutput : public testing::Test {
 protected:
  void SetUp() override { setenv(kVariable, path_.c_str(), 1); }
  void TearDown() override {
    unsetenv(kVariable);
    PvClearFaults();
  }

  // Must stay declared before path_: members are initialised in declaration order, and path_ is
  // built from dir_.
  pv::test::CTempDir dir_{"debug-output"};
  std::string path_ = dir_.File("debug.txt");
};

TEST_F(DebugOutput, TextIsAppendedAsItStands) {
  OutputDebugStringA("JpegFile :\nCan't open /no/such/file\n");
  OutputDebugStringA("Memory error");
  OutputDebugStringA("");
  OutputDebugStringA(nullptr);
  EXPECT_EQ(ReadText(path_), "JpegFile :\nCan't open /no/such/file\nMemory error");
}

TEST_F(DebugOutput, FileMadeBeforeIsAppendedTo) {
  ASSERT_TRUE(pv::test::WriteBytes(path_, {'o', 'l', 'd', '\n'}));
  OutputDebugStringA("new");
  EXPECT_EQ(ReadText(path_), "old\nnew");
}

TEST_F(DebugOutput, WithoutTheVariableOrAWritableFileTheTextIsLost) {
  unsetenv(kVariable);
  OutputDebugStringA("lost");
  // Set but empty is a separate case from unset: getenv then returns a pointer to an empty string,
  // not null.
  setenv(kVariable, "", 1);
  OutputDebugStringA("lost");
  EXPECT_FALSE(fs::exists(path_));
  // The parent directory does not exist, and the call must not create it to get the text out.
  setenv(kVariable, dir_.File("missing/debug.txt").c_str(), 1);
  OutputDebugStringA("lost");
  EXPECT_FALSE(fs::exists(dir_.File("missing")));
}

TEST_F(DebugOutput, InjectedFaultLosesTheText) {
  PvResetCallCounts();
  // Lets one call through and fails the next one, so the third text is written again. The failed
  // call still counts, hence 3 below.
  PvInjectFault("OutputDebugStringA", 1, 1);
  OutputDebugStringA("kept ");
  OutputDebugStringA("lost ");
  OutputDebugStringA("kept");
  EXPECT_EQ(ReadText(path_), "kept kept");
  EXPECT_EQ(PvCallCount("OutputDebugStringA"), 3u);
}

// Eight threads write 200 texts each, every one longer than a stdio buffer (so that it takes more
// than one write); every text arrives once and whole.
TEST_F(DebugOutput, TextsOfThreadsDoNotMix) {
  constexpr int kThreads = 8;
  constexpr int kTexts = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kTexts; ++i) {
        // Filler letter and length follow from t and i, so the reader can rebuild each text from
        // its two numbers: thread 1, text 2 has 5074 times 'b'. The longest filler, at i = 199, is
        // 12363 characters.
        const std::string text = "thread " + std::to_string(t) + " text " + std::to_string(i) + " " +
                                 std::string(size_t(5000 + 37 * i), char('a' + t)) + "\n";
        OutputDebugStringA(text.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::istringstream lines(ReadText(path_));
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    // A number that is never reached stays -1. If t fails to parse it becomes 0, but the stream
    // has then failed and i keeps its -1, so the range check rejects the line either way.
    int t = -1;
    int i = -1;
    std::string filler;
    words >> word >> t >> word >> i >> filler;
    ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kTexts) << line;
    ASSERT_EQ(filler, std::string(size_t(5000 + 37 * i), char('a' + t))) << line;
    EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
  }
  // The lines are distinct and in range, so a count of 8 * 200 = 1600 also proves that no text is
  // missing.
  EXPECT_EQ(seen.size(), size_t(kThreads * kTexts));
}

// Text and caption may be null. The expected line includes the final newline; "\r\n" turns into a
// single space, and a trailing break leaves a space before that newline. The label becomes part of
// the test name, so it holds letters only.
struct BoxCase {
  const char* label;
  const char* text;
  const char* caption;
  const char* line;
};

// Found by googletest through argument-dependent lookup; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.label; }

class MessageBoxLine : public testing::TestWithParam<BoxCase> {};

INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxLine,
    testing::Values(BoxCase{"OneLine", "Premature end of JPEG file", "JPEG Error", "JPEG Error: Premature end of JPEG file\n"},
                    BoxCase{"LineBreaks", "one\ntwo\r\nthree\rfour\n", "Caption", "Caption: one two three four \n"},
                    BoxCase{"EmptyText", "", "JPEG Error", "JPEG Error: \n"},
                    BoxCase{"NoText", nullptr, "JPEG Error", "JPEG Error: \n"},
                    BoxCase{"NoCaption", "text", nullptr, "Error: text\n"}),
    [](const testing::TestParamInfo<BoxCase>& info) { return info.param.label; });

TEST_P(MessageBoxLine, IsOneLineOnStderrAnsweredOk) {
  const BoxCase& c = GetParam();
  testing::internal::CaptureStderr();
  const int answer = MessageBoxA(GetActiveWindow(), c.text, c.caption, MB_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  EXPECT_EQ(answer, IDOK);
}

TEST(MessageBoxFault, FailsWithoutAWord) {
  // With nothing to skip, the very next call fails. It returns 0, which no button has as its
  // answer.
  PvInjectFault("MessageBoxA", 0, 1);
  testing::internal::CaptureStderr();
  const int answer = MessageBoxA(nullptr, "text", "JPEG Error", MB_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(answer, 0);
  PvClearFaults();
}

}  // namespace
