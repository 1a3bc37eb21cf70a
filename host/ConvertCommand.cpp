// pictavo convert: a picture loaded into the image store as the player loads it, one frame (for GIF,
// the frames from it on) saved through the store's SaveFrame, after the edit steps of ConvertEdit.h.
// The output is written under a temporary name beside OUT and renamed over it only when the save
// succeeded, so a failed conversion leaves no partial file and an existing OUT as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "host/Commands.h"
#include "host/ConvertEdit.h"
#include "host/Failure.h"
#include "host/FileCheck.h"
#include "host/Interrupt.h"

namespace pictavo {
namespace {

constexpr char kCommand[] = "convert";

// The loaded picture goes where the player puts it.
constexpr int kSlot = 0;
// What the store's writers take: a frame of at most 255 x 255 for the phone formats (one byte each
// way), at most 100 frames for a GIF animation.
constexpr int kMaxMonoExtent = 255;
constexpr int kMaxGifFrames = 100;
// A GIF loop count: 0 for ever, 1 once, n times up to the 65535 repeats that the loop block holds.
constexpr long kMaxLoopCount = 65536;
constexpr long kMaxQuality = 100;
// A frame number is at most this many digits; larger numbers are no frame of any file.
constexpr size_t kMaxFrameDigits = 9;
// The temporary name ".OUT.XXXXXX" keeps this much of OUT's name, so that it stays a valid name.
constexpr size_t kMaxTemporaryStem = 200;

struct Format {
  const char* name;  // as --format takes it
  const char* shown;  // in messages
  int code;           // SaveFrame's
};

constexpr Format kFormats[] = {
    {"gif", "GIF", kSaveGIF},  {"jpeg", "JPEG", kSaveJPEG},         {"bmp", "BMP", kSaveBMP},
    {"png", "PNG", kSavePNG},  {"ota", "OTA bitmap", kSaveOTABitmap}, {"wbmp", "WBMP", kSaveWBMP},
};

// The extensions of OUT that choose a format, the module's own file filter among them.
struct Extension {
  const char* extension;
  const char* format;
};
constexpr Extension kExtensions[] = {
    {"gif", "gif"}, {"jpg", "jpeg"}, {"jpeg", "jpeg"}, {"jfif", "jpeg"}, {"bmp", "bmp"},  {"png", "png"},
    {"otb", "ota"}, {"ota", "ota"},  {"obm", "ota"},   {"wbmp", "wbmp"}, {"wbm", "wbmp"},
};

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

const Format* FormatNamed(const std::string& name) {
  std::string wanted = Lower(name);
  if (wanted == "jpg") wanted = "jpeg";
  if (wanted == "otb") wanted = "ota";
  for (const Format& format : kFormats) {
    if (wanted == format.name) return &format;
  }
  return nullptr;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

const Format* FormatOfExtension(const std::string& path) {
  const std::string name = BaseName(path);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return nullptr;
  const std::string extension = Lower(name.substr(dot + 1));
  for (const Extension& e : kExtensions) {
    if (extension == e.extension) return FormatNamed(e.format);
  }
  return nullptr;
}

// A decimal number of at most `digits` digits, nothing else.
bool ParseNumber(const std::string& text, size_t digits, long* value) {
  if (text.empty() || text.size() > digits) return false;
  long result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  *value = result;
  return true;
}

struct ConvertOptions {
  std::vector<std::string> files;
  const Format* format = nullptr;
  long frame = 0;
  std::optional<long> quality;
  std::optional<long> loop;
  bool noDither = false;
  EditSteps edits;
};

// Nothing when the options were read, else the exit code to leave with (help or a usage failure).
std::optional<int> ParseConvertOptions(const Arguments& arguments, ConvertOptions* options) {
  bool optionsEnded = false;
  for (size_t at = 0; at < arguments.size();) {
    const std::string& argument = arguments[at];
    std::string value;
    bool missing = false;
    long number = 0;
    if (!optionsEnded && IsHelp(argument)) {
      PrintHelp(kCommand);
      return kExitOk;
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      ++at;
    } else if (!optionsEnded && argument == "--no-dither") {
      options->noDither = true;
      ++at;
    } else if (!optionsEnded && TakeValue(arguments, &at, "--format", &value, &missing)) {
      if (missing) return UsageFailure(kCommand, "--format needs a value gif, jpeg, bmp, png, ota or wbmp");
      options->format = FormatNamed(value);
      if (options->format == nullptr) {
        return UsageFailure(kCommand, "--format '" + value + "' is not gif, jpeg, bmp, png, ota or wbmp");
      }
    } else if (!optionsEnded && TakeValue(arguments, &at, "--frame", &value, &missing)) {
      if (missing) return UsageFailure(kCommand, "--frame needs a value N");
      if (!ParseNumber(value, kMaxFrameDigits, &number)) {
        return UsageFailure(kCommand, "--frame '" + value + "' is not a frame number (0, 1, ...)");
      }
      options->frame = number;
    } else if (!optionsEnded && TakeValue(arguments, &at, "--quality", &value, &missing)) {
      if (missing) return UsageFailure(kCommand, "--quality needs a value from 0 to 100");
      if (!ParseNumber(value, 3, &number) || number > kMaxQuality) {
        return UsageFailure(kCommand, "--quality '" + value + "' is not a number from 0 to 100");
      }
      options->quality = number;
    } else if (!optionsEnded && TakeValue(arguments, &at, "--loop", &value, &missing)) {
      if (missing) return UsageFailure(kCommand, "--loop needs a value from 0 to 65536");
      if (!ParseNumber(value, 5, &number) || number > kMaxLoopCount) {
        return UsageFailure(kCommand, "--loop '" + value + "' is not a number from 0 (for ever) to 65536");
      }
      options->loop = number;
    } else if (!optionsEnded && TakeValue(arguments, &at, "--background", &value, &missing)) {
      if (missing) return UsageFailure(kCommand, "--background needs a value #RRGGBB");
      COLORREF colour = 0;
      if (!ParseColour(value, &colour)) {
        return UsageFailure(kCommand, "--background '" + value + "' is not a colour #RRGGBB");
      }
      options->edits.background = colour;
    } else if (!optionsEnded && TakeValue(arguments, &at, "--scale", &value, &missing)) {
      if (missing) return UsageFailure(kCommand, "--scale needs a value P or PxQ");
      if (!ParseScale(value, &options->edits.scaleHorizontal, &options->edits.scaleVertical)) {
        return UsageFailure(kCommand, "--scale '" + value + "' is not P or PxQ (percentages from 1 on)");
      }
    } else if (!optionsEnded && TakeValue(arguments, &at, "--mirror", &value, &missing)) {
      if (missing) return UsageFailure(kCommand, "--mirror needs a value h, v or hv");
      if (!ParseMirror(value, &options->edits.mirrorHorizontal, &options->edits.mirrorVertical)) {
        return UsageFailure(kCommand, "--mirror '" + value + "' is not h, v or hv");
      }
    } else if (!optionsEnded && TakeValue(arguments, &at, "--tile", &value, &missing)) {
      if (missing) return UsageFailure(kCommand, "--tile needs a value WxH");
      if (!ParseSize(value, &options->edits.tileWidth, &options->edits.tileHeight)) {
        return UsageFailure(kCommand, "--tile '" + value + "' is not WxH (each from 1 to " +
                                          std::to_string(kMaxExtent) + ")");
      }
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      return UsageFailure(kCommand, "unknown option '" + argument + "'");
    } else {
      options->files.push_back(argument);
      ++at;
    }
  }
  if (options->files.size() < 2) return UsageFailure(kCommand, "IN and OUT are needed");
  if (options->files.size() > 2) return UsageFailure(kCommand, "more than IN and OUT given");
  if (options->files[1].empty()) return UsageFailure(kCommand, "OUT is empty");
  if (options->format == nullptr) {
    options->format = FormatOfExtension(options->files[1]);
    if (options->format == nullptr) {
      return UsageFailure(kCommand, "the format of '" + options->files[1] +
                                        "' is not known by its extension (use --format)");
    }
  }
  return std::nullopt;
}

// Where the output goes and the mode it gets. An existing OUT keeps its mode; a link to a file
// stays a link, and the file it names is replaced.
struct Destination {
  std::string path;
  mode_t mode = 0;
};

// Empty when OUT may be written, else the reason.
std::string PrepareDestination(const std::string& out, Destination* destination) {
  destination->path = out;
  struct stat status {};
  if (::stat(out.c_str(), &status) != 0) {
    if (errno != ENOENT) return "cannot be written (" + DescribeErrno(errno) + ")";
    // A new file gets the mode that creating it would give.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    destination->mode = 0666 & ~mask;
    return {};
  }
  if (S_ISDIR(status.st_mode)) return "is a directory";
  if (!S_ISREG(status.st_mode)) return "is not a regular file";
  destination->mode = status.st_mode & 07777;
  struct stat link {};
  if (::lstat(out.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* target = ::realpath(out.c_str(), nullptr);
    if (target == nullptr) return "cannot be written (" + DescribeErrno(errno) + ")";
    destination->path = target;
    std::free(target);
  }
  return {};
}

// SIGINT and SIGTERM wait while the interrupt handler's record of the temporary file changes.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The unfinished output beside the destination, removed unless it was renamed into place, also when
// Ctrl-C ends the command.
class TemporaryOutput {
 public:
  ~TemporaryOutput() { Remove(); }

  // Empty when the file was made, else the reason.
  std::string Create(const Destination& destination) {
    const std::string directory = DirectoryOf(destination.path);
    const std::string stem = BaseName(destination.path).substr(0, kMaxTemporaryStem);
    std::vector<char> name;
    const std::string pattern = directory + "/." + stem + ".XXXXXX";
    name.assign(pattern.begin(), pattern.end());
    name.push_back('\0');
    SignalsHeld held;
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
      if (errno == ENOENT) return "cannot be written (the directory " + directory + " does not exist)";
      return "cannot be written (" + DescribeErrno(errno) + ")";
    }
    ::close(fd);
    path_ = name.data();
    NoteTemporaryFile(path_.c_str(), nullptr);
    return {};
  }

  const std::string& Path() const { return path_; }

  // Gives the file its mode, puts it on the disk and renames it over the destination. Empty when it is
  // in place, else the reason.
  std::string Commit(const Destination& destination) {
    if (::chmod(path_.c_str(), destination.mode) != 0) return "cannot be written (" + DescribeErrno(errno) + ")";
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot be written (" + DescribeErrno(errno) + ")";
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced) return "cannot be written (" + DescribeErrno(syncError) + ")";
    SignalsHeld held;
    if (::rename(path_.c_str(), destination.path.c_str()) != 0) {
      return "cannot be written (" + DescribeErrno(errno) + ")";
    }
    path_.clear();
    NoteTemporaryFile(nullptr, nullptr);
    return {};
  }

  void Remove() {
    if (path_.empty()) return;
    SignalsHeld held;
    ::unlink(path_.c_str());
    path_.clear();
    NoteTemporaryFile(nullptr, nullptr);
  }

 private:
  std::string path_;
};

// The line "OUT: reducing frame k of n", then "OUT: coding frame k of n", on a terminal's stderr while
// a GIF's frames are reduced to the palette and coded: the export tells of each frame reduced, then of
// each frame coded.
struct ProgressLine {
  std::string out;
  bool shown = false;

  static void Told(int done, int total, void* context) {
    auto* line = static_cast<ProgressLine*>(context);
    const int frames = total / 2;
    if (frames <= 0 || done <= 0) return;
    const bool reducing = done <= frames;
    const int frame = reducing ? done : std::min(done - frames, frames);
    std::fprintf(stderr, "\r%s: %s frame %d of %d\x1b[K", line->out.c_str(), reducing ? "reducing" : "coding", frame,
                 frames);
    std::fflush(stderr);
    line->shown = true;
    NoteProgressLine(true);
  }

  void Clear() {
    if (!shown) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown = false;
    NoteProgressLine(false);
  }
};

// The frames that SaveGIFFile takes from `first` on: as far as they go without a gap.
int FramesFrom(CZBitmapUtil& store, int first) {
  int count = 0;
  while (first + count < kMaxFrames && store.GetFrameBitmap(kSlot, first + count) != nullptr) ++count;
  return count;
}

// The reason of a failed save, from the store's code and the errno that the writer left.
std::string SaveFailure(int32_t code, const Format& format, int error) {
  const std::string exportFailed = std::string("the ") + format.shown + " export failed";
  switch (code) {
    case kErrorCannotWrite:
    case kErrorEncoderFailed:
      return "cannot be written (" + (error != 0 ? DescribeErrno(error) : exportFailed) + ")";
    case kErrorDrawingFailed:
      return "cannot be written (not enough memory)";
    case kErrorCannotOpen:
      return "cannot be written (the written file cannot be read back)";
    case kErrorNoPicture:
      return std::string("cannot be written (the ") + format.shown + " export cannot take the frames)";
    default:
      return "cannot be written (" + exportFailed + ")";
  }
}

int Convert(const ConvertOptions& options) {
  const std::string& in = options.files[0];
  const std::string& out = options.files[1];
  const Format& format = *options.format;

  if (const std::string reason = CheckPictureFile(in); !reason.empty()) {
    ReportFailure(in, reason);
    return kExitFailed;
  }
  Destination destination;
  if (const std::string reason = PrepareDestination(out, &destination); !reason.empty()) {
    ReportFailure(out, reason);
    return kExitFailed;
  }

  CZBitmapUtil store;
  if (store.LoadImageFile(in.c_str(), kSlot, 0) == nullptr) {
    ReportFailure(in, "no decoder accepted it");
    return kExitFailed;
  }
  const int frame = int(options.frame);
  if (options.frame >= kMaxFrames || store.GetFrameBitmap(kSlot, frame) == nullptr) {
    ReportFailure(in, "has no frame " + std::to_string(options.frame) + " (it has " +
                          std::to_string(store.GetFrameCount(kSlot)) + ")");
    return kExitFailed;
  }
  // The frames that the save writes: for GIF those from the frame on, else the frame alone.
  const int frames = format.code == kSaveGIF ? FramesFrom(store, frame) : 1;
  if (format.code == kSaveGIF && frames > kMaxGifFrames) {
    ReportFailure(out, std::to_string(frames) + " frames from frame " + std::to_string(frame) +
                           " on are more than the " + std::to_string(kMaxGifFrames) + " that a GIF is written with");
    return kExitFailed;
  }
  if (options.edits.Any()) {
    if (const std::string reason = ApplyEditSteps(store, options.edits, frame, frames); !reason.empty()) {
      ReportFailure(in, reason);
      return kExitFailed;
    }
  }
  const int width = store.GetWidth(kSlot);
  const int height = store.GetHeight(kSlot);
  const std::string tooLarge = std::to_string(width) + " x " + std::to_string(height) + " is larger than the " +
                               std::to_string(kMaxMonoExtent) + " x " + std::to_string(kMaxMonoExtent) + " that " +
                               format.shown + " holds";
  if ((format.code == kSaveWBMP || format.code == kSaveOTABitmap) &&
      (width > kMaxMonoExtent || height > kMaxMonoExtent)) {
    ReportFailure(out, tooLarge);
    return kExitFailed;
  }
  if (format.code == kSaveGIF) {
    if (options.loop) store.SetGIFLoopCount(int32_t(*options.loop));
    if (options.noDither) store.SetGIFDither(0);
  }
  if (format.code == kSaveJPEG && options.quality) store.SetJPEGQuality(int32_t(*options.quality));

  InstallInterruptHandler();
  TemporaryOutput temporary;
  if (const std::string reason = temporary.Create(destination); !reason.empty()) {
    ReportFailure(out, reason);
    return kExitFailed;
  }
  ProgressLine progress{out};
  if (format.code == kSaveGIF && ::isatty(STDERR_FILENO)) store.SetGIFProgress(ProgressLine::Told, &progress);
  errno = 0;
  const int written = store.SaveFrame(temporary.Path().c_str(), format.code, kSlot, frame);
  const int error = errno;
  progress.Clear();
  store.SetGIFProgress(nullptr, nullptr);
  if (written <= 0) {
    temporary.Remove();
    ReportFailure(out, store.lastError == kErrorTooLargeForMono ? tooLarge : SaveFailure(store.lastError, format, error));
    return kExitFailed;
  }
  if (const std::string reason = temporary.Commit(destination); !reason.empty()) {
    temporary.Remove();
    ReportFailure(out, reason);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int RunConvert(const Arguments& arguments) {
  ConvertOptions options;
  if (const std::optional<int> leave = ParseConvertOptions(arguments, &options)) return *leave;
  const int result = Convert(options);
  RestoreAll();
  return result;
}

}  // namespace pictavo
