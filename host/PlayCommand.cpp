// pictavo play: one file in a real host window, drawn in the terminal, snapshotted as PNG files, or
// told frame by frame on stdout.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "host/ClientPixels.h"
#include "host/Commands.h"
#include "host/DefaultSample.h"
#include "host/Failure.h"
#include "host/FileCheck.h"
#include "host/Interrupt.h"
#include "host/KeyReader.h"
#include "host/PlayLoop.h"
#include "host/PlayerSource.h"
#include "host/PngFile.h"
#include "host/TerminalView.h"
#include "platform/extensions.h"

namespace pictavo {
namespace {

struct PlayOptions {
  std::optional<std::string> file;
  bool sized = false;
  int width = 0;
  int height = 0;
  bool fast = false;
  bool terminal = false;
  std::optional<std::string> outFolder;
};

// Nothing when the options were read, else the exit code to leave with (help or a usage failure).
std::optional<int> ParsePlayOptions(const Arguments& arguments, PlayOptions* options) {
  bool optionsEnded = false;
  for (size_t at = 0; at < arguments.size();) {
    const std::string& argument = arguments[at];
    std::string value;
    bool missing = false;
    if (!optionsEnded && IsHelp(argument)) {
      PrintHelp("play");
      return kExitOk;
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      ++at;
    } else if (!optionsEnded && argument == "--fast") {
      options->fast = true;
      ++at;
    } else if (!optionsEnded && argument == "--terminal") {
      options->terminal = true;
      ++at;
    } else if (!optionsEnded && TakeValue(arguments, &at, "--size", &value, &missing)) {
      if (missing) return UsageFailure("play", "--size needs a value WxH");
      if (!ParseSize(value, &options->width, &options->height)) {
        return UsageFailure("play", "--size '" + value + "' is not WxH with each from 1 to " +
                                        std::to_string(kMaxExtent));
      }
      options->sized = true;
    } else if (!optionsEnded && TakeValue(arguments, &at, "--out", &value, &missing)) {
      if (missing || value.empty()) return UsageFailure("play", "--out needs a folder");
      options->outFolder = value;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      return UsageFailure("play", "unknown option '" + argument + "'");
    } else {
      if (options->file) return UsageFailure("play", "more than one FILE given");
      options->file = argument;
      ++at;
    }
  }
  return std::nullopt;
}

// The folder for snapshots: made when missing. Empty when it is there, else the reason.
std::string PrepareOutFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  const int error = errno;
  struct stat status {};
  if (error == EEXIST && ::stat(folder.c_str(), &status) == 0) {
    return S_ISDIR(status.st_mode) ? std::string() : "is not a directory";
  }
  return "cannot be made (" + DescribeErrno(error) + ")";
}

// Where the frames go: the terminal, PNG files, lines on stdout, in that order.
class PlayOutputs : public FrameObserver {
 public:
  PlayOutputs(int width, int height, TerminalView* view, std::optional<std::string> outFolder, bool lines)
      : width(width), height(height), view(view), outFolder(std::move(outFolder)), lines(lines) {}

  bool FrameShown(HWND window, int index, DWORD timeMs, WPARAM wParam) override {
    if (lines) {
      std::printf("frame %d %lu %lu\n", index, static_cast<unsigned long>(timeMs), static_cast<unsigned long>(wParam));
      std::fflush(stdout);
    }
    if (view == nullptr && !outFolder) return true;
    RgbPicture picture;
    if (!ReadClientArea(window, width, height, &picture)) {
      ReportFailure("window", "cannot be read back");
      return Fail();
    }
    if (view != nullptr && !view->Draw(picture)) {
      ReportFailure("stdout", "cannot be written");
      return Fail();
    }
    if (outFolder) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%04d.png", index);
      const std::string path = *outFolder + name;
      std::string reason;
      if (!WritePng(path, picture, &reason)) {
        ReportFailure(path, reason);
        return Fail();
      }
    }
    return true;
  }

  bool Failed() const { return failed; }

 private:
  bool Fail() {
    failed = true;
    return false;
  }

  int width;
  int height;
  TerminalView* view;
  std::optional<std::string> outFolder;
  bool lines;
  bool failed = false;
};

int PlayFile(const PlayOptions& options, const std::string& path, const std::string& shownName) {
  if (const std::string reason = CheckPictureFile(path); !reason.empty()) {
    ReportFailure(shownName, reason);
    return kExitFailed;
  }
  if (options.outFolder) {
    if (const std::string reason = PrepareOutFolder(*options.outFolder); !reason.empty()) {
      ReportFailure(*options.outFolder, reason);
      return kExitFailed;
    }
  }
  PlayerSource source;
  SourceFailure failure;
  IPlayer* player = source.CreatePlayer(&failure);
  if (player == nullptr) {
    ReportFailure(failure.subject, failure.reason);
    return kExitFailed;
  }
  if (options.fast) PvSetVirtualClock(TRUE);

  const bool terminal = options.terminal || ::isatty(STDOUT_FILENO);
  PlayLoop loop(player);
  PictureFacts facts;
  std::string reason;
  if (!loop.Open(AbsolutePath(path), &facts, &reason)) {
    ReportFailure(shownName, reason);
    return kExitFailed;
  }
  int width = facts.width;
  int height = facts.height;
  if (options.sized) {
    width = options.width;
    height = options.height;
  } else if (terminal) {
    FitToTerminal(facts.width, facts.height, QueryTerminalSize(STDOUT_FILENO), &width, &height);
  }
  if (width < 1 || height < 1 || width > kMaxExtent || height > kMaxExtent) {
    ReportFailure(shownName, "is " + std::to_string(facts.width) + "x" + std::to_string(facts.height) +
                                 ", more than a window can show (use --size)");
    return kExitFailed;
  }
  if (!loop.MakeWindow(width, height, &reason)) {
    ReportFailure(shownName, reason);
    return kExitFailed;
  }
  loop.SetRectangle(width, height);

  std::unique_ptr<TerminalView> view;
  if (terminal) view = std::make_unique<TerminalView>(STDOUT_FILENO);
  PlayOutputs outputs(width, height, view.get(), options.outFolder, !terminal && !options.outFolder);
  // On a terminal a real-time play stays on its last frame until q or Ctrl-C.
  const bool hold = terminal && !options.fast;
  KeyReader keys;
  if (hold) keys.Start(loop.Window());
  const PlayOutcome outcome = loop.Play(outputs, hold);
  keys.Stop();
  if (outcome == PlayOutcome::kFailed) {
    ReportFailure(shownName, "cannot be played");
    return kExitFailed;
  }
  return outputs.Failed() ? kExitFailed : kExitOk;
}

}  // namespace

int RunPlay(const Arguments& arguments) {
  PlayOptions options;
  if (const std::optional<int> leave = ParsePlayOptions(arguments, &options)) return *leave;
  InstallInterruptHandler();
  std::string path;
  std::string shownName;
  if (options.file) {
    path = *options.file;
    shownName = path;
  } else {
    std::string subject;
    std::string reason;
    if (!WriteDefaultSample(&path, &subject, &reason)) {
      ReportFailure(subject, reason);
      return kExitFailed;
    }
    shownName = std::string("default sample ") + kDefaultSampleName;
  }
  const int result = PlayFile(options, path, shownName);
  RestoreAll();
  return result;
}

}  // namespace pictavo
