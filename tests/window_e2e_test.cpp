// pictavo play in a desktop window on a real X server: the test drives the window from outside with
// xdotool, as a person would, and reads it back from the server with xwd. The server is the one that
// PICTAVO_TEST_DISPLAY names (scripts/test starts Xvfb for it), else an Xvfb started here; without
// either the tests are skipped. Full screen needs a window manager: that server is the one that
// PICTAVO_TEST_WM_DISPLAY names (scripts/test starts Xvfb and evilwm for it), else an Xvfb with
// evilwm started here.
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
    static XServer server("PICTAVO_TEST_DISPLAY", false);
    return server;
  }
  // A server with a window manager.
  static XServer& Managed() {
    static XServer server("PICTAVO_TEST_WM_DISPLAY", true);
    return server;
  }
  const std::string& Display() const { return display; }
  const std::string& Missing() const { return missing; }

 private:
  XServer(const char* variable, bool managed) {
    if (const char* given = std::getenv(variable); given != nullptr && *given != '\0') {
      display = given;
      return;
    }
    const char* manager = "/usr/bin/evilwm";
    if (managed && ::access(manager, X_OK) != 0) {
      missing = std::string("no window manager: ") + variable + " is not set and evilwm is not installed";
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
    if (number.empty()) {
      missing = "no X server: Xvfb could not be started";
      return;
    }
    display = ":" + number;
    if (managed) StartManager(manager);
  }
  ~XServer() {
    for (pid_t started : {managerPid, pid}) {
      if (started > 0) {
        ::kill(started, SIGTERM);
        ::waitpid(started, nullptr, 0);
      }
    }
  }

  // The window manager on the new server, waited for until it has taken the root window (its
  // supporting-window property is set).
  void StartManager(const char* manager) {
    const std::string variable = "DISPLAY=" + display;
    char* argv[] = {const_cast<char*>(manager), nullptr};
    char* envp[] = {const_cast<char*>(variable.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&managerPid, manager, &actions, nullptr, argv, envp) != 0) managerPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    const std::string probe = "DISPLAY=" + display + " /usr/bin/xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window";
    for (const auto end = Clock::now() + kDeadline; managerPid > 0 && Clock::now() < end;
         std::this_thread::sleep_for(kPollStep)) {
      if (std::system(probe.c_str()) == 0) return;
    }
    missing = "no window manager: evilwm did not start";
    display.clear();
  }

  std::string display;
  std::string missing;
  pid_t pid = -1;
  pid_t managerPid = -1;
};

class WindowPlay : public testing::Test {
 protected:
  void SetUp() override {
    if (Server().Display().empty()) GTEST_SKIP() << Server().Missing();
    std::filesystem::create_directories(temp.File("scratch"));
  }

  virtual XServer& Server() const { return XServer::Get(); }

  void TearDown() override {
    if (child > 0 && ::waitpid(child, nullptr, WNOHANG) == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    for (const std::string& key : pressed) Tool({"xdotool", "keyup", key});
  }

  std::vector<std::string> Environment(bool withDisplay) const {
    std::vector<std::string> added{"PICTAVO_REGISTRY=" + temp.File("registry.reg"),
                                   std::string("PICTAVO_MODULE=") + PICTAVO_MODULE_FILE,
                                   "TMPDIR=" + temp.File("scratch")};
    if (withDisplay) {
      added.push_back("DISPLAY=" + Server().Display());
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

  // Frame `index` of `pictavo play FILE --size WxH --fast --out DIR [OPTION]`, made without a display.
  BgrPicture Snapshot(const std::string& file, int width, int height, int index = 0, const char* option = nullptr) {
    const std::string folder = temp.File("snapshot-" + std::to_string(++snapshots));
    std::vector<std::string> command{PICTAVO_EXE, "play", file, "--fast", "--size",
                                     std::to_string(width) + "x" + std::to_string(height), "--out", folder};
    if (option != nullptr) command.push_back(option);
    const pv::test::ChildResult made =
        pv::test::RunChild(command, Environment(false), temp.File("snap.out"), temp.File("snap.err"));
    EXPECT_EQ(made.exitCode, 0) << made.err;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", index);
    return pv::test::PngAsBgr(folder + name);
  }

  void Key(const std::string& window, const std::string& key) { Tool({"xdotool", "key", "--window", window, key}); }

  // Reads the title until it is `expected`; the last one read when the deadline passed first.
  std::string TitleBecomes(const std::string& window, const std::string& expected) {
    std::string title;
    for (const auto end = Clock::now() + kDeadline; Clock::now() < end; std::this_thread::sleep_for(kPollStep)) {
      title = Tool({"xdotool", "getwindowname", window});
      if (title == expected + "\n") break;
    }
    return title.substr(0, title.find('\n'));
  }

  // Captures until the picture differs from `from`; false when the deadline passed first.
  bool Changes(const std::string& window, const BgrPicture& from) {
    for (const auto end = Clock::now() + kDeadline; Clock::now() < end; std::this_thread::sleep_for(kPollStep)) {
      if (Capture(window).bgr != from.bgr) return true;
    }
    return false;
  }

  // Captures for `span`: true when each capture is `expected`.
  bool StaysFor(const std::string& window, const BgrPicture& expected, std::chrono::milliseconds span) {
    for (const auto end = Clock::now() + span; Clock::now() < end; std::this_thread::sleep_for(kPollStep)) {
      const BgrPicture seen = Capture(window);
      if (seen.width != expected.width || seen.height != expected.height || seen.bgr != expected.bgr) return false;
    }
    return true;
  }

  // A still GIF of the picture (of 256 colours at most, which it keeps exactly) in the test's folder;
  // its path.
  std::string GifFile(const std::string& name, const BgrPicture& picture) {
    const std::string path = temp.File(name);
    EXPECT_TRUE(pv::test::WriteBytes(path, pv::test::GifBytes(picture)));
    return path;
  }
  // A key that ends the command is only pressed: the window may be gone before it would be let go.
  // It is let go at the end of the test, so that the server does not repeat it into the next window.
  void Press(const std::string& window, const std::string& key) {
    Tool({"xdotool", "keydown", "--window", window, key});
    pressed.push_back(key);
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
  std::vector<std::string> pressed;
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

// A three-frame animation without a loop block, of distinct colours: red (for 3 s unless said
// otherwise, long enough to be seen on a slow machine), then green, then blue over the left half, for
// 0.2 s each.
std::vector<uint8_t> ThreeFrames(int firstDelay = 300) {
  pv::test::CGifBuilder gif(12, 8, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  gif.Control(pv::test::kDisposalKeep, firstDelay).Image(pv::test::Filled(0, 0, 12, 8, 0));
  gif.Control(pv::test::kDisposalKeep, 20).Image(pv::test::Filled(0, 0, 12, 8, 1));
  gif.Control(pv::test::kDisposalKeep, 20).Image(pv::test::Filled(0, 0, 6, 8, 2));
  return gif.Trailer().Bytes();
}

TEST_F(WindowPlay, AnimationShowsItsFirstFrameThenStaysOnItsLast) {
  const std::string file = temp.File("three.gif");
  ASSERT_TRUE(pv::test::WriteBytes(file, ThreeFrames()));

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
  EXPECT_EQ(TitleBecomes(window, "anim.gif (paused)"), "anim.gif (paused)");

  Key(window, "space");
  EXPECT_EQ(TitleBecomes(window, "anim.gif"), "anim.gif");
  EXPECT_TRUE(Changes(window, paused)) << "Space again plays on";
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

  // The window takes the second picture's size; the title tells which of the files it is.
  Key(window, "Right");
  EXPECT_TRUE(Shows(window, Snapshot(alpha, 48, 32)));
  EXPECT_EQ(TitleBecomes(window, "alpha.png \xe2\x80\x94 2 of 3"), "alpha.png \xe2\x80\x94 2 of 3");

  Key(window, "Right");
  const std::string failed = "pictavo: " + junk + ": not a picture format that pictavo reads (JPEG, BMP, GIF, PNG, WBMP or OTA bitmap)";
  EXPECT_EQ(TitleBecomes(window, failed), failed);
  EXPECT_TRUE(Shows(window, Snapshot(alpha, 48, 32))) << "the picture before stays";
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
  EXPECT_EQ(result.err, "pictavo: cannot open display :65000\n");
  EXPECT_EQ(result.out, "");
}

// Two pictures of the same colours, one wide and one tall; the wide one has a left half unlike its
// right half, so that a mirrored or shifted copy shows.
pv::test::BgrPicture Wide() {
  return pv::test::Painted(300, 100, [](int x, int y) { return x < 150 ? 0xC03020u + uint32_t(y) : 0x2040E0u; });
}
pv::test::BgrPicture Tall() {
  return pv::test::Painted(100, 300, [](int x, int y) { return y < 150 ? 0x30A050u + uint32_t(x) : 0xE0E020u; });
}

// The shape is kept: in a square window the wide picture is its own rows in the middle and one dark
// colour above and below; a fills the window with the stretched picture, a again keeps the shape.
TEST_F(WindowPlay, ThePictureKeepsItsShapeAndAFillsTheWindow) {
  const pv::test::BgrPicture wide = Wide();
  const std::string file = GifFile("wide.gif", wide);
  const std::string window = StartWindow({file}, "wide\\.gif");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Shows(window, wide));
  Tool({"xdotool", "windowsize", window, "300", "300"});
  EXPECT_TRUE(Shows(window, pv::test::OnBands(wide, 300, 300))) << "rows 100 to 199 the picture, the rest bands";
  Key(window, "a");
  EXPECT_TRUE(Shows(window, Snapshot(file, 300, 300, 0, "--stretch"))) << "stretched";
  Key(window, "a");
  EXPECT_TRUE(Shows(window, pv::test::OnBands(wide, 300, 300))) << "the shape kept again";
  Press(window, "q");
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// Each file opens the window at its own size, until the person resizes the window: from then on
// the window keeps its size and each picture is fitted inside it.
TEST_F(WindowPlay, EachPictureHasAWindowOfItsSizeUntilThePersonResizesIt) {
  const std::string wide = GifFile("wide.gif", Wide());
  const std::string tall = GifFile("tall.gif", Tall());
  const std::string window = StartWindow({wide, tall}, "wide\\.gif");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Shows(window, Wide()));
  Key(window, "Right");
  EXPECT_TRUE(Shows(window, Tall())) << "100 x 300";
  Key(window, "Left");
  EXPECT_TRUE(Shows(window, Wide())) << "300 x 100 again";
  Tool({"xdotool", "windowsize", window, "200", "200"});
  EXPECT_TRUE(Shows(window, Snapshot(wide, 200, 200)));
  Key(window, "Right");
  EXPECT_TRUE(Shows(window, Snapshot(tall, 200, 200))) << "the size the person gave";
  Press(window, "q");
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// After the end, a resize shows the last frame fitted to the new size, and so does Space, which has
// nothing left to pause.
TEST_F(WindowPlay, AnEndedAnimationShowsItsLastFrameAfterAResizeAndSpace) {
  const std::string file = temp.File("three.gif");
  ASSERT_TRUE(pv::test::WriteBytes(file, ThreeFrames(20)));
  const std::string window = StartWindow({file}, "three\\.gif");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Shows(window, Snapshot(file, 12, 8, 2))) << "the last frame";
  // Seen on the window, the end comes once the last frame's 0.2 s have passed; a loaded machine
  // gets five times that.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  Tool({"xdotool", "windowsize", window, "60", "60"});
  EXPECT_TRUE(Shows(window, Snapshot(file, 60, 60, 2))) << "the last frame, fitted";
  Key(window, "space");
  EXPECT_TRUE(StaysFor(window, Snapshot(file, 60, 60, 2), std::chrono::milliseconds(500))) << "after Space";
  EXPECT_EQ(TitleBecomes(window, "three.gif"), "three.gif") << "not paused";
  Press(window, "q");
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// Home in the middle of an animation shows its first frame and plays on from it.
TEST_F(WindowPlay, HomeShowsTheFirstFrameAndPlaysOn) {
  pv::test::CGifBuilder gif(12, 8, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  // 1 s, 3 s and 0.2 s: each long enough to be caught by captures on a loaded machine.
  gif.Control(pv::test::kDisposalKeep, 100).Image(pv::test::Filled(0, 0, 12, 8, 0));
  gif.Control(pv::test::kDisposalKeep, 300).Image(pv::test::Filled(0, 0, 12, 8, 1));
  gif.Control(pv::test::kDisposalKeep, 20).Image(pv::test::Filled(0, 0, 12, 8, 2));
  const std::string file = temp.File("home.gif");
  ASSERT_TRUE(pv::test::WriteBytes(file, gif.Trailer().Bytes()));
  const std::string window = StartWindow({file}, "home\\.gif");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Shows(window, Snapshot(file, 12, 8, 1))) << "the long middle frame";
  Key(window, "Home");
  EXPECT_TRUE(Shows(window, Snapshot(file, 12, 8, 0))) << "the first frame";
  EXPECT_TRUE(Shows(window, Snapshot(file, 12, 8, 1))) << "and on";
  EXPECT_TRUE(Shows(window, Snapshot(file, 12, 8, 2))) << "to the end";
  Press(window, "q");
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// Right pressed while a still picture is drawn first, then an animation: it plays to its last frame.
TEST_F(WindowPlay, AnAnimationOpenedRightAfterAStillPicturePlaysToItsEnd) {
  const std::string still = GifFile("still.gif", Wide());
  const std::string file = temp.File("three.gif");
  ASSERT_TRUE(pv::test::WriteBytes(file, ThreeFrames(20)));
  const std::string window = StartWindow({still, file}, "still\\.gif");
  ASSERT_FALSE(window.empty());
  Key(window, "Right");
  EXPECT_TRUE(Shows(window, Snapshot(file, 12, 8, 2))) << "the animation's last frame";
  Press(window, "q");
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// A picture larger than the screen (1280 x 1024) opens at 90 % of it, its shape kept.
TEST_F(WindowPlay, APictureLargerThanTheScreenOpensAtNinetyPercentOfIt) {
  const std::string file = GifFile("huge.gif", pv::test::Painted(2000, 500, [](int x, int) { return x < 1000 ? 0xFF0000u : 0x0000FFu; }));
  const std::string window = StartWindow({file}, "huge\\.gif");
  ASSERT_FALSE(window.empty());
  // 1152 x 921 at most: the width decides.
  EXPECT_TRUE(Shows(window, Snapshot(file, 1152, 288)));
  Press(window, "q");
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// An animation plays as often as its file says, unless --loop or --once say otherwise.
struct LoopCase {
  const char* label;
  int repeats;  // of the file's loop block; -1: none
  const char* option;
  bool playsOn;  // still changing after three play times
};

class WindowLoops : public WindowPlay, public testing::WithParamInterface<LoopCase> {};

TEST_P(WindowLoops, AnAnimationPlaysAsOftenAsItsFileSays) {
  const LoopCase& c = GetParam();
  // Red and blue, 0.2 s each.
  pv::test::CGifBuilder gif(12, 8, {0xFF0000, 0x0000FF});
  if (c.repeats >= 0) gif.Loop(c.repeats);
  gif.Control(pv::test::kDisposalKeep, 20).Image(pv::test::Filled(0, 0, 12, 8, 0));
  gif.Control(pv::test::kDisposalKeep, 20).Image(pv::test::Filled(0, 0, 12, 8, 1));
  const std::string file = temp.File("loops.gif");
  ASSERT_TRUE(pv::test::WriteBytes(file, gif.Trailer().Bytes()));
  std::vector<std::string> arguments{file};
  if (c.option != nullptr) arguments.push_back(c.option);
  const std::string window = StartWindow(arguments, "loops\\.gif");
  ASSERT_FALSE(window.empty());
  const BgrPicture last = Snapshot(file, 12, 8, 1);
  ASSERT_TRUE(Shows(window, last));
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * 400));  // three play times
  if (c.playsOn) {
    EXPECT_TRUE(Changes(window, last)) << "the first frame again";
    EXPECT_TRUE(Shows(window, last)) << "and the last";
  } else {
    EXPECT_TRUE(StaysFor(window, last, std::chrono::milliseconds(800))) << "stopped on the last frame";
  }
  Press(window, "q");
  EXPECT_EQ(ExitCode(), 0) << Err();
}

INSTANTIATE_TEST_SUITE_P(
    Files, WindowLoops,
    testing::Values(LoopCase{"for_ever", 0, nullptr, true}, LoopCase{"no_loop_block", -1, nullptr, false},
                    LoopCase{"for_ever_once", 0, "--once", false}, LoopCase{"no_loop_block_loop", -1, "--loop", true}),
    [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.label); });

// play DIR: the pictures of the folder, the title telling which of them is shown.
TEST_F(WindowPlay, AFolderIsPlayedWithTheFilesPlaceInTheTitle) {
  const std::string folder = temp.File("folder");
  std::filesystem::create_directories(folder);
  for (const char* name : {"a.png", "b.png", "c.png"}) std::filesystem::copy_file(kSamples + "alpha.png", folder + "/" + name);
  const std::string window = StartWindow({folder}, "a\\.png");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(TitleBecomes(window, "a.png \xe2\x80\x94 1 of 3"), "a.png \xe2\x80\x94 1 of 3");
  Key(window, "Right");
  EXPECT_EQ(TitleBecomes(window, "b.png \xe2\x80\x94 2 of 3"), "b.png \xe2\x80\x94 2 of 3");
  Press(window, "q");
  EXPECT_EQ(ExitCode(), 0) << Err();
}

// Under a window manager, f makes the window full screen with the picture's shape kept, the next
// picture opens in it at that size, and f again gives the window its size back.
class ManagedWindowPlay : public WindowPlay {
 protected:
  XServer& Server() const override { return XServer::Managed(); }
};

TEST_F(ManagedWindowPlay, FullScreenKeepsTheShapeAndFAgainGivesTheSizeBack) {
  const pv::test::BgrPicture wide = Wide();
  const std::string file = GifFile("wide.gif", wide);
  const std::string tall = GifFile("tall.gif", Tall());
  const std::string window = StartWindow({file, tall}, "wide\\.gif");
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(Shows(window, wide));
  Key(window, "f");
  EXPECT_TRUE(Shows(window, Snapshot(file, 1280, 1024))) << "the screen's size, the shape kept";
  Key(window, "Right");
  EXPECT_TRUE(Shows(window, Snapshot(tall, 1280, 1024))) << "the next picture, still full screen";
  Key(window, "f");
  EXPECT_TRUE(Shows(window, Snapshot(tall, 300, 100))) << "the size before";
  Press(window, "q");
  EXPECT_EQ(ExitCode(), 0) << Err();
}

}  // namespace
