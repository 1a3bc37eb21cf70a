// The pictavo command as a user runs it: the built program in a child process with its own registry
// file, the module loaded the way a media player loads it, and its output checked against what the
// module's own store makes of the same samples.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/child_process.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/gif_builder.h"
#include "tests/support/picture_files.h"
#include "tests/support/png_reference.h"

namespace {

using pv::test::BgrPicture;
using pv::test::PngAsBgr;
using pv::test::CTempDir;
using pv::test::SamePixels;

const std::string kSamples = PICTAVO_SOURCE_DIR "/samples/";
const std::string kClsid = "{F9D48630-FB94-4C8E-8FD3-D09DC882C094}";

using Result = pv::test::ChildResult;
using pv::test::ReadText;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A picture of the store: frame `index` of slot 0 after loading the file, or of slot 4 after scaling
// it to width x height as the player's redraw does (averaging unless the picture is made wider).
BgrPicture StoreFrame(const std::string& path, int index, int width = 0, int height = 0) {
  CZBitmapUtil store;
  if (store.LoadImageFile(path.c_str(), 0, 0) == nullptr) return {};
  if (width == 0) return pv::test::ReadFrame(store.GetFrameBitmap(0, index));
  const int smooth = width <= store.GetWidth(0) ? 1 : 0;
  if (store.ScaleFrame(0, index, width, height, smooth) != 1) return {};
  return pv::test::ReadFrame(store.GetFrameBitmap(4, index));
}

class HostCommand : public testing::Test {
 protected:
  // Runs the command with stdin from /dev/null and stdout and stderr into files (never a terminal), a
  // registry file and a temporary folder of this test, no display (so no window opens), and the
  // built module unless `module` says otherwise.
  Result Pictavo(const std::vector<std::string>& arguments, const std::string& module = PICTAVO_MODULE_FILE) {
    const std::vector<std::string> environment = pv::test::EnvironmentWith(
        {"PICTAVO_REGISTRY", "PICTAVO_MODULE", "TMPDIR", "DISPLAY", "WAYLAND_DISPLAY"},
        {"PICTAVO_REGISTRY=" + Registry(), "PICTAVO_MODULE=" + module, "TMPDIR=" + Scratch()});
    std::vector<std::string> command{PICTAVO_EXE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const Result result = pv::test::RunChild(command, environment, temp.File("stdout.txt"), temp.File("stderr.txt"));
    if (result.exitCode < 0) ADD_FAILURE() << "cannot start " << PICTAVO_EXE;
    return result;
  }

  // The text with every "@" replaced by the test's folder.
  std::string Expand(const std::string& text) const {
    std::string out;
    for (char c : text) out += c == '@' ? temp.Path().string() : std::string(1, c);
    return out;
  }
  std::vector<std::string> Expand(const std::vector<std::string>& texts) const {
    std::vector<std::string> out;
    for (const std::string& text : texts) out.push_back(Expand(text));
    return out;
  }

  // The environment of a run on a terminal: that of Pictavo() and a terminal that takes colours, and
  // what `more` adds.
  std::vector<std::string> TerminalEnvironment(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> added{"PICTAVO_REGISTRY=" + Registry(), std::string("PICTAVO_MODULE=") + PICTAVO_MODULE_FILE,
                                   "TMPDIR=" + Scratch(), "TERM=xterm-256color"};
    added.insert(added.end(), more.begin(), more.end());
    return pv::test::EnvironmentWith(
        {"PICTAVO_REGISTRY", "PICTAVO_MODULE", "TMPDIR", "DISPLAY", "WAYLAND_DISPLAY", "TERM", "LSAN_OPTIONS"}, added);
  }

  std::string Registry() const { return temp.File("registry.reg"); }
  std::string Scratch() const { return temp.File("scratch"); }
  std::string File(const std::string& name) const { return temp.File(name); }

  void SetUp() override { std::filesystem::create_directories(Scratch()); }

  CTempDir temp{"host"};
};

// ------------------------------------------------------------------ registration

TEST_F(HostCommand, RegisterLetsThePlayerBeCreatedByClsidAndUnregisterUndoesIt) {
  const std::string missingModule = File("nowhere/PictavoModule.so");
  const std::string anim = kSamples + "anim.gif";

  // Unregistered, the command has only the module file to go by.
  Result unregistered = Pictavo({"info", anim}, missingModule);
  EXPECT_EQ(unregistered.exitCode, 1);
  EXPECT_EQ(unregistered.err, "pictavo: " + missingModule + ": module not found (PICTAVO_MODULE)\n");

  Result registered = Pictavo({"register"});
  ASSERT_EQ(registered.exitCode, 0) << registered.err;
  EXPECT_EQ(registered.out, std::string("registered ") + PICTAVO_MODULE_FILE + "\n");
  const std::string registry = ReadText(Registry());
  EXPECT_NE(registry.find(kClsid), std::string::npos) << registry;
  EXPECT_NE(registry.find(PICTAVO_MODULE_FILE), std::string::npos) << registry;

  // Registered, CoCreateInstance finds the module through the registry alone.
  Result byClsid = Pictavo({"info", anim}, missingModule);
  EXPECT_EQ(byClsid.exitCode, 0) << byClsid.err;
  EXPECT_EQ(byClsid.out, anim + ": 64x64, 8 frames, 1350 ms, plays for ever, title anim.gif\n");

  Result removed = Pictavo({"unregister"});
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_EQ(removed.out, std::string("unregistered ") + PICTAVO_MODULE_FILE + "\n");
  EXPECT_EQ(ReadText(Registry()).find(kClsid + "\\InprocServer32"), std::string::npos);
  EXPECT_EQ(Pictavo({"info", anim}, missingModule).exitCode, 1);
}

// ------------------------------------------------------------------ info

struct SampleFacts {
  const char* file;
  int width;
  int height;
  int frames;
  int playTimeMs;
  int loopCount;  // 0 for ever
};

// The values of every `"key": VALUE` of a JSON text in order, strings without their quotes (the
// samples' names need no escapes).
std::vector<std::string> JsonValues(const std::string& json, const std::string& key) {
  std::vector<std::string> values;
  const std::string marker = "\"" + key + "\": ";
  for (size_t at = json.find(marker); at != std::string::npos; at = json.find(marker, at)) {
    at += marker.size();
    size_t end = at;
    if (json[at] == '"') {
      end = json.find('"', at + 1);
      values.push_back(json.substr(at + 1, end - at - 1));
    } else {
      while (end < json.size() && std::isdigit(static_cast<unsigned char>(json[end]))) ++end;
      values.push_back(json.substr(at, end - at));
    }
    at = end;
  }
  return values;
}

constexpr SampleFacts kSampleFacts[] = {
    {"anim.gif", 64, 64, 8, 1350, 0}, {"alpha.png", 48, 32, 1, 0, 1}, {"mono.wbmp", 40, 24, 1, 0, 1},
    {"logo.otb", 72, 28, 1, 0, 1},    {"photo.jpg", 80, 60, 1, 0, 1},
};

TEST_F(HostCommand, InfoJsonDescribesEverySample) {
  std::vector<std::string> arguments{"info", "--json"};
  for (const SampleFacts& s : kSampleFacts) arguments.push_back(kSamples + s.file);
  const Result result = Pictavo(arguments);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");

  EXPECT_EQ(result.out.front(), '[');
  EXPECT_EQ(result.out.substr(result.out.size() - 2), "]\n");
  const std::vector<std::string> files = JsonValues(result.out, "file");
  const std::vector<std::string> widths = JsonValues(result.out, "width");
  const std::vector<std::string> heights = JsonValues(result.out, "height");
  const std::vector<std::string> frames = JsonValues(result.out, "frames");
  const std::vector<std::string> times = JsonValues(result.out, "playTimeMs");
  const std::vector<std::string> titles = JsonValues(result.out, "title");
  const std::vector<std::string> loops = JsonValues(result.out, "loopCount");
  const size_t n = std::size(kSampleFacts);
  ASSERT_TRUE(files.size() == n && widths.size() == n && heights.size() == n && frames.size() == n &&
              times.size() == n && titles.size() == n && loops.size() == n)
      << result.out;
  for (size_t i = 0; i < n; ++i) {
    const SampleFacts& s = kSampleFacts[i];
    SCOPED_TRACE(s.file);
    EXPECT_EQ(files[i], kSamples + s.file);
    EXPECT_EQ(widths[i], std::to_string(s.width));
    EXPECT_EQ(heights[i], std::to_string(s.height));
    EXPECT_EQ(frames[i], std::to_string(s.frames));
    EXPECT_EQ(times[i], std::to_string(s.playTimeMs));
    EXPECT_EQ(loops[i], std::to_string(s.loopCount));
    EXPECT_EQ(titles[i], s.file);  // the title is the file's own name
  }
}

TEST_F(HostCommand, InfoReportsEachFailedFileAndGoesOn) {
  const std::string missing = File("missing.png");
  const Result result = Pictavo({"info", missing, kSamples + "mono.wbmp", File("")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, kSamples + "mono.wbmp: 40x24, 1 frame, 0 ms, title mono.wbmp\n");
  EXPECT_EQ(result.err, "pictavo: " + missing + ": cannot be opened (no such file)\npictavo: " + File("") +
                            ": is a directory\n");
}

// How often an animation plays, as its loop block says: the line tells it in words, --json as the
// store's count (0 for ever).
TEST_F(HostCommand, InfoTellsHowOftenAnAnimationPlays) {
  struct LoopCase {
    const char* label;
    int repeats;  // of the loop block; -1: none
    std::string words;
    std::string loopCount;
  };
  for (const LoopCase& c : {LoopCase{"no_loop_block", -1, "once", "1"}, LoopCase{"for_ever", 0, "for ever", "0"},
                            LoopCase{"repeated_twice", 2, "3 times", "3"}}) {
    SCOPED_TRACE(c.label);
    pv::test::CGifBuilder gif(4, 4, {0xFF0000, 0x00FF00});
    if (c.repeats >= 0) gif.Loop(c.repeats);
    gif.Control(pv::test::kDisposalKeep, 10).Image(pv::test::Filled(0, 0, 4, 4, 0));
    gif.Control(pv::test::kDisposalKeep, 10).Image(pv::test::Filled(0, 0, 4, 4, 1));
    const std::string name = std::string(c.label) + ".gif";
    ASSERT_TRUE(pv::test::WriteBytes(File(name), gif.Trailer().Bytes()));
    const Result text = Pictavo({"info", File(name)});
    EXPECT_EQ(text.out, File(name) + ": 4x4, 2 frames, 200 ms, plays " + c.words + ", title " + name + "\n");
    const Result json = Pictavo({"info", "--json", File(name)});
    EXPECT_EQ(JsonValues(json.out, "loopCount"), std::vector<std::string>{c.loopCount}) << json.out;
  }
}

// A JPEG or GIF cut short is shown as far as it goes, with one warning line from play and info.
TEST_F(HostCommand, APictureCutShortIsShownWithAWarning) {
  const std::string photo = ReadText(kSamples + "photo.jpg");
  // A hundred colours, within the GIF's table.
  const BgrPicture gradient =
      pv::test::Painted(40, 40, [](int x, int y) { return uint32_t(x / 4 * 20) << 16 | uint32_t(y / 4 * 20); });
  const std::vector<uint8_t> gif = pv::test::GifBytes(gradient);
  ASSERT_TRUE(pv::test::WriteBytes(File("cut.jpg"), {photo.begin(), photo.begin() + photo.size() / 2}));
  ASSERT_TRUE(pv::test::WriteBytes(File("cut.gif"), {gif.begin(), gif.begin() + gif.size() * 2 / 3}));
  for (const auto& [name, size] : {std::pair{"cut.jpg", "80x60"}, std::pair{"cut.gif", "40x40"}}) {
    SCOPED_TRACE(name);
    const std::string warning = "pictavo: " + File(name) + ": the picture data ends early\n";
    const Result info = Pictavo({"info", File(name)});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.out.rfind(File(name) + ": " + size + ", 1 frame", 0), 0u) << info.out;
    EXPECT_EQ(info.err, warning);
    const Result play = Pictavo({"play", "--fast", File(name)});
    EXPECT_EQ(play.exitCode, 0);
    EXPECT_EQ(play.out, "frame 0 0 0\n");
    EXPECT_EQ(play.err, warning);
  }
  EXPECT_EQ(Pictavo({"info", kSamples + "photo.jpg"}).err, "") << "a whole picture has no warning";
}

// ------------------------------------------------------------------ play

// play DIR: the pictures whose names the player's filter matches, in any case, in natural order;
// hidden files, other files and sub-folders are left out.
TEST_F(HostCommand, PlayOpensThePicturesOfAFolder) {
  const std::string folder = File("pictures");
  std::filesystem::create_directories(folder + "/sub.png");
  const auto copy = [&](const char* sample, const std::string& name) {
    std::filesystem::copy_file(kSamples + sample, folder + "/" + name);
  };
  copy("mono.wbmp", "img10.WBMP");
  copy("alpha.png", "img2.png");
  copy("photo.jpg", "Img1.JPG");
  copy("logo.otb", ".hidden.otb");
  copy("photo.jpg", "notes.txt");
  copy("photo.jpg", "sub.png/inner.jpg");
  const Result result = Pictavo({"play", "--fast", folder});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{"file " + folder + "/Img1.JPG", "frame 0 0 0", "file " + folder + "/img2.png",
                                      "frame 0 0 0", "file " + folder + "/img10.WBMP", "frame 0 0 0"}));
}

TEST_F(HostCommand, HelpNamesFoldersAndTellsTheFrameLinesInWords) {
  EXPECT_NE(Pictavo({"--help"}).out.find("play FILE|DIR..."), std::string::npos);
  const std::string play = Pictavo({"play", "--help"}).out;
  EXPECT_EQ(play.find("WPARAM"), std::string::npos);
  for (const char* words : {"--stretch", "--once", "--loop", "a fills\nthe window", "'frame INDEX TIME TOLD'"}) {
    EXPECT_NE(play.find(words), std::string::npos) << words;
  }
}

// ------------------------------------------------------------------ play

TEST_F(HostCommand, FastPlayWritesOneSnapshotPerFrameEqualToTheComposedFrame) {
  const std::string anim = kSamples + "anim.gif";
  const std::string out = File("frames");  // made by the command
  const Result result = Pictavo({"play", anim, "--fast", "--out", out});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "");  // snapshots instead of lines
  for (int k = 0; k < 8; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", k);
    SCOPED_TRACE(name);
    const BgrPicture expected = StoreFrame(anim, k);
    ASSERT_EQ(expected.width, 64);
    EXPECT_TRUE(SamePixels(expected, PngAsBgr(out + name)));
  }
  EXPECT_FALSE(std::filesystem::exists(out + "/frame-0008.png"));
}

// In a window of another shape the picture keeps its own, between bands; --stretch fills the window.
TEST_F(HostCommand, SizedPlaySnapshotsThePlayersScaledFrames) {
  const std::string anim = kSamples + "anim.gif";
  for (const bool stretched : {false, true}) {
    SCOPED_TRACE(stretched ? "stretched" : "shape kept");
    const std::string out = File(stretched ? "stretched" : "kept");
    std::vector<std::string> arguments{"play", anim, "--fast", "--size=40x24", "--out", out};
    if (stretched) arguments.push_back("--stretch");
    const Result result = Pictavo(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (int k : {0, 3, 7}) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%04d.png", k);
      SCOPED_TRACE(name);
      // The 64 x 64 frames fill the 24 rows, 8 columns of bands on either side.
      const BgrPicture expected = stretched ? StoreFrame(anim, k, 40, 24) : pv::test::OnBands(StoreFrame(anim, k, 24, 24), 40, 24);
      EXPECT_TRUE(SamePixels(expected, PngAsBgr(out + name)));
    }
  }
}

struct LinesCase {
  const char* label;
  std::vector<std::string> arguments;  // "@" stands for the test's folder
  std::vector<std::string> lines;
};

class PlayLines : public HostCommand, public testing::WithParamInterface<LinesCase> {};

// Every frame at the sum of the delays before it, on the virtual clock; the wParam is the player's.
const std::vector<std::string> kAnimLines = {"frame 0 0 0",     "frame 1 200 200", "frame 2 300 300",
                                             "frame 3 400 400", "frame 4 550 550", "frame 5 650 650",
                                             "frame 6 750 750", "frame 7 950 950"};

TEST_P(PlayLines, PrintsOneLinePerFrameWhenNotOnATerminal) {
  // Three frames without delays: its play time is 0 like a still picture's, yet it is played, each
  // frame for the system's shortest timer period.
  const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  pv::test::CGifBuilder gif(8, 8, palette);
  for (uint8_t colour = 0; colour < 3; ++colour) {
    gif.Control(pv::test::kDisposalKeep, 0).Image(pv::test::Filled(0, 0, 8, 8, colour));
  }
  pv::test::WriteBytes(File("no_delays.gif"), gif.Trailer().Bytes());

  const Result result = Pictavo(Expand(GetParam().arguments));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Lines(result.out), GetParam().lines);
  // The default sample's temporary copy is gone again.
  EXPECT_TRUE(std::filesystem::is_empty(Scratch()));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PlayLines,
    testing::Values(LinesCase{"animation", {"play", kSamples + "anim.gif", "--fast"}, kAnimLines},
                    LinesCase{"default_sample", {"play", "--fast"}, kAnimLines},
                    // A picture in the command's place is played, as opening it with pictavo does.
                    LinesCase{"picture_for_command", {kSamples + "anim.gif", "--fast"}, kAnimLines},
                    LinesCase{"scaled_animation", {"play", "--fast", "--size", "200x100", kSamples + "anim.gif"}, kAnimLines},
                    LinesCase{"no_delays", {"play", "@/no_delays.gif", "--fast"}, {"frame 0 0 0", "frame 1 10 0", "frame 2 20 0"}},
                    LinesCase{"still_fast", {"play", kSamples + "photo.jpg", "--fast"}, {"frame 0 0 0"}},
                    // In real time a still picture ends at once, too.
                    LinesCase{"still_real_time", {"play", kSamples + "logo.otb"}, {"frame 0 0 0"}}),
    [](const testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.label); });

// Several files are played in turn, each after a line naming it; one that fails is reported and the
// next one is played all the same. Snapshots of several files carry the file's place in their name.
TEST_F(HostCommand, SeveralFilesArePlayedInTurn) {
  pv::test::WriteBytes(File("junk.gif"), {'j', 'u', 'n', 'k'});
  const std::string photo = kSamples + "photo.jpg";
  const std::string mono = kSamples + "mono.wbmp";
  const Result lines = Pictavo({"play", "--fast", photo, File("junk.gif"), mono});
  EXPECT_EQ(lines.exitCode, 1);
  EXPECT_EQ(lines.out, "file " + photo + "\nframe 0 0 0\nfile " + File("junk.gif") + "\nfile " + mono + "\nframe 0 0 0\n");
  EXPECT_EQ(lines.err, "pictavo: " + File("junk.gif") + ": not a picture format that pictavo reads (JPEG, BMP, GIF, PNG, WBMP or OTA bitmap)\n");

  const std::string out = File("both");
  const Result snapshots = Pictavo({"play", "--fast", "--out", out, photo, mono});
  ASSERT_EQ(snapshots.exitCode, 0) << snapshots.err;
  EXPECT_TRUE(SamePixels(StoreFrame(photo, 0), PngAsBgr(out + "/file-1-frame-0000.png")));
  EXPECT_TRUE(SamePixels(StoreFrame(mono, 0), PngAsBgr(out + "/file-2-frame-0000.png")));
}

// The cells of half-block output: the colours of the upper and the lower pixel, row by row; a cell
// without a background colour (an odd last row) has lower = -1.
struct Cell {
  long upper;
  long lower;
};

// The control sequence at `at` (ESC [, numbers separated by ';', then one letter): its numbers and
// letter, with a colour it sets taken into `foreground` or `background` (-1 after a reset). Gives
// the position after it.
size_t ReadControl(const std::string& text, size_t at, std::vector<long>* numbers, char* command, long* foreground,
                   long* background) {
  size_t end = at + 2;
  numbers->assign(1, 0);
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';' || text[end] == '?')) {
    if (text[end] == ';') numbers->push_back(0);
    if (std::isdigit(static_cast<unsigned char>(text[end]))) numbers->back() = numbers->back() * 10 + (text[end] - '0');
    ++end;
  }
  *command = end < text.size() ? text[end] : '\0';
  const std::vector<long>& n = *numbers;
  if (*command == 'm' && n.size() == 5 && n[1] == 2 && (n[0] == 38 || n[0] == 48)) {
    (n[0] == 38 ? *foreground : *background) = n[2] << 16 | n[3] << 8 | n[4];
  } else if (*command == 'm' && n == std::vector<long>{0}) {
    *foreground = *background = -1;
  }
  return end + 1;
}

std::vector<std::vector<Cell>> ParseHalfBlocks(const std::string& text, int* redraws) {
  std::vector<std::vector<Cell>> rows(1);
  long foreground = -1;
  long background = -1;
  *redraws = 0;
  const std::string block = "\xe2\x96\x80";
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, block.size(), block) == 0) {
      rows.back().push_back({foreground, background});
      at += block.size();
    } else if (text[at] == '\n') {
      rows.emplace_back();
      ++at;
    } else if (text.compare(at, 2, "\x1b[") == 0) {
      std::vector<long> numbers;
      char command = '\0';
      at = ReadControl(text, at, &numbers, &command, &foreground, &background);
      if (command == 'A') {
        rows.assign(1, {});  // a new frame over the last one
        ++*redraws;
      }
    } else {
      ++at;  // the carriage return after a cursor move
    }
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

long RgbAt(const BgrPicture& picture, int x, int y) {
  const uint8_t* p = picture.At(x, y);
  return long(p[2]) << 16 | long(p[1]) << 8 | p[0];
}

// Whether the half-block rows show `expected`: each cell's upper half is a pixel of an even row, its
// lower half the pixel below (none below the last row of an odd height).
testing::AssertionResult ShowsInHalfBlocks(const std::vector<std::vector<Cell>>& rows, const BgrPicture& expected) {
  if (rows.size() != size_t((expected.height + 1) / 2)) {
    return testing::AssertionFailure() << rows.size() << " rows, expected " << (expected.height + 1) / 2;
  }
  int differing = 0;
  testing::AssertionResult result = testing::AssertionFailure();
  for (int y = 0; y < expected.height; y += 2) {
    const auto& row = rows[size_t(y / 2)];
    if (row.size() != size_t(expected.width)) {
      return testing::AssertionFailure() << "row " << y / 2 << " has " << row.size() << " cells, expected "
                                         << expected.width;
    }
    for (int x = 0; x < expected.width; ++x) {
      const long lower = y + 1 < expected.height ? RgbAt(expected, x, y + 1) : -1;
      if (row[size_t(x)].upper == RgbAt(expected, x, y) && row[size_t(x)].lower == lower) continue;
      if (++differing <= 8) {
        result << "\n  cell (" << x << "," << y / 2 << ") " << std::hex << row[size_t(x)].upper << "/"
               << row[size_t(x)].lower << ", expected " << RgbAt(expected, x, y) << "/" << lower << std::dec;
      }
    }
  }
  if (differing == 0) return testing::AssertionSuccess();
  return result << "\n  " << differing << " cells differ";
}

struct TerminalCase {
  const char* label;
  std::vector<std::string> arguments;
  std::string picture;
  int width;   // of the drawn window, 0 for the picture's own size
  int height;
  int frameShown;
  int redraws;
};

class TerminalPlay : public HostCommand, public testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalPlay, DrawsTheWindowInHalfBlocksAndRestoresTheCursor) {
  const TerminalCase& c = GetParam();
  const Result result = Pictavo(c.arguments);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ASSERT_GE(result.out.size(), 10u);
  EXPECT_EQ(result.out.rfind("\x1b[?25l", 0), 0u) << "the cursor is hidden first";
  EXPECT_EQ(result.out.substr(result.out.size() - 10), "\x1b[0m\x1b[?25h") << "and shown again at the end";

  const BgrPicture expected = StoreFrame(kSamples + c.picture, c.frameShown, c.width, c.height);
  ASSERT_GT(expected.width, 0);
  int redraws = 0;
  const auto rows = ParseHalfBlocks(result.out, &redraws);
  EXPECT_EQ(redraws, c.redraws);
  EXPECT_TRUE(ShowsInHalfBlocks(rows, expected));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, TerminalPlay,
    testing::Values(
        // Not a terminal, so 80 x 24 is assumed: 48 x 32 fits as it is.
        TerminalCase{"own_size", {"play", kSamples + "alpha.png", "--fast", "--terminal"}, "alpha.png", 0, 0, 0, 0},
        // An odd number of rows leaves the last row's lower halves to the terminal's background.
        TerminalCase{"odd_rows", {"play", kSamples + "alpha.png", "--terminal", "--fast", "--size", "24x7", "--stretch"},
                     "alpha.png", 24, 7, 0, 0},
        // Too tall for 24 rows: fitted to 46 pixel rows, the aspect ratio kept.
        TerminalCase{"fitted", {"play", kSamples + "anim.gif", "--fast", "--terminal"}, "anim.gif", 46, 46, 7, 7}),
    [](const testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.label); });

// ------------------------------------------------------------------ terminal keys

std::vector<std::vector<Cell>> Screen(const std::string& text);

// pictavo on a terminal of 80 x 24 columns and rows (a pseudo-terminal), its output collected as it
// comes and keys typed into it.
class TerminalSession {
 public:
  TerminalSession(std::vector<std::string> command, std::vector<std::string> environment) {
    // Everything the child needs is made before the fork: after it, the child only calls execve.
    std::vector<char*> argv = pv::test::CStrings(command);
    std::vector<char*> envp = pv::test::CStrings(environment);
    winsize size{24, 80, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~TerminalSession() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool Started() const { return pid_ > 0; }
  const std::string& Output() const { return output_; }
  void Type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }

  // Reads until the screen shows `rows` rows of half blocks and nothing more comes for a moment, or
  // the deadline passes; the output so far.
  const std::string& ReadUntilDrawn(size_t rows) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ReadSome(100)) continue;
      if (Screen(output_).size() == rows) break;
    }
    return output_;
  }

  // The terminal takes a new size, as when its window is resized (the kernel tells pictavo with SIGWINCH).
  void Resize(unsigned short columns, unsigned short rows) {
    winsize size{rows, columns, 0, 0};
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }

  // Reads to the end of the output and gives the exit code (-1 when it does not end in time).
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      ReadSome(25);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        while (ReadSome(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

 private:
  // True when something was read within `timeoutMs`.
  bool ReadSome(int timeoutMs) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) return false;
    char buffer[65536];
    const ssize_t got = read(master_, buffer, sizeof buffer);  // EIO once the child has gone
    if (got <= 0) return false;
    output_.append(buffer, size_t(got));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
};

// What a terminal shows after `text`: the half-block cells on its screen, row by row, each row up to
// its last cell that is not blank. Follows the cursor through new lines, carriage returns and cursor
// moves up, and erases on "erase to the end of the line" and "erase below".
std::vector<std::vector<Cell>> Screen(const std::string& text) {
  constexpr long kBlank = -2;
  std::vector<std::vector<Cell>> screen;
  size_t row = 0;
  size_t column = 0;
  long foreground = -1;
  long background = -1;
  const std::string block = "\xe2\x96\x80";
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, block.size(), block) == 0) {
      if (screen.size() <= row) screen.resize(row + 1);
      if (screen[row].size() <= column) screen[row].resize(column + 1, Cell{kBlank, kBlank});
      screen[row][column++] = {foreground, background};
      at += block.size();
    } else if (text[at] == '\n' || text[at] == '\r') {
      if (text[at] == '\n') ++row;
      column = 0;
      ++at;
    } else if (text.compare(at, 2, "\x1b[") == 0) {
      std::vector<long> numbers;
      char command = '\0';
      at = ReadControl(text, at, &numbers, &command, &foreground, &background);
      if (command == 'A') {
        row -= std::min(row, size_t(std::max(1L, numbers[0])));
      } else if (command == 'H') {
        row = 0;  // no numbers: the top left corner
        column = 0;
      } else if (command == 'J' && numbers[0] == 2) {
        screen.clear();
      } else if (command == 'K' || command == 'J') {
        if (row < screen.size() && column < screen[row].size()) screen[row].resize(column);
        if (command == 'J' && row + 1 < screen.size()) screen.resize(row + 1);
      }
    } else {
      ++at;
    }
  }
  for (auto& cells : screen) {
    while (!cells.empty() && cells.back().upper == kBlank) cells.pop_back();
  }
  while (!screen.empty() && screen.back().empty()) screen.pop_back();
  return screen;
}

// Right and Left open the next and the previous file, each fitted to the terminal as the first one
// is, a smaller picture leaving nothing of the larger one on the screen; q quits. On a terminal as in
// the window.
TEST_F(HostCommand, TerminalKeysOpenTheOtherFilesAndQuit) {
  const std::string photo = kSamples + "photo.jpg";
  const std::string alpha = kSamples + "alpha.png";
  TerminalSession terminal({PICTAVO_EXE, "play", photo, alpha},
                           TerminalEnvironment());
  ASSERT_TRUE(terminal.Started());
  // The 80 x 60 photo fitted into 80 columns and 23 rows of 2 pixels; the 48 x 32 picture fits as it is.
  const BgrPicture fittedPhoto = StoreFrame(photo, 0, 61, 46);
  EXPECT_TRUE(ShowsInHalfBlocks(Screen(terminal.ReadUntilDrawn(23)), fittedPhoto)) << "the first file";
  terminal.Type("\x1b[C");  // Right
  EXPECT_TRUE(ShowsInHalfBlocks(Screen(terminal.ReadUntilDrawn(16)), StoreFrame(alpha, 0))) << "the second file";
  terminal.Type("\x1b[D");  // Left
  EXPECT_TRUE(ShowsInHalfBlocks(Screen(terminal.ReadUntilDrawn(23)), fittedPhoto)) << "the first file again";
  terminal.Type("q");
  EXPECT_EQ(terminal.Wait(), 0);
}

// A terminal made smaller: the picture is fitted to it again at once, not at the next frame (a still
// picture has none), on a screen cleared of the larger picture.
TEST_F(HostCommand, TerminalViewFitsThePictureAgainWhenTheTerminalIsResized) {
  const std::string photo = kSamples + "photo.jpg";
  TerminalSession terminal({PICTAVO_EXE, "play", photo},
                           TerminalEnvironment());
  ASSERT_TRUE(terminal.Started());
  EXPECT_TRUE(ShowsInHalfBlocks(Screen(terminal.ReadUntilDrawn(23)), StoreFrame(photo, 0, 61, 46))) << "80 x 24";
  // 40 columns and 11 rows of 2 pixels (the last row stays free): 29 x 22 pixels.
  terminal.Resize(40, 12);
  EXPECT_TRUE(ShowsInHalfBlocks(Screen(terminal.ReadUntilDrawn(11)), StoreFrame(photo, 0, 29, 22))) << "40 x 12";
  terminal.Type("q");
  EXPECT_EQ(terminal.Wait(), 0);
}

// A display that cannot be opened, with a terminal at hand: one line naming the display, then the
// picture in the terminal. No server listens on display 65000.
TEST_F(HostCommand, ADisplayThatCannotBeOpenedGivesWayToTheTerminal) {
  const std::string photo = kSamples + "photo.jpg";
  // Under the sanitizers, what SDL2 and the libraries it loads keep to the end is not reported.
  TerminalSession terminal(
      {PICTAVO_EXE, "play", photo},
      TerminalEnvironment({"DISPLAY=:65000", "LSAN_OPTIONS=fast_unwind_on_malloc=0:print_suppressions=0:suppressions=" PICTAVO_SOURCE_DIR
                                             "/tests/window_lsan.supp"}));
  ASSERT_TRUE(terminal.Started());
  const std::string line = "pictavo: cannot open display :65000\r\n";  // the terminal ends lines with CR LF
  const std::string& out = terminal.ReadUntilDrawn(24);  // the line, then 23 rows
  ASSERT_EQ(out.rfind(line, 0), 0u) << out.substr(0, 80);
  EXPECT_TRUE(ShowsInHalfBlocks(Screen(out.substr(line.size())), StoreFrame(photo, 0, 61, 46)));
  terminal.Type("q");
  EXPECT_EQ(terminal.Wait(), 0);
}

// A conversion on a terminal: the progress line counts the reduction and the coding of every frame
// of a GIF, and a batch counts its files, each line cleared at the end.
TEST_F(HostCommand, ConvertShowsItsProgressOnATerminal) {
  const auto environment = pv::test::EnvironmentWith({"TMPDIR", "TERM"}, {"TMPDIR=" + Scratch(), "TERM=xterm"});
  const std::string out = temp.File("out.gif");
  TerminalSession gif({PICTAVO_EXE, "convert", kSamples + "anim.gif", out}, environment);
  ASSERT_TRUE(gif.Started());
  ASSERT_EQ(gif.Wait(), 0);
  const std::string& shown = gif.Output();
  size_t at = 0;
  for (const char* stage : {"reducing", "coding"}) {
    for (int frame = 1; frame <= 8; ++frame) {
      const std::string line = "\r" + out + ": " + stage + " frame " + std::to_string(frame) + " of 8\x1b[K";
      at = shown.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << " in order";
    }
  }
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << "the line is cleared";

  std::filesystem::create_directories(temp.File("many"));
  TerminalSession batch({PICTAVO_EXE, "convert", kSamples + "photo.jpg", kSamples + "alpha.png", kSamples + "logo.otb",
                         "--out-dir", temp.File("many"), "--format", "bmp", "-j", "2"},
                        environment);
  ASSERT_TRUE(batch.Started());
  ASSERT_EQ(batch.Wait(), 0);
  at = 0;
  for (const char* count : {"\r0 of 3", "\r1 of 3", "\r2 of 3", "\r3 of 3"}) {
    at = batch.Output().find(count, at);
    ASSERT_NE(at, std::string::npos) << count << " in order";
  }
  EXPECT_TRUE(batch.Output().ends_with("\r\x1b[K"));
}

// ------------------------------------------------------------------ failures

struct FailureCase {
  const char* label;
  std::vector<std::string> arguments;  // "@" stands for the test's folder
  int exitCode;
  std::string err;  // "@" likewise
};

class CommandFailure : public HostCommand, public testing::WithParamInterface<FailureCase> {};

TEST_P(CommandFailure, GivesOneLineAndItsExitCode) {
  ASSERT_EQ(mkfifo(File("fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(File("folder.gif"));
  pv::test::WriteBytes(File("junk.gif"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
  pv::test::WriteBytes(File("empty.png"), {});
  const Result result = Pictavo(Expand(GetParam().arguments));
  EXPECT_EQ(result.exitCode, GetParam().exitCode);
  EXPECT_EQ(result.err, Expand(GetParam().err));
  EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandFailure,
    testing::Values(
        FailureCase{"missing_file", {"play", "@/missing.gif"}, 1, "pictavo: @/missing.gif: cannot be opened (no such file)\n"},
        FailureCase{"missing_folder", {"play", "@/junk.gif/x.gif"}, 1,
                    "pictavo: @/junk.gif/x.gif: cannot be opened (a part of the path is not a directory)\n"},
        FailureCase{"empty_folder", {"play", "@/folder.gif", "--fast"}, 1,
                    "pictavo: @/folder.gif: holds no picture that the player opens\n"},
        FailureCase{"info_of_a_folder", {"info", "@/folder.gif"}, 1, "pictavo: @/folder.gif: is a directory\n"},
        // Never opened, so nothing waits for a writer.
        FailureCase{"fifo", {"info", "@/fifo"}, 1, "pictavo: @/fifo: is not a regular file (a FIFO)\n"},
        FailureCase{"device", {"play", "/dev/null"}, 1, "pictavo: /dev/null: is not a regular file (a device)\n"},
        FailureCase{"no_decoder", {"play", "@/junk.gif", "--fast"}, 1, "pictavo: @/junk.gif: not a picture format that pictavo reads (JPEG, BMP, GIF, PNG, WBMP or OTA bitmap)\n"},
        FailureCase{"empty_file", {"info", "@/empty.png"}, 1, "pictavo: @/empty.png: the file is empty\n"},
        FailureCase{"unknown_option", {"play", "--bogus"}, 2,
                    "pictavo: play: unknown option '--bogus' (see 'pictavo play --help')\n"},
        FailureCase{"bad_size", {"play", "@/junk.gif", "--size", "0x10"}, 2,
                    "pictavo: play: --size '0x10' is not WxH with each from 1 to 32767 (see 'pictavo play --help')\n"},
        FailureCase{"size_without_value", {"play", "--size"}, 2,
                    "pictavo: play: --size needs a value WxH (see 'pictavo play --help')\n"},
        FailureCase{"window_without_display", {"play", "--window", "@/junk.gif"}, 1,
                    "pictavo: window: no display to show a window on (DISPLAY and WAYLAND_DISPLAY are not set)\n"},
        FailureCase{"window_and_out", {"play", "--window", "--out", "@/x", "@/junk.gif"}, 2,
                    "pictavo: play: --window shows the picture itself, without --terminal or --out (see 'pictavo play --help')\n"},
        FailureCase{"loop_and_once", {"play", "--loop", "--once", "@/junk.gif"}, 2,
                    "pictavo: play: --loop and --once ask for opposite things (see 'pictavo play --help')\n"},
        FailureCase{"loop_and_out", {"play", "--loop", "--out", "@/x", "@/junk.gif"}, 2,
                    "pictavo: play: --loop would write snapshots without end (see 'pictavo play --help')\n"},
        FailureCase{"info_without_files", {"info", "--json"}, 2,
                    "pictavo: info: no FILE given (see 'pictavo info --help')\n"},
        FailureCase{"info_unknown_option", {"info", "--frames"}, 2,
                    "pictavo: info: unknown option '--frames' (see 'pictavo info --help')\n"},
        FailureCase{"register_argument", {"register", "now"}, 2,
                    "pictavo: register: unexpected argument 'now' (see 'pictavo register --help')\n"},
        FailureCase{"no_command", {}, 2, "pictavo: no command given (see 'pictavo --help')\n"},
        FailureCase{"unknown_command", {"show"}, 2, "pictavo: unknown command 'show' (see 'pictavo --help')\n"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.label); });

TEST_F(HostCommand, EveryCommandHasHelp) {
  for (const char* command : {"play", "info", "register", "unregister", "convert"}) {
    SCOPED_TRACE(command);
    const Result result = Pictavo({command, "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind(std::string("usage: pictavo ") + command, 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(Pictavo({"--help"}).out.rfind("usage: pictavo COMMAND", 0), 0u);
}

TEST_F(HostCommand, EveryCommandTellsTheVersion) {
  const std::string version = std::string("pictavo ") + PICTAVO_VERSION + "\n";
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--version"}, {"play", "--version"}, {"info", kSamples + "anim.gif", "--version"},
           {"convert", "--version"}, {"register", "--version"}, {"unregister", "--version"}}) {
    SCOPED_TRACE(arguments[0]);
    const Result result = Pictavo(arguments);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, version);
    EXPECT_EQ(result.err, "");
  }
  // After "--" it is a file's name.
  EXPECT_EQ(Pictavo({"info", "--", "--version"}).exitCode, 1);
}

// ------------------------------------------------------------------ samples

// The committed samples are what the generator writes; the JPEG's bytes depend on the libjpeg
// version, so it is only decoded.
TEST_F(HostCommand, CommittedSamplesAreTheGeneratorsOutput) {
  const std::string made = File("made");
  std::filesystem::create_directories(made);
  const std::string command = std::string(PICTAVO_MAKE_SAMPLES) + " " + made;
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : {"anim.gif", "alpha.png", "mono.wbmp", "logo.otb"}) {
    SCOPED_TRACE(name);
    const std::string committed = ReadText(kSamples + name);
    EXPECT_FALSE(committed.empty());
    EXPECT_TRUE(committed == ReadText(made + "/" + name)) << "regenerate with make_samples " << kSamples;
  }
  const BgrPicture photo = StoreFrame(made + "/photo.jpg", 0);
  EXPECT_EQ(photo.width, 80);
  EXPECT_EQ(photo.height, 60);
}

}  // namespace
