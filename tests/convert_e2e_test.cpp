// pictavo convert as a user runs it: the built program in a child process, the samples converted into
// every format and read back (through the module's own loader, Pillow, and `pictavo info`), the
// options, the failures with their lines and exit codes, and the promise about OUT: written beside it
// and renamed over it only on success, so that a failure leaves no file and an existing OUT as it was.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "tests/support/bmp_file.h"
#include "tests/support/child_process.h"
#include "tests/support/frame_pixels.h"
#include "tests/support/gif_builder.h"
#include "tests/support/picture_files.h"

namespace {

namespace fs = std::filesystem;

using pv::test::BgrPicture;
using pv::test::CTempDir;
using pv::test::SamePixels;

const std::string kSamples = PICTAVO_SOURCE_DIR "/samples/";

using Result = pv::test::ChildResult;
using pv::test::ReadText;

// Frame `index` of a file as the module's store loads it; an empty picture when it does not.
BgrPicture StoreFrame(const std::string& path, int index = 0) {
  CZBitmapUtil store;
  if (store.LoadImageFile(path.c_str(), 0, 0) == nullptr) return {};
  return pv::test::ReadFrame(store.GetFrameBitmap(0, index));
}

// What Pillow reads of a GIF: frame count, each frame's duration in milliseconds, and the loop count
// of its loop block ("none" without one).
struct GifFacts {
  int frames = 0;
  std::vector<int> durations;
  std::string loop;
};

GifFacts PillowGifFacts(const std::string& path, const std::string& out) {
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "d = []\n"
      "for i in range(im.n_frames):\n"
      "    im.seek(i); d.append(str(im.info.get('duration', -1)))\n"
      "open(sys.argv[2], 'w').write('%s %d %s\\n' % (im.format, im.n_frames, im.info.get('loop', 'none')) + ' '.join(d))\n";
  const std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + path + "' '" + out + "'";
  GifFacts facts;
  if (std::system(command.c_str()) != 0) return facts;
  std::istringstream in(ReadText(out));
  std::string format;
  in >> format >> facts.frames >> facts.loop;
  if (format != "GIF") return GifFacts{};
  for (int duration; in >> duration;) facts.durations.push_back(duration);
  return facts;
}

class ConvertCommand : public testing::Test {
 protected:
  // Runs the command with stdin from /dev/null and stdout and stderr into files (never a terminal),
  // a registry file of this test and the built module. With `fileSizeLimit` (bytes, a multiple of
  // 512) every file the command writes is cut off there: a write beyond it fails.
  // With `input`, standard input comes from that file; with `output`, standard output goes there.
  Result Pictavo(const std::vector<std::string>& arguments, long fileSizeLimit = 0, const std::string& input = "",
                 const std::string& output = "") {
    std::vector<std::string> command;
    std::string shell = "trap '' XFSZ; ";
    if (fileSizeLimit > 0) shell += "ulimit -f " + std::to_string(fileSizeLimit / 512) + "; ";
    shell += "exec \"$0\" \"$@\"";
    if (!input.empty()) shell += " < '" + input + "'";
    if (!output.empty()) shell += " > '" + output + "'";
    if (fileSizeLimit > 0 || !input.empty() || !output.empty()) {
      // The limit in the shell's 512-byte blocks; an ignored SIGXFSZ turns the write into EFBIG.
      command = {"/bin/sh", "-c", shell};
    }
    command.push_back(PICTAVO_EXE);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Run(command);
  }

  // Another program that starts pictavo, with the same environment.
  Result PictavoThrough(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Run(command);
  }

  Result Run(const std::vector<std::string>& command) {
    const std::vector<std::string> environment =
        pv::test::EnvironmentWith({"PICTAVO_REGISTRY", "PICTAVO_MODULE"},
                                  {"PICTAVO_REGISTRY=" + temp.File("registry.reg"),
                                   "PICTAVO_MODULE=" + std::string(PICTAVO_MODULE_FILE)});
    const Result result = pv::test::RunChild(command, environment, logs.File("stdout.txt"), logs.File("stderr.txt"));
    if (result.exitCode < 0) ADD_FAILURE() << "cannot start " << command[0];
    return result;
  }

  // A conversion that must succeed quietly.
  void Convert(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"convert"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const Result result = Pictavo(all);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }

  std::string File(const std::string& name) const { return temp.File(name); }

  // The names in the test's folder.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.Path())) names.insert(entry.path().filename().string());
    return names;
  }

  // The text with every "@" replaced by the test's folder and every "%" by the samples' folder.
  std::string Expand(const std::string& text) const {
    std::string out;
    for (char c : text) {
      out += c == '@' ? temp.Path().string() : c == '%' ? kSamples.substr(0, kSamples.size() - 1) : std::string(1, c);
    }
    return out;
  }

  CTempDir temp{"convert"};
  CTempDir logs{"convert-logs"};  // apart, so that the test's folder holds only what the command made
};

// ------------------------------------------------------------------ each format

struct FormatCase {
  const char* label;
  std::vector<std::string> arguments;  // after "convert"; "@" the test's folder, "%" the samples
  std::string input;                   // the sample whose frame the output holds
  int frame;
  std::string output;                  // the file read back, in the test's folder
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }

class ConvertFormat : public ConvertCommand, public testing::WithParamInterface<FormatCase> {};

TEST_P(ConvertFormat, ReadsBackAsTheFrameOfTheInput) {
  const FormatCase& c = GetParam();
  std::vector<std::string> arguments;
  for (const std::string& a : c.arguments) arguments.push_back(Expand(a));
  Convert(arguments);
  BgrPicture expected = StoreFrame(kSamples + c.input, c.frame);
  ASSERT_GT(expected.width, 0);
  // The module's PNG loader passes every sample through 255 * (v * k), k the double nearest 1/255,
  // truncated: a few values come back one lower than they were written.
  if (c.output.ends_with(".png")) {
    for (uint8_t& v : expected.bgr) {
      const volatile double product = v * (1.0 / 255.0);
      const volatile double curved = 255.0 * product;
      v = uint8_t(curved);
    }
  }
  EXPECT_TRUE(SamePixels(expected, StoreFrame(File(c.output))));
  EXPECT_EQ(Names(), std::set<std::string>{c.output}) << "nothing else is left in the folder";
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ConvertFormat,
    testing::Values(
        FormatCase{"bmp_of_jpeg", {"%/photo.jpg", "@/photo.bmp"}, "photo.jpg", 0, "photo.bmp"},
        FormatCase{"bmp_of_frame_3", {"%/anim.gif", "@/frame3.bmp", "--frame", "3"}, "anim.gif", 3, "frame3.bmp"},
        // Black-and-white pictures come out as they are, whatever the thresholds.
        FormatCase{"wbmp_of_wbmp", {"%/mono.wbmp", "@/mono.wbmp"}, "mono.wbmp", 0, "mono.wbmp"},
        FormatCase{"ota_of_ota", {"%/logo.otb", "@/logo.otb"}, "logo.otb", 0, "logo.otb"},
        FormatCase{"wbmp_of_ota", {"%/logo.otb", "@/logo.wbmp"}, "logo.otb", 0, "logo.wbmp"},
        FormatCase{"ota_of_wbmp_named_ota", {"%/mono.wbmp", "@/mono.ota"}, "mono.wbmp", 0, "mono.ota"},
        // The extension in any case; --format before any extension.
        FormatCase{"upper_case_extension", {"%/photo.jpg", "@/PHOTO.BMP"}, "photo.jpg", 0, "PHOTO.BMP"},
        FormatCase{"format_over_extension", {"%/logo.otb", "@/logo.data", "--format", "wbmp"}, "logo.otb", 0, "logo.data"},
        FormatCase{"options_of_other_formats_ignored",
                   {"--quality", "10", "--loop", "2", "--no-dither", "%/photo.jpg", "@/photo.bmp"}, "photo.jpg", 0,
                   "photo.bmp"},
        FormatCase{"png_of_png", {"%/alpha.png", "@/alpha.png"}, "alpha.png", 0, "alpha.png"},
        FormatCase{"png_of_frame_5", {"%/anim.gif", "@/frame5.png", "--frame=5"}, "anim.gif", 5, "frame5.png"},
        FormatCase{"still_gif_of_ota", {"%/logo.otb", "@/logo.gif"}, "logo.otb", 0, "logo.gif"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.label); });

TEST_F(ConvertCommand, MonoOutputOfAColourPictureIsBlackAndWhiteOfItsSize) {
  Convert({kSamples + "photo.jpg", File("photo.wbmp")});
  const BgrPicture picture = StoreFrame(File("photo.wbmp"));
  EXPECT_EQ(picture.width, 80);
  EXPECT_EQ(picture.height, 60);
  std::set<uint8_t> values(picture.bgr.begin(), picture.bgr.end());
  EXPECT_EQ(values, (std::set<uint8_t>{0, 255}));
}

// Sizes of 128 and more are written in the WBMP standard's form: ImageMagick reads the file at its
// size, and so does the module.
TEST_F(ConvertCommand, WbmpSizesOf128AndMoreAreInTheStandardForm) {
  const std::string in = logs.File("wide.png");
  ASSERT_EQ(std::system(("convert-im6.q16 -size 200x100 pattern:checkerboard '" + in + "'").c_str()), 0);
  Convert({in, File("wide.wbmp")});
  const std::string bytes = ReadText(File("wide.wbmp"));
  ASSERT_GE(bytes.size(), 5u);
  EXPECT_EQ(bytes.substr(0, 5), std::string("\x00\x00\x81\x48\x64", 5)) << "type 0, header 0, 200 as 81 48, 100";
  EXPECT_EQ(bytes.size(), 5u + 25u * 100u);
  const std::string size = logs.File("size.txt");
  ASSERT_EQ(std::system(("convert-im6.q16 '" + File("wide.wbmp") + "' -format '%wx%h' info: > '" + size + "'").c_str()), 0);
  EXPECT_EQ(ReadText(size), "200x100");
  const BgrPicture picture = StoreFrame(File("wide.wbmp"));
  EXPECT_EQ(picture.width, 200);
  EXPECT_EQ(picture.height, 100);
}

// The mean difference of two pictures of one size over all channels; -1 for pictures of other sizes.
double MeanDifference(const BgrPicture& a, const BgrPicture& b) {
  if (a.width != b.width || a.height != b.height || a.bgr.empty()) return -1;
  double sum = 0;
  for (size_t i = 0; i < a.bgr.size(); ++i) sum += std::abs(int(a.bgr[i]) - int(b.bgr[i]));
  return sum / double(a.bgr.size());
}

TEST_F(ConvertCommand, JpegFollowsTheQuality) {
  Convert({kSamples + "photo.jpg", File("fine.jpg"), "--quality", "100"});
  Convert({kSamples + "photo.jpg", File("coarse.JPEG"), "--quality=5"});
  const BgrPicture original = StoreFrame(kSamples + "photo.jpg");
  const double fine = MeanDifference(original, StoreFrame(File("fine.jpg")));
  const double coarse = MeanDifference(original, StoreFrame(File("coarse.JPEG")));
  EXPECT_GE(fine, 0);
  EXPECT_LT(fine, 4);
  EXPECT_GT(coarse, fine);
  EXPECT_LT(fs::file_size(File("coarse.JPEG")), fs::file_size(File("fine.jpg")));
}

// ------------------------------------------------------------------ animations

TEST_F(ConvertCommand, AnimatedGifKeepsItsFramesDelaysAndLoopCount) {
  Convert({kSamples + "anim.gif", File("copy.gif")});
  const GifFacts original = PillowGifFacts(kSamples + "anim.gif", logs.File("original.txt"));
  const GifFacts copy = PillowGifFacts(File("copy.gif"), logs.File("copy.txt"));
  ASSERT_EQ(original.frames, 8);
  EXPECT_EQ(copy.frames, original.frames);
  EXPECT_EQ(copy.durations, original.durations);
  EXPECT_EQ(copy.loop, original.loop);

  // As the player plays it: the same frames, play time and size.
  const Result info = Pictavo({"info", "--json", File("copy.gif")});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("\"width\": 64, \"height\": 64, \"frames\": 8, \"playTimeMs\": 1350"), std::string::npos)
      << info.out;
}

TEST_F(ConvertCommand, FrameAndLoopChooseTheFramesAndTheLoopBlock) {
  const GifFacts original = PillowGifFacts(kSamples + "anim.gif", logs.File("original.txt"));
  ASSERT_EQ(original.frames, 8);
  struct Case {
    std::vector<std::string> options;
    int firstFrame;
    std::string loop;  // Pillow's: the loop block's repeat count, "none" without one
  };
  const Case cases[] = {
      {{"--frame", "5"}, 5, "0"},
      {{"--loop", "3"}, 0, "2"},
      {{"--loop=1"}, 0, "none"},
      {{"--loop", "0", "--frame", "6", "--no-dither"}, 6, "0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{kSamples + "anim.gif", File("part.gif")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(arguments.back());
    Convert(arguments);
    const GifFacts part = PillowGifFacts(File("part.gif"), logs.File("part.txt"));
    EXPECT_EQ(part.frames, original.frames - c.firstFrame);
    EXPECT_EQ(part.durations, std::vector<int>(original.durations.begin() + c.firstFrame, original.durations.end()));
    EXPECT_EQ(part.loop, c.loop);
  }
}

// ------------------------------------------------------------------ OUT

TEST_F(ConvertCommand, AFailedWriteLeavesAnExistingOutAsItWasAndNoTemporaryFile) {
  const std::vector<uint8_t> before = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};
  pv::test::WriteBytes(File("keep.bmp"), before);
  // The BMP of the photograph is 14454 bytes: far past the limit.
  const Result result = Pictavo({"convert", kSamples + "photo.jpg", File("keep.bmp")}, 1024);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "pictavo: " + File("keep.bmp") + ": cannot be written (file too large)\n");
  EXPECT_EQ(ReadText(File("keep.bmp")), std::string(before.begin(), before.end()));
  EXPECT_EQ(Names(), std::set<std::string>{"keep.bmp"});

  // Without the limit the same conversion replaces it.
  Convert({kSamples + "photo.jpg", File("keep.bmp")});
  EXPECT_EQ(fs::file_size(File("keep.bmp")), 14454u);
  EXPECT_EQ(Names(), std::set<std::string>{"keep.bmp"});
}

// Every writer's failure is one line naming the cause, whatever its library would print of its own.
TEST_F(ConvertCommand, AFailedWriteOfEveryFormatIsOneLineNamingTheCause) {
  for (const char* out : {"big.png", "big.jpg", "big.gif", "alpha.png"}) {
    SCOPED_TRACE(out);
    const std::string in = std::string(out) == "alpha.png" ? kSamples + "alpha.png" : kSamples + "photo.jpg";
    const Result result = Pictavo({"convert", in, File(out), "--tile", "500x500"}, 1024);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "pictavo: " + File(out) + ": cannot be written (file too large)\n");
    EXPECT_TRUE(Names().empty());
  }
}

TEST_F(ConvertCommand, ANewOutGetsTheUmasksModeAndAnExistingOneKeepsItsOwn) {
  const mode_t previous = ::umask(027);
  Convert({kSamples + "logo.otb", File("new.wbmp")});
  ::umask(previous);
  EXPECT_EQ(fs::status(File("new.wbmp")).permissions(), fs::perms(0640));

  pv::test::WriteBytes(File("old.wbmp"), {1, 2, 3});
  fs::permissions(File("old.wbmp"), fs::perms(0604));
  Convert({kSamples + "logo.otb", File("old.wbmp")});
  EXPECT_EQ(fs::status(File("old.wbmp")).permissions(), fs::perms(0604));
  EXPECT_TRUE(SamePixels(StoreFrame(kSamples + "logo.otb"), StoreFrame(File("old.wbmp"))));
}

TEST_F(ConvertCommand, ALinkAsOutStaysALinkAndItsFileIsReplaced) {
  fs::create_directories(File("real"));
  pv::test::WriteBytes(File("real/target.bmp"), {1, 2, 3});
  fs::create_symlink(File("real/target.bmp"), File("link.bmp"));
  Convert({kSamples + "photo.jpg", File("link.bmp")});
  EXPECT_TRUE(fs::is_symlink(File("link.bmp")));
  EXPECT_EQ(fs::file_size(File("real/target.bmp")), 14454u);
  EXPECT_EQ(Names(), (std::set<std::string>{"link.bmp", "real"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(File("real")), fs::directory_iterator()), 1);
}

TEST_F(ConvertCommand, InCanBeOut) {
  fs::copy_file(kSamples + "photo.jpg", File("picture"));
  Convert({File("picture"), File("picture"), "--format", "bmp"});
  EXPECT_TRUE(SamePixels(StoreFrame(kSamples + "photo.jpg"), StoreFrame(File("picture"))));
}

// ------------------------------------------------------------------ failures

struct FailureCase {
  const char* label;
  std::vector<std::string> arguments;  // "@" the test's folder, "%" the samples
  int exitCode;
  std::string err;  // "@" and "%" likewise
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class ConvertFailure : public ConvertCommand, public testing::WithParamInterface<FailureCase> {};

TEST_P(ConvertFailure, GivesOneLineItsExitCodeAndNoFile) {
  // A picture too wide for the phone formats, one too tall, a file no decoder takes, a folder, and a
  // file whose name is not UTF-8.
  pv::test::WriteBytes(File("wide.bmp"), pv::test::Bmp24(300, 10, [](int x, int) { return x % 2 ? 0xFFFFFFu : 0u; }));
  pv::test::WriteBytes(File("tall.bmp"), pv::test::Bmp24(4, 256, [](int, int) { return 0xFFFFFFu; }));
  pv::test::WriteBytes(File("junk.gif"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
  fs::create_directories(File("folder.bmp"));
  fs::copy_file(kSamples + "alpha.png", File("\xff\xfe.png"));
  const std::set<std::string> before = Names();

  std::vector<std::string> arguments{"convert"};
  for (const std::string& a : GetParam().arguments) arguments.push_back(Expand(a));
  const Result result = Pictavo(arguments);
  EXPECT_EQ(result.exitCode, GetParam().exitCode);
  EXPECT_EQ(result.err, Expand(GetParam().err));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Names(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertFailure,
    testing::Values(
        // The command line: exit 2.
        FailureCase{"unknown_extension", {"%/photo.jpg", "@/out.xyz"}, 2,
                    "pictavo: convert: the format of '@/out.xyz' is not known by its extension (use --format) "
                    "(see 'pictavo convert --help')\n"},
        FailureCase{"no_extension", {"%/photo.jpg", "@/out"}, 2,
                    "pictavo: convert: the format of '@/out' is not known by its extension (use --format) "
                    "(see 'pictavo convert --help')\n"},
        FailureCase{"unknown_format", {"%/photo.jpg", "@/out.bmp", "--format", "tiff"}, 2,
                    "pictavo: convert: --format 'tiff' is not gif, jpeg, bmp, png, ota or wbmp "
                    "(see 'pictavo convert --help')\n"},
        FailureCase{"quality_101", {"%/photo.jpg", "@/out.jpg", "--quality", "101"}, 2,
                    "pictavo: convert: --quality '101' is not a number from 0 to 100 (see 'pictavo convert --help')\n"},
        FailureCase{"quality_negative", {"%/photo.jpg", "@/out.jpg", "--quality=-1"}, 2,
                    "pictavo: convert: --quality '-1' is not a number from 0 to 100 (see 'pictavo convert --help')\n"},
        FailureCase{"loop_65537", {"%/anim.gif", "@/out.gif", "--loop", "65537"}, 2,
                    "pictavo: convert: --loop '65537' is not a number from 0 (for ever) to 65536 "
                    "(see 'pictavo convert --help')\n"},
        FailureCase{"frame_not_a_number", {"%/anim.gif", "@/out.gif", "--frame", "two"}, 2,
                    "pictavo: convert: --frame 'two' is not a frame number (0, 1, ...) (see 'pictavo convert --help')\n"},
        FailureCase{"frame_without_value", {"%/anim.gif", "@/out.gif", "--frame"}, 2,
                    "pictavo: convert: --frame needs a value N (see 'pictavo convert --help')\n"},
        FailureCase{"no_out", {"%/anim.gif"}, 2, "pictavo: convert: IN and OUT are needed (see 'pictavo convert --help')\n"},
        FailureCase{"three_files", {"%/anim.gif", "@/a.gif", "@/b.gif"}, 2,
                    "pictavo: convert: more than IN and OUT given (many files go to --out-dir DIR) "
                    "(see 'pictavo convert --help')\n"},
        FailureCase{"unknown_option", {"%/anim.gif", "@/a.gif", "--rotate", "2"}, 2,
                    "pictavo: convert: unknown option '--rotate' (see 'pictavo convert --help')\n"},
        // A file that fails: exit 1.
        FailureCase{"missing_input", {"@/missing.gif", "@/out.bmp"}, 1,
                    "pictavo: @/missing.gif: cannot be opened (no such file)\n"},
        FailureCase{"input_name_not_utf8", {"@/\xff\xfe.png", "@/out.bmp"}, 1,
                    "pictavo: @/\xff\xfe.png: its name is not valid UTF-8\n"},
        FailureCase{"input_is_a_folder", {"@/folder.bmp", "@/out.bmp"}, 1, "pictavo: @/folder.bmp: is a directory\n"},
        FailureCase{"no_decoder", {"@/junk.gif", "@/out.bmp"}, 1,
                    "pictavo: @/junk.gif: not a picture format that pictavo reads (JPEG, BMP, GIF, PNG, WBMP or OTA "
                    "bitmap)\n"},
        FailureCase{"frame_out_of_range", {"%/anim.gif", "@/out.bmp", "--frame", "8"}, 1,
                    "pictavo: %/anim.gif: has no frame 8 (it has 8)\n"},
        FailureCase{"frame_of_a_still", {"%/photo.jpg", "@/out.bmp", "--frame", "999999999"}, 1,
                    "pictavo: %/photo.jpg: has no frame 999999999 (it has 1)\n"},
        FailureCase{"wbmp_too_wide", {"@/wide.bmp", "@/out.wbmp"}, 1,
                    "pictavo: @/out.wbmp: 300 x 10 is larger than the 255 x 255 that WBMP holds\n"},
        FailureCase{"ota_too_tall", {"@/tall.bmp", "@/out.otb"}, 1,
                    "pictavo: @/out.otb: 4 x 256 is larger than the 255 x 255 that OTA bitmap holds\n"},
        FailureCase{"out_folder_missing", {"%/photo.jpg", "@/nowhere/out.bmp"}, 1,
                    "pictavo: @/nowhere/out.bmp: cannot be written (the directory @/nowhere does not exist)\n"},
        FailureCase{"out_is_a_folder", {"%/photo.jpg", "@/folder.bmp"}, 1, "pictavo: @/folder.bmp: is a directory\n"},
        FailureCase{"out_is_a_device", {"%/photo.jpg", "/dev/null", "--format", "bmp"}, 1,
                    "pictavo: /dev/null: is not a regular file\n"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.label); });

TEST_F(ConvertCommand, AGifOf150FramesIsSavedWhole) {
  pv::test::CGifBuilder gif(4, 4, {0x000000, 0xFFFFFF});
  for (int i = 0; i < 150; ++i) gif.Control(pv::test::kDisposalKeep, 5).Image(pv::test::Filled(0, 0, 4, 4, uint8_t(i % 2)));
  pv::test::WriteBytes(File("long.gif"), gif.Trailer().Bytes());
  Convert({File("long.gif"), File("out.gif")});
  EXPECT_EQ(PillowGifFacts(File("out.gif"), logs.File("out.txt")).frames, 150);
  Convert({File("long.gif"), File("rest.gif"), "--frame", "1"});
  EXPECT_EQ(PillowGifFacts(File("rest.gif"), logs.File("rest.txt")).frames, 149);
}

TEST_F(ConvertCommand, JpegQualityIs90UnlessAsked) {
  const auto quality = [&](const std::string& path) {
    const std::string command = "convert-im6.q16 '" + path + "' -format '%Q' info: > '" + logs.File("q.txt") + "'";
    return std::system(command.c_str()) == 0 ? ReadText(logs.File("q.txt")) : std::string("unread");
  };
  Convert({kSamples + "photo.jpg", File("default.jpg")});
  EXPECT_EQ(quality(File("default.jpg")), "90");
  Convert({kSamples + "photo.jpg", File("low.jpg"), "--quality", "30"});
  EXPECT_EQ(quality(File("low.jpg")), "30");
}

// ------------------------------------------------------------------ pipes

TEST_F(ConvertCommand, AMinusReadsStandardInputAndWritesStandardOutput) {
  Convert({kSamples + "photo.jpg", File("direct.png")});
  const Result piped = Pictavo({"convert", "-", "-", "--format", "png"}, 0, kSamples + "photo.jpg", File("piped.png"));
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(ReadText(File("piped.png")), ReadText(File("direct.png")));
  EXPECT_EQ(Names(), (std::set<std::string>{"direct.png", "piped.png"})) << "no copy of the input is left";

  pv::test::WriteBytes(logs.File("junk"), {'n', 'o', 'n', 'e'});
  const Result junk = Pictavo({"convert", "-", "-", "--format", "png"}, 0, logs.File("junk"), File("junk.png"));
  EXPECT_EQ(junk.exitCode, 1);
  EXPECT_EQ(junk.err,
            "pictavo: standard input: not a picture format that pictavo reads (JPEG, BMP, GIF, PNG, WBMP or OTA "
            "bitmap)\n");
  EXPECT_EQ(ReadText(File("junk.png")), "");

  const Result full = Pictavo({"convert", kSamples + "photo.jpg", "-", "--format", "bmp"}, 0, "", "/dev/full");
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.err, "pictavo: standard output: cannot be written (no space left on device)\n");
}

// ------------------------------------------------------------------ many files

TEST_F(ConvertCommand, ManyFilesGoToTheOutDirAndABrokenOneFailsAlone) {
  fs::create_directories(logs.File("in"));
  fs::create_directories(File("out"));
  std::vector<std::string> arguments{"convert"};
  const char* samples[] = {"photo.jpg", "anim.gif", "alpha.png", "logo.otb"};
  for (int i = 0; i < 11; ++i) {
    const std::string sample = samples[i % 4];
    const std::string in = logs.File("in/" + std::to_string(i) + "-" + sample);
    fs::copy_file(kSamples + sample, in);
    arguments.push_back(in);
  }
  const std::string broken = logs.File("in/broken.gif");
  std::vector<uint8_t> cut(std::filesystem::file_size(kSamples + "anim.gif") / 2);
  std::ifstream(kSamples + "anim.gif", std::ios::binary).read(reinterpret_cast<char*>(cut.data()), std::streamsize(cut.size()));
  pv::test::WriteBytes(broken, cut);
  arguments.insert(arguments.begin() + 6, broken);
  arguments.insert(arguments.end(), {"--out-dir", File("out"), "--format", "png", "-j", "4"});
  const Result result = Pictavo(arguments);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "pictavo: " + broken + ": the file is cut short (its last frames are missing)\n");
  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator(File("out"))) written.insert(entry.path().filename().string());
  EXPECT_EQ(written.size(), 11u);
  EXPECT_EQ(written.count("0-photo.png"), 1u);
  EXPECT_EQ(written.count("broken.png"), 0u);
  EXPECT_TRUE(SamePixels(StoreFrame(kSamples + "logo.otb"), StoreFrame(File("out/3-logo.png"))));

  // Without --format each keeps its own.
  const Result own = Pictavo({"convert", kSamples + "photo.jpg", kSamples + "logo.otb", "--out-dir", File("own")});
  EXPECT_EQ(own.exitCode, 1) << "the folder does not exist";
  EXPECT_EQ(own.err, "pictavo: " + File("own") + ": cannot be written (no such file)\n");
  fs::create_directories(File("own"));
  Convert({kSamples + "photo.jpg", kSamples + "logo.otb", "--out-dir", File("own"), "-j1"});
  EXPECT_TRUE(fs::exists(File("own/photo.jpg")));
  EXPECT_TRUE(SamePixels(StoreFrame(kSamples + "logo.otb"), StoreFrame(File("own/logo.otb"))));
}

TEST_F(ConvertCommand, TwoInputsOfOneOutputNameAreRefusedBeforeAnythingIsWritten) {
  fs::create_directories(File("out"));
  const Result result =
      Pictavo({"convert", kSamples + "photo.jpg", kSamples + "anim.gif", kSamples + "alpha.png", logs.File("x/photo.gif"),
               "--out-dir", File("out"), "--format", "bmp"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "pictavo: convert: '" + kSamples + "photo.jpg' and '" + logs.File("x/photo.gif") +
                            "' would both be written to '" + File("out") + "/photo.bmp' (see 'pictavo convert --help')\n");
  EXPECT_TRUE(fs::is_empty(File("out")));
}

// ------------------------------------------------------------------ care for OUT

TEST_F(ConvertCommand, AReadOnlyOutIsRefusedAndUntouched) {
  // Root may write anything: the command then runs as nobody, over a folder that nobody may write in.
  fs::permissions(temp.Path(), fs::perms(0777));
  fs::copy_file(kSamples + "photo.jpg", File("in.jpg"));
  fs::permissions(File("in.jpg"), fs::perms(0644));
  pv::test::WriteBytes(File("kept.bmp"), {'k', 'e', 'e', 'p'});
  fs::permissions(File("kept.bmp"), fs::perms(0444));
  std::vector<std::string> arguments{"convert", File("in.jpg"), File("kept.bmp")};
  if (::geteuid() == 0) {
    arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", PICTAVO_EXE});
  }
  const Result result = ::geteuid() == 0 ? PictavoThrough("/usr/bin/setpriv", arguments) : Pictavo(arguments);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "pictavo: " + File("kept.bmp") + ": cannot be written (permission denied)\n");
  EXPECT_EQ(ReadText(File("kept.bmp")), "keep");
  EXPECT_EQ(Names(), (std::set<std::string>{"in.jpg", "kept.bmp"}));
}

TEST_F(ConvertCommand, OutKeepsItsModeWithoutSetBitsAndADanglingLinkIsRefused) {
  pv::test::WriteBytes(File("tool.bmp"), {1, 2, 3});
  fs::permissions(File("tool.bmp"), fs::perms(06750));
  Convert({kSamples + "photo.jpg", File("tool.bmp")});
  EXPECT_EQ(fs::status(File("tool.bmp")).permissions(), fs::perms(0750));
  if (::geteuid() == 0) {
    // Root may give the new file the old one's owner and group.
    ASSERT_EQ(::chown(File("tool.bmp").c_str(), 65534, 65534), 0);
    Convert({kSamples + "logo.otb", File("tool.bmp")});
    struct stat status {};
    ASSERT_EQ(::stat(File("tool.bmp").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
  }

  fs::create_symlink(File("missing.bmp"), File("dangling.bmp"));
  const Result result = Pictavo({"convert", kSamples + "photo.jpg", File("dangling.bmp")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "pictavo: " + File("dangling.bmp") + ": is a symbolic link to a missing file\n");
  EXPECT_TRUE(fs::is_symlink(File("dangling.bmp")));
  EXPECT_FALSE(fs::exists(File("missing.bmp")));
}

TEST_F(ConvertCommand, ASignalDuringAConversionLeavesNoFile) {
  // Eight frames of 2500 x 2500 to reduce and code: about a second, long past the signal at 200 ms.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL};
  for (int signal : signals) {
    SCOPED_TRACE(signal);
    const std::vector<std::string> environment = pv::test::EnvironmentWith({}, {});
    const pid_t child = pv::test::SpawnChild(
        {PICTAVO_EXE, "convert", kSamples + "anim.gif", File("big.gif"), "--tile", "2500x2500"}, environment,
        logs.File("stdout.txt"), logs.File("stderr.txt"));
    ASSERT_GT(child, 0);
    ::usleep(200 * 1000);
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (signal == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 130);
      EXPECT_EQ(ReadText(logs.File("stderr.txt")), "");
    }
    EXPECT_TRUE(Names().empty()) << "even SIGKILL leaves no temporary file";
  }
}

// The same without a race: OUT is a pipe that nobody reads, so the command waits in its last step,
// its whole output in a temporary file of the test's folder ($TMPDIR), until the signal comes.
TEST_F(ConvertCommand, ASignalWhileTheOutputWaitsOnAPipeLeavesNoFile) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL}) {
    SCOPED_TRACE(signal);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::vector<std::string> command{PICTAVO_EXE, "convert", kSamples + "photo.jpg", "-", "--format", "bmp",
                                     "--tile", "400x400"};  // 480 kB, far more than a pipe holds
    std::vector<std::string> environment = pv::test::EnvironmentWith({"TMPDIR"}, {"TMPDIR=" + temp.Path().string()});
    std::vector<char*> argv = pv::test::CStrings(command);
    std::vector<char*> envp = pv::test::CStrings(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, 2, logs.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // Full: the command is blocked in its write.
    int waiting = 0;
    for (int tries = 0; tries < 1000 && waiting < 65536; ++tries) {
      ::usleep(10 * 1000);
      ::ioctl(ends[0], FIONREAD, &waiting);
    }
    ASSERT_GE(waiting, 65536) << "the command never filled the pipe";
    EXPECT_TRUE(Names().empty()) << "the temporary file has no name";
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ends[0]);
    if (signal == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 130);
      EXPECT_EQ(ReadText(logs.File("stderr.txt")), "");
    }
    EXPECT_TRUE(Names().empty());
  }
}

TEST_F(ConvertCommand, AnAnimationOfWhichNotEveryFrameCouldBeMadeIsNotSavedAndIsShownWithAWarning) {
  // Four frames of 1000 x 1000: 3 MB a frame at the screen's 24 bits, more than a ceiling of 11 MB
  // holds at once beside the 32-bit canvas and picture that the load works with.
  const std::string gif = logs.File("four.gif");
  ASSERT_EQ(std::system(("convert-im6.q16 -size 1000x1000 xc:red xc:blue xc:lime xc:white -loop 0 '" + gif + "'").c_str()), 0);
  const Result result = PictavoThrough("/usr/bin/env", {"PICTAVO_MEMORY_LIMIT=11M", PICTAVO_EXE, "convert", gif, File("out.gif")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "pictavo: " + gif + ": only 2 of its 4 frames could be made (not enough memory)\n");
  EXPECT_TRUE(Names().empty());
  // info shows what was made, and says once that it is not the whole animation.
  const Result info = PictavoThrough("/usr/bin/env", {"PICTAVO_MEMORY_LIMIT=11M", PICTAVO_EXE, "info", gif});
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_EQ(info.out, gif + ": 1000x1000, 2 frames, 0 ms, plays for ever, title four.gif\n");
  EXPECT_EQ(info.err, "pictavo: " + gif + ": only 2 of its 4 frames could be made\n");
  // So does play, once, however often the animation plays.
  const Result play = PictavoThrough("/usr/bin/env", {"PICTAVO_MEMORY_LIMIT=11M", PICTAVO_EXE, "play", "--fast", gif});
  EXPECT_EQ(play.exitCode, 0);
  EXPECT_EQ(play.out, "frame 0 0 0\nframe 1 10 0\n");
  EXPECT_EQ(play.err, info.err);
  const Result lower = PictavoThrough("/usr/bin/env", {"PICTAVO_MEMORY_LIMIT=4M", PICTAVO_EXE, "convert", gif, File("out.gif")});
  EXPECT_EQ(lower.err, "pictavo: " + gif + ": 1000 x 1000 pixels are more than the memory ceiling of 4 MB allows\n");
  // The ceiling is never raised above the machine's: a limit of a petabyte changes nothing.
  const Result whole = PictavoThrough("/usr/bin/env", {"PICTAVO_MEMORY_LIMIT=1000000G", PICTAVO_EXE, "convert", gif, File("out.gif")});
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(PillowGifFacts(File("out.gif"), logs.File("out.txt")).frames, 4);

  // Workers share the ceiling: 28 MB hold the animation and its GIF export for one worker, not for
  // each of two.
  fs::copy_file(gif, logs.File("copy.gif"));
  fs::create_directories(File("one"));
  fs::create_directories(File("two"));
  const Result one = PictavoThrough("/usr/bin/env", {"PICTAVO_MEMORY_LIMIT=28M", PICTAVO_EXE, "convert", gif,
                                                     logs.File("copy.gif"), "--out-dir", File("one"), "-j", "1"});
  EXPECT_EQ(one.exitCode, 0) << one.err;
  const Result two = PictavoThrough("/usr/bin/env", {"PICTAVO_MEMORY_LIMIT=28M", PICTAVO_EXE, "convert", gif,
                                                     logs.File("copy.gif"), "--out-dir", File("two"), "-j", "2"});
  EXPECT_EQ(two.exitCode, 1);
  EXPECT_TRUE(fs::is_empty(File("two")));
}

// ------------------------------------------------------------------ failures that say why

// The signature and a valid header chunk of a 40000 x 40000 RGBA PNG, and the start of its image data.
std::vector<uint8_t> HugePng() {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const std::vector<uint8_t> chunk = {'I', 'H', 'D', 'R',
                                      0, 0, 0x9C, 0x40,  // width 40000
                                      0, 0, 0x9C, 0x40,  // height 40000
                                      8, 6, 0, 0, 0};     // 8 bits, RGBA, deflate, adaptive, no interlace
  for (uint8_t b : {0, 0, 0, 13}) png.push_back(b);
  png.insert(png.end(), chunk.begin(), chunk.end());
  uint32_t crc = 0xFFFFFFFFu;  // PNG, 5.5 Cyclic Redundancy Code algorithm
  for (uint8_t b : chunk) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  crc ^= 0xFFFFFFFFu;
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(crc >> shift));
  png.insert(png.end(), {0, 1, 0, 0, 'I', 'D', 'A', 'T'});  // 65536 bytes of data to follow
  return png;
}

TEST_F(ConvertCommand, AFileThatCannotBeOpenedNamesItsReason) {
  const auto cut = [](const std::string& sample, double part) {
    std::vector<uint8_t> bytes(size_t(double(fs::file_size(kSamples + sample)) * part));
    std::ifstream(kSamples + sample, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
  };
  std::vector<uint8_t> damaged = cut("alpha.png", 1.0);
  damaged[damaged.size() / 2] ^= 0xFF;  // a checksum no longer matches
  // A BMP header of 40000 x 40000 pixels and nothing after it.
  std::vector<uint8_t> huge = pv::test::Bmp24(1, 1, [](int, int) { return 0u; });
  for (int i = 0; i < 4; ++i) huge[18 + size_t(i)] = huge[22 + size_t(i)] = uint8_t(40000 >> (8 * i));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"empty.png", {}, "the file is empty"},
      {"short.gif", cut("anim.gif", 0.5), "the file is cut short (its last frames are missing)"},
      {"short.png", cut("alpha.png", 0.5), "the file is cut short"},
      {"short.jpg", cut("photo.jpg", 0.7), "the file is cut short (its last rows are missing)"},
      {"damaged.png", damaged, "the picture data is damaged"},
      {"huge.bmp", huge, "40000 x 40000 pixels are more than the memory ceiling of "},
      {"huge.png", HugePng(), "40000 x 40000 pixels are more than the memory ceiling of "},
      {"text.gif", {'h', 'e', 'l', 'l', 'o', '\n'},
       "not a picture format that pictavo reads (JPEG, BMP, GIF, PNG, WBMP or OTA bitmap)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pv::test::WriteBytes(logs.File(c.name), c.bytes);
    const Result result = Pictavo({"convert", logs.File(c.name), File("out.png")});
    EXPECT_EQ(result.exitCode, 1);
    const std::string line = "pictavo: " + logs.File(c.name) + ": " + c.reason;
    EXPECT_EQ(result.err.substr(0, line.size()), line);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(Names().empty());
  }
}

TEST_F(ConvertCommand, HelpDescribesTheOptions) {
  const Result result = Pictavo({"convert", "--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  for (const char* option : {"usage: pictavo convert IN OUT", "--format", "--frame", "--quality", "--loop", "--no-dither",
                             "--background", "--scale", "--mirror", "--tile"}) {
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
