// pictavo play: files in a real host window, shown in a desktop window or in the terminal,
// snapshotted as PNG files, or told frame by frame on stdout.
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "host/ClientPixels.h"
#include "host/Commands.h"
#include "host/DefaultSample.h"
#include "host/Failure.h"
#include "host/FileCheck.h"
#include "host/FolderFiles.h"
#include "host/HostWindow.h"
#include "host/Interrupt.h"
#include "host/KeyReader.h"
#include "host/LoopCount.h"
#include "host/PlatformExtras.h"
#include "host/PlayLoop.h"
#include "host/PlayerSource.h"
#include "host/PngFile.h"
#include "host/SystemFiles.h"
#include "host/TerminalView.h"
#include "host/WindowView.h"

namespace pictavo {
namespace {

struct PlayOptions {
  std::vector<std::string> files;
  bool sized = false;
  int width = 0;
  int height = 0;
  bool fast = false;
  bool terminal = false;
  bool window = false;
  bool loop = false;
  bool once = false;
  bool stretch = false;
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
    } else if (!optionsEnded && argument == "--window") {
      options->window = true;
      ++at;
    } else if (!optionsEnded && argument == "--loop") {
      options->loop = true;
      ++at;
    } else if (!optionsEnded && argument == "--once") {
      options->once = true;
      ++at;
    } else if (!optionsEnded && argument == "--stretch") {
      options->stretch = true;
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
      options->files.push_back(argument);
      ++at;
    }
  }
  if (options->window && (options->terminal || options->outFolder)) {
    return UsageFailure("play", "--window shows the picture itself, without --terminal or --out");
  }
  if (options->loop && options->outFolder) return UsageFailure("play", "--loop would write snapshots without end");
  if (options->loop && options->once) return UsageFailure("play", "--loop and --once ask for opposite things");
  return std::nullopt;
}

// Where the frames go: the desktop window, the terminal, PNG files, lines on stdout, in that order.
class PlayOutputs : public FrameObserver {
 public:
  PlayOutputs(int width, int height, WindowView* window, TerminalView* terminal, std::optional<std::string> outFolder,
              std::string snapshotPrefix, bool lines)
      : width(width),
        height(height),
        window(window),
        terminal(terminal),
        outFolder(std::move(outFolder)),
        snapshotPrefix(std::move(snapshotPrefix)),
        lines(lines) {}

  bool FrameShown(HWND hostWindow, int index, DWORD timeMs, WPARAM wParam) override {
    if (lines) {
      std::printf("frame %d %lu %lu\n", index, static_cast<unsigned long>(timeMs), static_cast<unsigned long>(wParam));
      std::fflush(stdout);
    }
    return Present(hostWindow, index);
  }

  // A resize shows the frame again in the window and the terminal; snapshots are of frames only.
  bool Resized(HWND hostWindow, int newWidth, int newHeight) override {
    width = newWidth;
    height = newHeight;
    return Present(hostWindow, std::nullopt);
  }

  // Said once a file: what is shown is not the whole animation.
  void FramesMissing(int made, int held) override {
    if (missingName.empty() || missingTold == nullptr || *missingTold) return;
    *missingTold = true;
    ReportFailure(missingName, DescribeFramesMade(made, held));
  }
  void WarnOfMissingFrames(std::string name, bool* told) {
    missingName = std::move(name);
    missingTold = told;
  }

  void PauseChanged(bool paused) override {
    if (window != nullptr) window->SetTitle(paused ? title + " (paused)" : title);
  }

  // A picture fitted to the terminal is fitted again, drawn on a cleared screen; one of the size
  // asked for (--size) stays as it is.
  bool TerminalResized(int* newWidth, int* newHeight) override {
    if (terminal == nullptr || !fitToTerminal) return false;
    terminal->Clear();
    FitToTerminal(pictureWidth, pictureHeight, QueryTerminalSize(), newWidth, newHeight);
    return true;
  }

  // The window's title while the play goes on (the view's title is set by the session).
  void SetTitle(std::string text) { title = std::move(text); }
  // The picture's own size, to fit it to a terminal that changes its size.
  void FitToTerminalOnResize(int pictureW, int pictureH) {
    fitToTerminal = true;
    pictureWidth = pictureW;
    pictureHeight = pictureH;
  }

  bool Failed() const { return failed; }
  int Width() const { return width; }
  int Height() const { return height; }

 private:
  bool Fail() {
    failed = true;
    return false;
  }

  // The client area in the window and the terminal, and with a frame's index its snapshot.
  bool Present(HWND hostWindow, std::optional<int> snapshotIndex) {
    if (window != nullptr && !window->Show(hostWindow, width, height)) {
      ReportFailure("window", "cannot be read back");
      return Fail();
    }
    const bool snapshot = snapshotIndex && outFolder;
    if (terminal == nullptr && !snapshot) return true;
    RgbPicture picture;
    if (!ReadClientArea(hostWindow, width, height, &picture)) {
      ReportFailure("window", "cannot be read back");
      return Fail();
    }
    if (terminal != nullptr && !terminal->Draw(picture)) {
      ReportFailure("stdout", "cannot be written");
      return Fail();
    }
    if (snapshot) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%04d.png", *snapshotIndex);
      const std::string path = JoinPath(*outFolder, snapshotPrefix + name);
      std::string reason;
      if (!WritePng(path, picture, &reason)) {
        ReportFailure(path, reason);
        return Fail();
      }
    }
    return true;
  }

  int width;
  int height;
  WindowView* window;
  TerminalView* terminal;
  std::optional<std::string> outFolder;
  std::string snapshotPrefix;
  std::string missingName;
  bool* missingTold = nullptr;
  bool lines;
  bool failed = false;
  std::string title;
  bool fitToTerminal = false;
  int pictureWidth = 0;
  int pictureHeight = 0;
};

// A file of the command line: the path to open and the name that messages give it.
struct PlayFile {
  std::string path;
  std::string shownName;
  bool warned = false;  // its warning has been given
  bool framesWarned = false;  // that some of its frames could not be made has been said
};

// The player, its window and the view, and the file that is open; the files of the command line are
// played in turn, or, when a person watches, moved through by keys.
class PlaySession {
 public:
  PlaySession(const PlayOptions& options, std::vector<PlayFile> files) : options(options), files(std::move(files)) {}

  int Run() {
    if (options.outFolder) {
      if (const std::string reason = MakeFolder(*options.outFolder); !reason.empty()) {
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
    if (options.fast) UseVirtualClock();
    loop = std::make_unique<PlayLoop>(player);
    loop->SetStretch(options.stretch);
    const bool listed = OpenFolders();
    if (files.empty()) {
      loop.reset();  // the player goes while its module is loaded
      return kExitFailed;
    }
    useWindow = options.window || (!options.terminal && !options.outFolder && DisplayNamed());
    useTerminal = !useWindow && (options.terminal || StandardOutputIsTerminal());
    // In a window, or on a terminal in real time, the last frame stays until the person leaves.
    watched = useWindow || (useTerminal && !options.fast);
    int result = watched ? Watch() : PlayInTurn();
    if (!listed && result == kExitOk && !watched) result = kExitFailed;
    keys.Stop();
    loop.reset();
    return result;
  }

 private:
  // Puts the pictures of every folder among the files in its place. False when a folder could not
  // be listed or holds no picture (reported).
  bool OpenFolders() {
    const std::string filter = loop->ImageFilter();
    bool allListed = true;
    std::vector<PlayFile> expanded;
    for (PlayFile& file : files) {
      if (!IsFolder(file.path)) {
        expanded.push_back(std::move(file));
        continue;
      }
      std::vector<std::string> pictures;
      std::string reason;
      if (!ListPictures(file.path, filter, &pictures, &reason)) {
        ReportFailure(file.shownName, reason);
        allListed = false;
        continue;
      }
      for (std::string& picture : pictures) expanded.push_back({picture, picture});
    }
    files = std::move(expanded);
    return allListed;
  }

  // Opens files[at]; false with its failure reported or, when `reason` is given, put there.
  bool OpenAt(size_t at, std::string* reason = nullptr) {
    PlayFile& file = files[at];
    std::string why = CheckPictureFile(file.path);
    if (why.empty() && loop->Open(AbsolutePath(file.path), &facts, &why)) {
      current = at;
      if (facts.endsEarly && !file.warned) ReportFailure(file.shownName, kEndsEarly);
      file.warned = true;
      return true;
    }
    if (reason != nullptr) {
      *reason = why;
    } else {
      ReportFailure(file.shownName, why);
    }
    return false;
  }

  // The size of the window for the open file: the view's for this picture, --size, or the picture's
  // (fitted to a terminal). False with the failure reported when no window can have it.
  bool ChooseSize(int* width, int* height) {
    if (view != nullptr) {
      view->FitToPicture(options.sized ? options.width : facts.width, options.sized ? options.height : facts.height,
                         !options.sized, width, height);
    } else if (options.sized) {
      *width = options.width;
      *height = options.height;
    } else if (useTerminal) {
      FitToTerminal(facts.width, facts.height, QueryTerminalSize(), width, height);
    } else {
      *width = facts.width;
      *height = facts.height;
    }
    if (*width < 1 || *height < 1 || *width > kMaxExtent || *height > kMaxExtent) {
      ReportFailure(files[current].shownName, "is " + std::to_string(facts.width) + "x" +
                                                  std::to_string(facts.height) +
                                                  ", more than a window can show (use --size)");
      return false;
    }
    return true;
  }

  // How often an animation plays: as --loop or --once say, else as the file asks while a person
  // watches; snapshots and frame lines are of one play.
  int LoopCount() const {
    if (options.loop) return kLoopForEver;
    if (options.once || !watched) return kLoopOnce;
    return kFileLoopCount;
  }

  // Plays the open file in a window of its size; the outcome, or kFailed with the failure reported.
  PlayOutcome PlayCurrent(const std::string& snapshotPrefix) {
    int width = 0;
    int height = 0;
    if (!ChooseSize(&width, &height)) return PlayOutcome::kFailed;
    std::string reason;
    const bool made = loop->Window() != nullptr;
    if (!loop->MakeWindow(width, height, &reason) || (made && !SetClientSize(loop->Window(), width, height))) {
      ReportFailure(files[current].shownName, made && reason.empty() ? "the window cannot take its size" : reason);
      return PlayOutcome::kFailed;
    }
    loop->SetLayout(width, height);
    if (view != nullptr) view->Attach(loop->Window());
    if (useTerminal && terminal == nullptr) {
      if (const std::string why = PrepareTerminalOutput(); !why.empty()) {
        ReportFailure("terminal", why);
        return PlayOutcome::kFailed;
      }
      terminal = std::make_unique<TerminalView>();
    }
    if (watched && !useWindow) keys.Start(loop->Window(), useTerminal);
    PlayOutputs outputs(width, height, view.get(), terminal.get(), options.outFolder, snapshotPrefix,
                        !useWindow && !useTerminal && !options.outFolder);
    outputs.SetTitle(Title());
    outputs.WarnOfMissingFrames(files[current].shownName, &files[current].framesWarned);
    if (useTerminal && !options.sized) outputs.FitToTerminalOnResize(facts.width, facts.height);
    const PlayOutcome outcome = loop->Play(outputs, watched, LoopCount(), view.get(), options.fast);
    if (outcome == PlayOutcome::kFailed) ReportFailure(files[current].shownName, "cannot be played");
    if (outputs.Failed()) return PlayOutcome::kFailed;
    return outcome;
  }

  // Every file once, one after the other; a file that fails is reported and the next one played.
  int PlayInTurn() {
    int result = kExitOk;
    for (size_t at = 0; at < files.size(); ++at) {
      std::string prefix;
      if (files.size() > 1) {
        if (!options.outFolder && !useTerminal) std::printf("file %s\n", files[at].shownName.c_str());
        prefix = "file-" + std::to_string(at + 1) + "-";
      }
      if (!OpenAt(at)) {
        result = kExitFailed;
        continue;
      }
      const PlayOutcome outcome = PlayCurrent(prefix);
      loop->Close();
      if (outcome == PlayOutcome::kFailed || outcome == PlayOutcome::kObserverStop) return kExitFailed;
      if (outcome == PlayOutcome::kQuit) break;
    }
    return result;
  }

  // The first file that opens, then what the keys ask for, until the person leaves.
  int Watch() {
    size_t first = 0;
    while (first < files.size() && !OpenAt(first)) ++first;
    if (first == files.size()) return kExitFailed;
    if (useWindow) {
      std::string reason;
      bool unreachable = false;
      view = OpenWindowView(Title(), options.sized ? options.width : facts.width,
                            options.sized ? options.height : facts.height, !options.sized, &reason, &unreachable);
      if (view == nullptr) {
        if (unreachable) {
          std::fprintf(stderr, "pictavo: %s\n", reason.c_str());
        } else {
          ReportFailure("window", reason);
        }
        // Without a window asked for by name, a terminal at hand shows the picture.
        if (options.window || !StandardOutputIsTerminal()) return kExitFailed;
        useWindow = false;
        useTerminal = true;
        watched = !options.fast;
        if (!watched) {
          loop->Close();
          return PlayInTurn();
        }
      }
    }
    for (;;) {
      const PlayOutcome outcome = PlayCurrent("");
      switch (outcome) {
        case PlayOutcome::kEnded:
        case PlayOutcome::kQuit:
          return kExitOk;
        case PlayOutcome::kFailed:
        case PlayOutcome::kObserverStop:
          return kExitFailed;
        case PlayOutcome::kNextFile:
        case PlayOutcome::kPreviousFile:
        case PlayOutcome::kOtherFile:
          if (!Switch(outcome)) return kExitFailed;
          break;
      }
    }
  }

  // Opens the file that the outcome asks for in place of the open one. One that fails leaves its
  // reason in the title and the file before open again. False when not even that one opens.
  bool Switch(PlayOutcome outcome) {
    const size_t before = current;
    std::string reason;
    bool opened = false;
    std::string tried;
    loop->Close();
    if (outcome == PlayOutcome::kOtherFile) {
      tried = view != nullptr ? view->TakeDroppedFile() : std::string();
      if (tried.empty()) return OpenAt(before);
      files.push_back({tried, tried});
      opened = OpenAt(files.size() - 1, &reason);
      if (!opened) files.pop_back();
    } else {
      if (files.size() == 1) return OpenAt(before);
      const size_t count = files.size();
      const size_t next = outcome == PlayOutcome::kNextFile ? (before + 1) % count : (before + count - 1) % count;
      tried = files[next].shownName;
      opened = OpenAt(next, &reason);
    }
    if (opened) {
      if (view != nullptr) view->SetTitle(Title());
      return true;
    }
    if (view != nullptr) view->SetTitle("pictavo: " + tried + ": " + reason);
    return OpenAt(before);
  }

  // The file's title, and with several files which of them it is: "logo.gif — 2 of 5".
  std::string Title() const {
    std::string title = facts.title.empty() ? files[current].shownName : facts.title;
    if (files.size() > 1) {
      title += " \xe2\x80\x94 " + std::to_string(current + 1) + " of " + std::to_string(files.size());
    }
    return title;
  }

  const PlayOptions& options;
  std::vector<PlayFile> files;
  std::unique_ptr<PlayLoop> loop;
  std::unique_ptr<WindowView> view;
  std::unique_ptr<TerminalView> terminal;
  KeyReader keys;
  PictureFacts facts;
  size_t current = 0;
  bool useWindow = false;
  bool useTerminal = false;
  bool watched = false;
};

}  // namespace

int RunPlay(const Arguments& arguments) {
  PlayOptions options;
  if (const std::optional<int> leave = ParsePlayOptions(arguments, &options)) return *leave;
  if (options.window && !DisplayNamed()) {
    ReportFailure("window", "no display to show a window on (DISPLAY and WAYLAND_DISPLAY are not set)");
    return kExitFailed;
  }
  InstallInterruptHandler();
  std::vector<PlayFile> files;
  for (const std::string& file : options.files) files.push_back({file, file});
  if (files.empty()) {
    PlayFile sample;
    std::string subject;
    std::string reason;
    if (!WriteDefaultSample(&sample.path, &subject, &reason)) {
      ReportFailure(subject, reason);
      return kExitFailed;
    }
    sample.shownName = std::string("default sample ") + kDefaultSampleName;
    files.push_back(sample);
  }
  const int result = PlaySession(options, std::move(files)).Run();
  RestoreAll();
  return result;
}

}  // namespace pictavo
