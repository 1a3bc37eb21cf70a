// pictavo play in a desktop window on a real X server: the test drives the window from outside with
// xdotool, as a person would, and reads it back from the server with xwd. The server is the one that
// PICTAVO_TEST_DISPLAY names (scripts/test starts Xvfb for it), else an Xvfb started here; without
// either the tests are skipped.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/gif_builder.h"
#include "tests/support/picture_files.h"
#include "tests/support/png_reference.h"
#include "tests/support/xwd_file.h"

namespace {

using pv::test::BgrPicture;
using Clock = std::chrono::steady_clock;

const std::string kSamples = PICTAVO_SOURCE_DIR "/samples/";
// Long enough for a loaded machine under the sanitizers; a test that passes never waits this long.
constexpr auto kDeadline = std::chrono::seconds(15);
constexpr auto kPollStep = std::chrono::milliseconds(25);

// An X server for the tests of this process, and the reason when there is none.
class XServer {
 public:
  static XServer& Get() {
    static XServer server;
    return server;
  }
  const std::string& Display() const { return display; }
  const std::string& Missing() const { return missing; }

 private:
  XServer() {
    if (const char* given = std::getenv("PICTAVO_TEST_DISPLAY"); given != nullptr && *given != '\0') {
      display = given;
      return;
    }
    const char* xvfb = "/usr/bin/Xvfb";
    if (::access(xvfb, X_OK) != 0) {
      missing = "no X server: PICTAVO_TEST_DISPLAY is not set and Xvfb is not installed";
      return;
    }
    // Xvfb picks a free display number itself and writes it to the descriptor of -displayfd once it
    // takes connections, so that test processes started together never share a server.
    int report[2];
    if (::pipe(report) != 0) {
      missing = "no X server: no pipe for Xvfb";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, report[1], 3);
    char* argv[] = {const_cast<char*>(xvfb), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                    const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-screen"),
                    const_cast<char*>("0"), const_cast<char*>("1280x1024x24"), nullptr};
    char* envp[] = {nullptr};
    if (posix_spawn(&pid, xvfb, &actions, nullptr, argv, envp) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    std::string number;
    for (const auto end = Clock::now() + kDeadline; pid > 0 && Clock::now() < end;) {
      pollfd ready{report[0], POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(report[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(report[0]);
    if (!number.empty()) {
      display = ":" + number;
    } else {
      missing = "no X server: Xvfb could not be started";
    }
  }
  ~XServer() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }

  std::string display;
  std::string missing;
  pid_t pid = -1;
};

class WindowPlay : public testing::Test {
 protected:
  void SetUp() override {
    if (XServer::Get().Display().empty()) GTEST_SKIP() << XServer::Get().Missing();
    std::filesystem::create_directories(temp.File("scratch"));
  }

  void TearDown() override {
    if (child > 0 && ::waitpid(child, nullptr, WNOHANG) == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }

  std::vector<std::string> Environment(bool withDisplay) const {
    std::vector<std::string> added{"PICTAVO_REGISTRY=" + temp.File("registry.reg"),
                                   std::string("PICTAVO_MODULE=") + PICTAVO_MODULE_FILE,
                                   "TMPDIR=" + temp.File("scratch")};
    if (withDisplay) {
      added.push_back("DISPLAY=" + XServer::Get().Display());
      // Under the sanitizers: what SDL2 and its system libraries keep to the end is not reported
      // (full stacks, so that the libraries it unloads are still named).
      added.push_back("LSAN_OPTIONS=fast_unwind_on_malloc=0:print_suppressions=0:suppressions=" PICTAVO_SOURCE_DIR "/tests/window_lsan.supp");
    }
    return pv::test::EnvironmentWith(
        {"DISPLAY", "WAYLAND_DISPLAY", "PICTAVO_REGISTRY", "PICTAVO_MODULE", "TMPDIR", "LSAN_OPTIONS"}, added);
  }

  // Starts `pictavo play ARGUMENTS` on the display and gives the id of its window, found by its
  // process and title.
  std::string StartWindow(const std::vector<std::string>& arguments, const std::string& title) {
    std::vector<std::string> command{PICTAVO_EXE, "play"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    child = pv::test::SpawnChild(command, Environment(true), temp.File("out.txt"), temp.File("err.txt"));
    EXPECT_GT(child, 0) << "cannot start " << PICTAVO_EXE;
    // By process as well as title: tests run side by side on one server, and two may show one file.
    const std::string found = Tool({"xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                                    std::to_string(child), "--name", title});
    const std::string id = found.substr(0, found.find('\n'));
    EXPECT_FALSE(id.empty()) << "no window titled " << title << "; stderr: " << pv::test::ReadText(temp.File("err.txt"));
    return id;
  }

  // Runs an X tool on the display under a time limit; its stdout.
  std::string Tool(std::vector<std::string> arguments) {
    std::vector<std::string> command{"/usr/bin/timeout", std::to_string(kDeadline.count())};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const pv::test::ChildResult result =
        pv::test::RunChild(command, Environment(true), temp.File("tool.out"), temp.File("tool.err"));
    EXPECT_EQ(result.exitCode, 0) << arguments[0] << " " << arguments[1] << ": " << result.err;
    return result.out;
  }

  BgrPicture Capture(const std::string& window) {
    const std::string dump = temp.File("window.xwd");
    Tool({"xwd", "-silent", "-id", window, "-out", dump});
    return pv::test::ReadXwd(dump);
  }

  // Captures until the window shows `expected`; the last capture when the deadline passed first.
  testing::AssertionResult Shows(const std::string& window, const BgrPicture& expected) {
    BgrPicture seen;
    for (const auto end = Clock::now() + kDeadline; Clock::now() < end; std::this_thread::sleep_for(kPollStep)) {
      seen = Capture(window);
      if (seen.width == expected.width && seen.height == expected.height && seen.bgr == expected.bgr) {
        return testing::AssertionSuccess();
      }
    }
    return pv::test::SamePixels(expected, seen);
  }

  // Frame `index` of `pictavo play FILE --size WxH --fast --out DIR`, made without a display.
  BgrPicture Snapshot(const std::string& file, int width, int height, int index = 0) {
    const std::string folder = temp.File("snapshot-" + std::to_string(++snapshots));
    const pv::test::ChildResult made = pv::test::RunChild(
        {PICTAVO_EXE, "play", file, "--fast", "--size", std::to_string(width) + "x" + std::to_string(height), "--out",
         folder},
        Environment(false), temp.File("snap.out"), temp.File("snap.err"));
    EXPECT_EQ(made.exitCode, 0) << made.err;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", index);
    return pv::test::PngAsBgr(folder + name);
  }

  void Key(const std::string& window, const std::string& key) { Tool({"xdotool", "key", "--window", window, key}); }
  // A key that ends the command is only pressed: the window may be gone before it would be let go.
  void Press(const std::string& window, const std::string& key) {
    Tool({"xdotool", "keydown", "--window", window, key});
  }

  // The exit code of the command, waited for up to the deadline (-1 when it does not end).
  int ExitCode() {
    for (const auto end = Clock::now() + kDeadline; Clock::now() < end; std::this_thread::sleep_for(kPollStep)) {
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

  std::string Err() const { return pv::test::ReadText(temp.File("err.txt")); }

  pv::test::CTempDir temp{"window"};
  pid_t child = -1;
  int snapshots = 0;
};

TEST_F(WindowPlay, StillPictureShowsThePlayersPixelsAtEverySize) {
  const std::string photo = kSamples + "photo.jpg";
  const std::string window = StartWindow({photo}, "photo\\.jpg");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(Shows(window, Snapshot(photo, 80, 60))) << "at the picture's own size";
  // Larger (the player copies pixels) and smaller (it averages), each after the window's resize.
  for (const auto& [width, height] : {std::pair{200, 90}, std::pair{37, 51}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    Tool({"xdotool", "windowsize", window, std::to_string(width), std::to_string(height)});
    EXPECT_TRUE(Shows(window, Snapshot(photo, width, height)));
  }
  Press(window, "Escape");
  EXPECT_EQ(ExitCode(), 0) << Err();
  EXPECT_EQ(Err(), "");
}

TEST_F(WindowPlay, AnimationShowsItsFirstFrameThenStaysOnItsLast) {
  // Three frames of distinct colours; the first lasts long enough to be seen on a slow machine.
  pv::test::CGifBuilder gif(12, 8, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  gif.Control(pv::test::kDisposalKeep, 300).Image(pv::test::Filled(0, 0, 12, 8, 0));
  gif.Control(pv::test::kDisposalKeep, 20).Image(pv::test::Filled(0, 0, 12, 8, 1));
  gif.Control(pv::test::kDisposalKeep, 20).Image(pv::test::Filled(0, 0, 6, 8, 2));
  const std::string file = temp.File("three.gif");
  ASSERT_TRUE(pv::test::WriteBytes(file, gif.Trailer().Bytes()));

  const std::string window = StartWindow({file}, "three\\.gif");
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(Shows(window, Snapshot(file, 12, 8, 0))) << "the first frame";
  EXPECT_TRUE(Shows(window, Snapshot(file, 12, 8, 2))) << "the last frame";
  Press(window, "q");
  EXPECT_EQ(ExitCode(), 0) << Err();
}

TEST_F(WindowPlay, SpacePausesTheAnimationAndResumesIt) {
  // Looped, the sample changes its picture at least every 400 ms.
  const std::string anim = kSamples + "anim.gif";
  const std::string window = StartWindow({anim, "--loop"}, "anim\\.gif");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Shows(window, Snapshot(anim, 64, 64, 0)));
  Key(window, "space");
  // The key has arrived once two captures in a row are equal; from then on the picture stands.
  BgrPicture paused = Capture(window);
  for (const auto end = Clock::now() + kDeadline; Clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    const BgrPicture again = Capture(window);
    if (again.bgr == paused.bgr) break;
    paused = again;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(pv::test::SamePixels(paused, Capture(window))) << "half a second later, paused";

  Key(window, "space");
  bool moved = false;
  for (const auto end = Clock::now() + kDeadline; !moved && Clock::now() < end; std::this_thread::sleep_for(kPollStep)) {
    moved = Capture(window).bgr != paused.bgr;
  }
  EXPECT_TRUE(moved) << "Space again plays on";
  Press(window, "q");
  EXPECT_EQ(ExitCode(), 0) << Err();
}

TEST_F(WindowPlay, RightOpensTheNextFileAndAFileThatFailsLeavesItsReasonInTheTitle) {
  const std::string photo = kSamples + "photo.jpg";
  const std::string alpha = kSamples + "alpha.png";
  const std::string junk = temp.File("junk.gif");
  ASSERT_TRUE(pv::test::WriteBytes(junk, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}));
  const std::string window = StartWindow({photo, alpha, junk}, "photo\\.jpg");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Shows(window, Snapshot(photo, 80, 60)));

  // The window keeps its size; the second picture is stretched to it.
  Key(window, "Right");
  EXPECT_TRUE(Shows(window, Snapshot(alpha, 80, 60)));
  EXPECT_EQ(Tool({"xdotool", "getwindowname", window}), "alpha.png\n");

  Key(window, "Right");
  const std::string failed = "pictavo: " + junk + ": no decoder accepted it\n";
  std::string title;
  for (const auto end = Clock::now() + kDeadline; title != failed && Clock::now() < end;
       std::this_thread::sleep_for(kPollStep)) {
    title = Tool({"xdotool", "getwindowname", window});
  }
  EXPECT_EQ(title, failed);
  EXPECT_TRUE(Shows(window, Snapshot(alpha, 80, 60))) << "the picture before stays";
  Press(window, "q");
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// A display that is named but cannot be reached gives one line and exit 1, not a window that no one
// sees: no server listens on display 65000.
TEST_F(WindowPlay, ADisplayThatCannotBeReachedIsOneLine) {
  // The environment of the other window tests (their leak suppressions for SDL2 included), on
  // another display.
  std::vector<std::string> environment = Environment(true);
  for (std::string& entry : environment) {
    if (entry.rfind("DISPLAY=", 0) == 0) entry = "DISPLAY=:65000";
  }
  const pv::test::ChildResult result = pv::test::RunChild({PICTAVO_EXE, "play", "--window", kSamples + "photo.jpg"},
                                                          environment, temp.File("out.txt"), temp.File("err.txt"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "pictavo: window: no window can be shown (x11 not available)\n");
  EXPECT_EQ(result.out, "");
}

}  // namespace
