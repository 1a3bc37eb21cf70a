// pictavo info: the facts of pictures as a host learns them: GetInputFileInfo for the size, play time
// and title, and a play on the virtual clock for the number of frames (one, plus one for every
// WM_PLAYER_PROGRESS).
#include <cstdio>

#include "host/Commands.h"
#include "host/Failure.h"
#include "host/FileCheck.h"
#include "host/Json.h"
#include "host/LoopCount.h"
#include "host/PlayLoop.h"
#include "host/PlayerSource.h"
#include "host/PlatformExtras.h"

namespace pictavo {
namespace {

struct PictureReport {
  std::string file;
  PictureFacts facts;
  int frames = 0;
};

class FrameCounter : public FrameObserver {
 public:
  bool FrameShown(HWND, int index, DWORD, WPARAM) override {
    frames = index + 1;
    return true;
  }
  int frames = 0;
};

// An animation also tells how often it plays; a still picture has nothing to repeat.
void PrintLine(const PictureReport& report) {
  const std::string loops = report.frames > 1 ? ", plays " + DescribeLoopCount(report.facts.loopCount) : "";
  std::printf("%s: %dx%d, %d %s, %lu ms%s, title %s\n", report.file.c_str(), report.facts.width, report.facts.height,
              report.frames, report.frames == 1 ? "frame" : "frames",
              static_cast<unsigned long>(report.facts.playTimeMs), loops.c_str(), report.facts.title.c_str());
}

void PrintJson(const std::vector<PictureReport>& reports) {
  std::string text = "[";
  for (size_t i = 0; i < reports.size(); ++i) {
    const PictureReport& r = reports[i];
    text += i == 0 ? "\n" : ",\n";
    text += "  {\"file\": " + JsonString(r.file) + ", \"width\": " + std::to_string(r.facts.width) +
            ", \"height\": " + std::to_string(r.facts.height) + ", \"frames\": " + std::to_string(r.frames) +
            ", \"playTimeMs\": " + std::to_string(r.facts.playTimeMs) +
            ", \"loopCount\": " + std::to_string(r.frames > 1 ? r.facts.loopCount : kLoopOnce) +
            ", \"title\": " + JsonString(r.facts.title) +
            "}";
  }
  text += reports.empty() ? "]\n" : "\n]\n";
  std::fputs(text.c_str(), stdout);
}

}  // namespace

int RunInfo(const Arguments& arguments) {
  std::vector<std::string> files;
  bool json = false;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && IsHelp(argument)) {
      PrintHelp("info");
      return kExitOk;
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument == "--json") {
      json = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      return UsageFailure("info", "unknown option '" + argument + "'");
    } else {
      files.push_back(argument);
    }
  }
  if (files.empty()) return UsageFailure("info", "no FILE given");

  PlayerSource source;
  SourceFailure failure;
  IPlayer* player = source.CreatePlayer(&failure);
  if (player == nullptr) {
    ReportFailure(failure.subject, failure.reason);
    return kExitFailed;
  }
  // Frames are counted, not watched: the play runs in no time, and nothing is drawn, since no
  // rectangle is set.
  UseVirtualClock();
  PlayLoop loop(player);
  std::string reason;
  if (!loop.MakeWindow(1, 1, &reason)) {
    ReportFailure("window", reason);
    return kExitFailed;
  }

  bool anyFailed = false;
  std::vector<PictureReport> reports;
  for (const std::string& file : files) {
    PictureReport report{file, {}, 0};
    reason = CheckPictureFile(file);
    if (reason.empty() && !loop.Open(AbsolutePath(file), &report.facts, &reason) && reason.empty()) {
      reason = "cannot be opened";
    }
    if (reason.empty()) {
      FrameCounter counter;
      if (report.facts.endsEarly) ReportFailure(file, kEndsEarly);
      // Once, whatever the file asks: the frames are counted, not watched.
      if (loop.Play(counter, false, kLoopOnce) == PlayOutcome::kFailed) reason = "cannot be played";
      report.frames = counter.frames;
      // What was made is shown; that it is not the whole animation is said once.
      if (reason.empty() && report.frames < report.facts.framesInFile) {
        ReportFailure(file, DescribeFramesMade(report.frames, report.facts.framesInFile));
      }
    }
    loop.Close();
    if (!reason.empty()) {
      std::fflush(stdout);  // the lines keep the order of the files
      ReportFailure(file, reason);
      anyFailed = true;
      continue;
    }
    if (json) {
      reports.push_back(report);
    } else {
      PrintLine(report);
    }
  }
  if (json) PrintJson(reports);
  return anyFailed ? kExitFailed : kExitOk;
}

}  // namespace pictavo
