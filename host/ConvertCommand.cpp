// pictavo convert: a picture loaded into the image store as the player loads it, one frame (for GIF,
// the frames from it on) saved through the store's SaveFrame, after the edit steps of ConvertEdit.h.
// A PNG keeps its transparency: the host reads it with libpng (host/PngAlpha.h), carries the alpha
// through the edit steps and writes an RGBA PNG itself; other formats lay the picture over white.
// The output is written where nobody sees it and moved over OUT only when the save succeeded
// (host/OutputFile.h). Many inputs with --out-dir are converted in worker processes, one file each.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "host/Commands.h"
#include "host/ConvertEdit.h"
#include "host/Failure.h"
#include "host/FileCheck.h"
#include "host/Interrupt.h"
#include "host/LoadFailure.h"
#include "host/OutputFile.h"
#include "host/PngAlpha.h"
#include "host/System.h"
#include "host/WideText.h"

namespace pictavo {
namespace {

constexpr char kCommand[] = "convert";
constexpr char kStandardStream[] = "-";

// The loaded picture goes where the player puts it.
constexpr int kSlot = kPictureSlot;
// What the store's writers take: a frame of at most 255 x 255 for the phone formats (one byte each
// way); a GIF animation of as many frames as the store holds.
constexpr int kMaxMonoExtent = 255;
constexpr int kGifFrameLimit = kMaxFrames;
// A GIF loop count: 0 for ever, 1 once, n times up to the 65535 repeats that the loop block holds.
constexpr long kMaxLoopCount = 65536;
constexpr long kMaxQuality = 100;
// What people expect of a JPEG when they name no quality; the store keeps its own default for its
// other callers.
constexpr int kDefaultJpegQuality = 90;
// A frame number is at most this many digits; larger numbers are no frame of any file.
constexpr size_t kMaxFrameDigits = 9;
constexpr long kMaxWorkers = 256;
constexpr COLORREF kWhite = RGB(255, 255, 255);

struct Format {
  const char* name;       // as --format takes it
  const char* shown;      // in messages
  const char* extension;  // of the files --out-dir names
  int code;               // SaveFrame's
};

constexpr Format kFormats[] = {
    {"gif", "GIF", "gif", kSaveGIF},  {"jpeg", "JPEG", "jpg", kSaveJPEG},           {"bmp", "BMP", "bmp", kSaveBMP},
    {"png", "PNG", "png", kSavePNG},  {"ota", "OTA bitmap", "otb", kSaveOTABitmap}, {"wbmp", "WBMP", "wbmp", kSaveWBMP},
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
  std::optional<std::string> outDirectory;
  const Format* format = nullptr;
  long frame = 0;
  std::optional<long> quality;
  std::optional<long> loop;
  long workers = 0;  // 0: one a processor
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
    if (!optionsEnded && IsVersion(argument)) {
      PrintVersion();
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
      if (missing) return UsageFailure(kCommand, "--background needs a colour (#RRGGBB, #RGB or a name)");
      COLORREF colour = 0;
      if (!ParseColour(value, &colour)) {
        return UsageFailure(kCommand, "--background '" + value + "' is not a colour (#RRGGBB, #RGB or a name)");
      }
      options->edits.background = colour;
    } else if (!optionsEnded && TakeValue(arguments, &at, "--scale", &value, &missing)) {
      if (missing) return UsageFailure(kCommand, "--scale needs a value P% or P%xQ%");
      if (!ParseScale(value, &options->edits.scaleHorizontal, &options->edits.scaleVertical)) {
        return UsageFailure(kCommand, "--scale '" + value + "' is not P% or P%xQ% (percentages from 1 on)");
      }
    } else if (!optionsEnded && TakeValue(arguments, &at, "--resize", &value, &missing)) {
      if (missing) return UsageFailure(kCommand, "--resize needs a value WxH, WxH! or W");
      if (!ParseResize(value, &options->edits.resize)) {
        return UsageFailure(kCommand, "--resize '" + value + "' is not WxH, WxH! or W (each from 1 to " +
                                          std::to_string(kMaxExtent) + ")");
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
    } else if (!optionsEnded && TakeValue(arguments, &at, "--out-dir", &value, &missing)) {
      if (missing || value.empty()) return UsageFailure(kCommand, "--out-dir needs a value DIR");
      options->outDirectory = value;
    } else if (!optionsEnded && (TakeValue(arguments, &at, "--jobs", &value, &missing) ||
                                 TakeValue(arguments, &at, "-j", &value, &missing))) {
      if (missing) return UsageFailure(kCommand, "-j needs a value N");
      if (!ParseNumber(value, 3, &number) || number < 1 || number > kMaxWorkers) {
        return UsageFailure(kCommand, "-j '" + value + "' is not a number from 1 to " + std::to_string(kMaxWorkers));
      }
      options->workers = number;
    } else if (!optionsEnded && argument.size() > 2 && argument.compare(0, 2, "-j") == 0) {
      // -jN, as make takes it.
      if (!ParseNumber(argument.substr(2), 3, &number) || number < 1 || number > kMaxWorkers) {
        return UsageFailure(kCommand, "-j '" + argument.substr(2) + "' is not a number from 1 to " +
                                          std::to_string(kMaxWorkers));
      }
      options->workers = number;
      ++at;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      return UsageFailure(kCommand, "unknown option '" + argument + "'");
    } else {
      options->files.push_back(argument);
      ++at;
    }
  }
  if (options->outDirectory) {
    if (options->files.empty()) return UsageFailure(kCommand, "IN... is needed with --out-dir");
    for (const std::string& file : options->files) {
      if (file == kStandardStream) return UsageFailure(kCommand, "'-' (standard input) is one file, not for --out-dir");
    }
    return std::nullopt;
  }
  if (options->files.size() < 2) return UsageFailure(kCommand, "IN and OUT are needed");
  if (options->files.size() > 2) {
    return UsageFailure(kCommand, "more than IN and OUT given (many files go to --out-dir DIR)");
  }
  if (options->files[1].empty()) return UsageFailure(kCommand, "OUT is empty");
  if (options->format == nullptr) {
    if (options->files[1] == kStandardStream) {
      return UsageFailure(kCommand, "OUT '-' (standard output) needs --format");
    }
    options->format = FormatOfExtension(options->files[1]);
    if (options->format == nullptr) {
      return UsageFailure(kCommand, "the format of '" + options->files[1] +
                                        "' is not known by its extension (use --format)");
    }
  }
  return std::nullopt;
}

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

bool IsUtf8(const std::string& text) {
  BSTR wide = nullptr;
  if (!Utf8ToBstr(text, &wide)) return false;
  SysFreeString(wide);
  return true;
}

// The frames that SaveGIFFile takes from `first` on: as far as they go without a gap.
int FramesFrom(CZBitmapUtil& store, int first) {
  int count = 0;
  while (first + count < kMaxFrames && store.GetFrameBitmap(kSlot, first + count) != nullptr) ++count;
  return count;
}

// The images a GIF file holds, as the animated GIF loader counts them; 0 for a file it cannot read.
int GifImagesInFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  std::vector<BYTE> bytes;
  BYTE block[1 << 16];
  for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) bytes.insert(bytes.end(), block, block + got);
  std::fclose(file);
  auto list = std::make_unique<CZBitmapUtil::GIFFrameList>();
  CZBitmapUtil scratch;
  COLORREF background = 0;
  return scratch.ParseGIFFrames(bytes.data(), bytes.size(), list.get(), &background);
}

// The reason of a failed save, from the store's code and the errno that the writer left.
std::string SaveFailure(int32_t code, const Format& format, int error) {
  const std::string exportFailed = std::string("the ") + format.shown + " export failed";
  switch (code) {
    case kErrorCannotWrite:
    case kErrorEncoderFailed:
    case kErrorNone:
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

// The picture into slot 0 (and its alpha into slot 1), exactly as the file holds it. Empty when
// loaded, else the reason.
std::string LoadPicture(CZBitmapUtil& store, const std::string& path, bool* alpha) {
  *alpha = false;
  const size_t ceiling = ApplyMemoryCeiling();
  const bool loaded = store.LoadImageFile(path.c_str(), kSlot, 0) != nullptr;
  if (SniffFormat(path) != "png") return loaded ? std::string() : DescribeLoadFailure(path, ceiling);
  // The store's PNG loader takes no transparency but that of 8-bit RGBA, brings some colour values of
  // RGB one level down and takes no depth below 8 bits: the host's own reading gives what the file holds.
  RgbaPicture png;
  std::string reason;
  if (!ReadPngRgba(path, ceiling, &png, &reason)) return loaded ? std::string() : reason;
  const size_t pixels = size_t(png.width) * size_t(png.height);
  std::vector<BYTE> bgr(pixels * 3);
  std::vector<BYTE> grey(png.hasAlpha ? pixels * 3 : 0);
  bool transparent = false;
  for (size_t i = 0; i < pixels; ++i) {
    const BYTE* p = &png.rgba[4 * i];
    bgr[3 * i] = p[2];
    bgr[3 * i + 1] = p[1];
    bgr[3 * i + 2] = p[0];
    if (png.hasAlpha) {
      grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = p[3];
      transparent = transparent || p[3] != 255;
    }
  }
  std::vector<uint8_t>().swap(png.rgba);
  if (store.SetFrameFromData(png.width, png.height, bgr.data(), kSlot, 0) != 1) {
    return DescribeLoadFailure(path, ceiling);
  }
  if (transparent) {
    if (store.SetFrameFromData(png.width, png.height, grey.data(), kAlphaSlot, 0) != 1) {
      return "its transparency cannot be kept (not enough memory)";
    }
    *alpha = true;
  }
  return {};
}

// Frame `frame` of slot 0 and its alpha as one RGBA picture; false when a frame cannot be read.
bool FrameWithAlpha(CZBitmapUtil& store, int frame, RgbaPicture* picture) {
  const int width = store.GetWidth(kSlot);
  const int height = store.GetHeight(kSlot);
  std::unique_ptr<BYTE[]> colour(store.GetFramePixels(kSlot, frame));
  std::unique_ptr<BYTE[]> alpha(store.GetFramePixels(kAlphaSlot, frame));
  if (colour == nullptr || alpha == nullptr || store.GetWidth(kAlphaSlot) != width) return false;
  const size_t pixels = size_t(width) * size_t(height);
  picture->width = width;
  picture->height = height;
  picture->rgba.resize(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    BYTE* p = &picture->rgba[4 * i];
    p[0] = colour[3 * i + 2];
    p[1] = colour[3 * i + 1];
    p[2] = colour[3 * i];
    p[3] = alpha[3 * i];
  }
  return true;
}

// Writes the RGBA PNG; empty when written, else the reason.
std::string WriteAlphaPng(CZBitmapUtil& store, int frame, const std::string& path) {
  RgbaPicture picture;
  if (!FrameWithAlpha(store, frame, &picture)) return "cannot be written (not enough memory)";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return "cannot be written (" + DescribeErrno(errno) + ")";
  int error = 0;
  const bool written = WritePngRgba(file, picture, &error);
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return {};
  if (error == 0) error = errno;
  return "cannot be written (" + (error != 0 ? DescribeErrno(error) : std::string("the PNG export failed")) + ")";
}

// One conversion from IN to OUT ("-" for standard input or output); the exit code.
int ConvertFile(const std::string& in, const std::string& out, const Format& format, const ConvertOptions& options) {
  const std::string inShown = in == kStandardStream ? "standard input" : in;
  const std::string outShown = out == kStandardStream ? "standard output" : out;
  const auto fail = [](const std::string& subject, const std::string& reason) {
    ReportFailure(subject, reason);
    return kExitFailed;
  };
  InstallInterruptHandler();
  StandardInputCopy input;
  std::string path = in;
  if (in == kStandardStream) {
    if (StandardInputIsTerminal()) return fail(inShown, "is a terminal (pipe a picture into it)");
    if (const std::string reason = input.Make(); !reason.empty()) return fail(inShown, reason);
    path = input.Path();
  } else if (const std::string reason = CheckPictureFile(in); !reason.empty()) {
    return fail(inShown, reason);
  } else if (!IsUtf8(in)) {
    // The player takes file names as wide text: play and info cannot open such a file, and convert
    // refuses it alike.
    return fail(inShown, "its name is not valid UTF-8");
  }
  OutputFile output;
  if (const std::string reason = output.Open(out); !reason.empty()) return fail(outShown, reason);

  CZBitmapUtil store;
  bool alpha = false;
  if (const std::string reason = LoadPicture(store, path, &alpha); !reason.empty()) return fail(inShown, reason);
  const int frame = int(options.frame);
  if (options.frame >= kMaxFrames || store.GetFrameBitmap(kSlot, frame) == nullptr) {
    return fail(inShown, "has no frame " + std::to_string(options.frame) + " (it has " +
                             std::to_string(store.GetFrameCount(kSlot)) + ")");
  }
  // An animation of which fewer frames were made than the file holds is never saved as if whole.
  const int made = FramesFrom(store, 0);
  // The loaders show what a file cut short holds; a conversion would pass it off as the whole file.
  if (const std::string reason = DescribeCutShort(path); !reason.empty()) return fail(inShown, reason);
  if (SniffFormat(path) == "gif") {
    if (const int held = GifImagesInFile(path); held > 1 && made < held) {
      return fail(inShown, "only " + std::to_string(made) + " of its " + std::to_string(held) +
                               " frames could be made (not enough memory)");
    }
  }
  // The frames that the save writes: for GIF those from the frame on, else the frame alone.
  const int frames = format.code == kSaveGIF ? FramesFrom(store, frame) : 1;
  EditSteps edits = options.edits;
  // A format without alpha shows a transparent picture over white, unless another colour is asked for.
  if (alpha && format.code != kSavePNG && !edits.background) edits.background = kWhite;
  if (edits.Any()) {
    if (const std::string reason = ApplyEditSteps(store, edits, frame, frames, &alpha); !reason.empty()) {
      return fail(inShown, reason);
    }
  }
  const int width = store.GetWidth(kSlot);
  const int height = store.GetHeight(kSlot);
  const std::string tooLarge = std::to_string(width) + " x " + std::to_string(height) + " is larger than the " +
                               std::to_string(kMaxMonoExtent) + " x " + std::to_string(kMaxMonoExtent) + " that " +
                               format.shown + " holds";
  if ((format.code == kSaveWBMP || format.code == kSaveOTABitmap) &&
      (width > kMaxMonoExtent || height > kMaxMonoExtent)) {
    return fail(outShown, tooLarge);
  }
  if (format.code == kSaveGIF) {
    store.SetGIFFrameLimit(kGifFrameLimit);
    if (options.loop) store.SetGIFLoopCount(int32_t(*options.loop));
    if (options.noDither) store.SetGIFDither(0);
  }
  if (format.code == kSaveJPEG) store.SetJPEGQuality(int32_t(options.quality.value_or(kDefaultJpegQuality)));

  if (alpha && format.code == kSavePNG) {
    if (const std::string reason = WriteAlphaPng(store, frame, output.WritePath()); !reason.empty()) {
      return fail(outShown, reason);
    }
  } else {
    ProgressLine progress{outShown};
    if (format.code == kSaveGIF && StandardErrorIsTerminal()) store.SetGIFProgress(ProgressLine::Told, &progress);
    int written = 0;
    int error = 0;
    {
      // The writers' libraries print texts of their own; the one line below says what failed. The GIF
      // writer prints none, and its progress line stays.
      std::optional<QuietStandardError> quiet;
      if (format.code != kSaveGIF) quiet.emplace();
      errno = 0;
      written = store.SaveFrame(output.WritePath().c_str(), format.code, kSlot, frame);
      error = errno;
    }
    progress.Clear();
    store.SetGIFProgress(nullptr, nullptr);
    if (written <= 0) {
      return fail(outShown,
                  store.lastError == kErrorTooLargeForMono ? tooLarge : SaveFailure(store.lastError, format, error));
    }
  }
  if (const std::string reason = output.Commit(); !reason.empty()) return fail(outShown, reason);
  return kExitOk;
}

// The format an input keeps when --format names none: what its bytes say, else its extension.
const Format* OwnFormat(const std::string& in) {
  const std::string sniffed = SniffFormat(in);
  if (!sniffed.empty()) return FormatNamed(sniffed);
  return FormatOfExtension(in);
}

std::string StemOf(const std::string& path) {
  const std::string name = BaseName(path);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The "k of n" line on a terminal while a batch runs.
void ShowCount(size_t done, size_t total) {
  std::fprintf(stderr, "\r%zu of %zu\x1b[K", done, total);
  std::fflush(stderr);
  NoteProgressLine(true);
}

int ConvertMany(const ConvertOptions& options) {
  const std::string& directory = *options.outDirectory;
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) {
    ReportFailure(directory, "cannot be written (" + DescribeErrno(errno) + ")");
    return kExitFailed;
  }
  if (!S_ISDIR(status.st_mode)) {
    ReportFailure(directory, "is not a directory");
    return kExitFailed;
  }
  struct Job {
    std::string in;
    std::string out;
    const Format* format;
  };
  std::vector<Job> jobs;
  std::map<std::string, std::string> writers;  // output name -> the input that writes it
  const std::string prefix = directory.back() == '/' ? directory : directory + "/";
  for (const std::string& in : options.files) {
    const Format* format = options.format != nullptr ? options.format : OwnFormat(in);
    // An input whose format cannot be told fails alone, when its turn comes.
    const std::string out = prefix + StemOf(in) + "." + (format != nullptr ? format->extension : "");
    if (format != nullptr) {
      const auto [at, added] = writers.emplace(out, in);
      if (!added) {
        return UsageFailure(kCommand, "'" + at->second + "' and '" + in + "' would both be written to '" + out + "'");
      }
    }
    jobs.push_back({in, out, format});
  }
  const int workers = int(std::min<size_t>(jobs.size(), options.workers > 0 ? size_t(options.workers)
                                                                             : size_t(ProcessorCount())));
  const bool counting = StandardErrorIsTerminal();
  size_t done = 0;
  size_t failed = 0;
  InstallInterruptHandler();
  if (counting) ShowCount(0, jobs.size());
  const auto run = [&](size_t index) {
    const Job& job = jobs[index];
    if (job.format == nullptr) {
      ReportFailure(job.in, "its format is not known (use --format)");
      return kExitFailed;
    }
    return ConvertFile(job.in, job.out, *job.format, options);
  };
  const auto ended = [&](size_t, int code, const std::string& text) {
    ++done;
    if (code != kExitOk) ++failed;
    if (counting) std::fputs("\r\x1b[K", stderr);
    std::fputs(text.c_str(), stderr);
    if (code != kExitOk && text.empty()) std::fprintf(stderr, "pictavo: a conversion ended with code %d\n", code);
    if (counting) ShowCount(done, jobs.size());
  };
  std::string reason;
  const bool ran = RunWorkers(jobs.size(), workers, run, ended, &reason);
  if (counting) {
    std::fputs("\r\x1b[K", stderr);
    NoteProgressLine(false);
  }
  if (!ran) {
    ReportFailure(directory, reason);
    return kExitFailed;
  }
  return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int RunConvert(const Arguments& arguments) {
  ConvertOptions options;
  if (const std::optional<int> leave = ParseConvertOptions(arguments, &options)) return *leave;
  const int result = options.outDirectory ? ConvertMany(options)
                                          : ConvertFile(options.files[0], options.files[1], *options.format, options);
  RestoreAll();
  return result;
}

}  // namespace pictavo
