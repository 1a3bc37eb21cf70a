// One conversion: a picture loaded into the image store as the player loads it, one frame (for GIF,
// the frames from it on) saved through the store's SaveFrame, after the edit steps of ConvertEdit.h.
// A PNG keeps its transparency: the host reads it with libpng (host/PngAlpha.h), carries the alpha
// through the edit steps and writes an RGBA PNG itself; other formats lay the picture over white.
// The output is written where nobody sees it and moved over OUT only when the save succeeded
// (host/OutputFile.h).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bitmaputil/ZBitmapUtil.h"
#include "host/Convert.h"
#include "host/ConvertEdit.h"
#include "host/Failure.h"
#include "host/FileCheck.h"
#include "host/Interrupt.h"
#include "host/LoadFailure.h"
#include "host/LoopCount.h"
#include "host/OutputFile.h"
#include "host/PngAlpha.h"
#include "host/SystemFiles.h"
#include "host/System.h"
#include "host/WideText.h"

namespace pictavo {
namespace {

// The loaded picture goes where the player puts it.
constexpr int kSlot = kPictureSlot;
// What the store's writers take: a frame of at most 255 x 255 for the phone formats (one byte each
// way); a GIF animation of as many frames as the store holds.
constexpr int kMaxMonoExtent = 255;
constexpr int kGifFrameLimit = kMaxFrames;
// What people expect of a JPEG when they name no quality; the store keeps its own default for its
// other callers.
constexpr int kDefaultJpegQuality = 90;
constexpr COLORREF kWhite = RGB(255, 255, 255);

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
  // The store takes whole names in the system's code page: the system's picture decoder takes no
  // name relative to the current folder.
  std::string storePath;
  if (std::string reason = ModulePath(AbsolutePath(path), &storePath); !reason.empty()) return reason;
  const size_t ceiling = ApplyMemoryCeiling();
  if (SniffFormat(path) != "png") {
    return store.LoadImageFile(storePath.c_str(), kSlot, 0) != nullptr ? std::string() : DescribeLoadFailure(path, ceiling);
  }
  // The store's PNG loader takes no transparency but that of 8-bit RGBA, brings some colour values of
  // RGB one level down and takes no depth below 8 bits: the host's own reading gives what the file
  // holds, and the store's loader has its turn only where libpng refused the host.
  RgbaPicture png;
  std::string reason;
  const PngRead read = ReadPngRgba(path, ceiling, &png, &reason);
  if (read == PngRead::kTooLarge) return DescribeLoadFailure(path, ceiling);
  if (read == PngRead::kFailed) return store.LoadImageFile(storePath.c_str(), kSlot, 0) != nullptr ? std::string() : reason;
  // Both planes first, so that the RGBA rows are gone before the bitmaps are made.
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
  std::vector<BYTE>().swap(bgr);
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
  if (store.GetWidth(kAlphaSlot) != width || store.GetHeight(kAlphaSlot) != height) return false;
  const size_t pixels = size_t(width) * size_t(height);
  picture->width = width;
  picture->height = height;
  picture->rgba.resize(pixels * 4);
  BYTE* rgba = picture->rgba.data();
  // One plane at a time: the colours (blue, green, red), then the alpha of the grey frame.
  std::unique_ptr<BYTE[]> plane(store.GetFramePixels(kSlot, frame));
  if (plane == nullptr) return false;
  for (size_t i = 0; i < pixels; ++i) {
    rgba[4 * i] = plane[3 * i + 2];
    rgba[4 * i + 1] = plane[3 * i + 1];
    rgba[4 * i + 2] = plane[3 * i];
  }
  plane.reset();
  plane.reset(store.GetFramePixels(kAlphaSlot, frame));
  if (plane == nullptr) return false;
  for (size_t i = 0; i < pixels; ++i) rgba[4 * i + 3] = plane[3 * i];
  return true;
}

// Writes the RGBA PNG; empty when written, else the reason.
std::string WriteAlphaPng(CZBitmapUtil& store, int frame, const std::string& path) {
  RgbaPicture picture;
  if (!FrameWithAlpha(store, frame, &picture)) return "cannot be written (not enough memory)";
  FILE* file = OpenFile(path, "wb");
  if (file == nullptr) return "cannot be written (" + DescribeErrno(errno) + ")";
  int error = 0;
  const bool written = WritePngRgba(file, picture, &error);
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return {};
  if (error == 0) error = errno;
  return "cannot be written (" + (error != 0 ? DescribeErrno(error) : std::string("the PNG export failed")) + ")";
}

// COM for the thread while a conversion runs: the store's load chain asks the system's picture
// decoder (OleLoadPicturePath) first, which a system gives only to a thread that has COM.
class ComForThread {
 public:
  ComForThread() : started(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComForThread() {
    if (started) CoUninitialize();
  }
  ComForThread(const ComForThread&) = delete;
  ComForThread& operator=(const ComForThread&) = delete;

 private:
  bool started;
};

}  // namespace

int ConvertFile(const std::string& in, const std::string& out, const Format& format, const ConvertOptions& options) {
  const ComForThread com;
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

  // The loaders show what a file cut short holds; a conversion would pass it off as the whole file.
  if (const std::string reason = DescribeCutShort(path); !reason.empty()) return fail(inShown, reason);
  // The images the file holds, counted before the frames are made, so that the file's bytes and the
  // frames are never in memory at once.
  const int held = WalkGifFile(path).images;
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
  if (held > 1 && made < held) return fail(inShown, DescribeFramesMade(made, held) + " (not enough memory)");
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
  // Sizes of 128 and more in the WBMP standard's form, which every WBMP reader takes.
  if (format.code == kSaveWBMP) store.SetWBMPStandardSizes(1);

  if (alpha && format.code == kSavePNG) {
    if (const std::string reason = WriteAlphaPng(store, frame, output.WritePath()); !reason.empty()) {
      return fail(outShown, reason);
    }
  } else {
    // The store takes names in the system's code page.
    std::string writePath;
    if (std::string reason = ModulePath(output.WritePath(), &writePath); !reason.empty()) return fail(outShown, reason);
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
      written = store.SaveFrame(writePath.c_str(), format.code, kSlot, frame);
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

}  // namespace pictavo
