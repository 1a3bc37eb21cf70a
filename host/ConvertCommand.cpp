// pictavo convert's command line: IN OUT, or IN... with --out-dir, the format and the edit steps.
#include <optional>
#include <string>

#include "bitmaputil/ZBitmapUtil.h"
#include "host/Commands.h"
#include "host/Convert.h"
#include "host/ConvertEdit.h"
#include "host/Failure.h"
#include "host/Interrupt.h"

namespace pictavo {
namespace {

constexpr const char* kCommand = kConvertCommand;
// A GIF loop count: 0 for ever, 1 once, n times up to the 65535 repeats that the loop block holds.
constexpr long kMaxLoopCount = 65536;
constexpr long kMaxQuality = 100;
// A frame number is at most this many digits; larger numbers are no frame of any file.
constexpr size_t kMaxFrameDigits = 9;

// A decimal number of at most `digits` digits, nothing else.
bool ParseNumber(const std::string& text, size_t digits, long* value) {
  // The digit limit is what prevents overflow: callers pass at most 9, and 999999999 fits even a
  // 32-bit long. Leading zeros count too, so "0100" is refused where 3 digits are allowed. A sign
  // is refused as a non-digit.
  if (text.empty() || text.size() > digits) return false;
  long result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  *value = result;
  return true;
}

// Nothing when the options were read, else the exit code to leave with (help or a usage failure).
std::optional<int> ParseConvertOptions(const Arguments& arguments, ConvertOptions* options) {
  // Set by the first "--". From then on each argument is a file, even one such as "-j" or a second
  // "--".
  bool optionsEnded = false;
  // The loop header does not advance: a branch either moves `at` itself, has it moved by
  // TakeValue, or returns. A new branch that does none of these would loop for ever.
  for (size_t at = 0; at < arguments.size();) {
    const std::string& argument = arguments[at];
    std::string value;
    bool missing = false;
    long number = 0;
    // Arguments are read from left to right, so an error before --help is reported instead of the
    // help. In "--format --help" the second word is taken as the value and never gets here.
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
      // TakeValue has not moved `at` when the value is missing, so this return, like those in the
      // branches below, also ends the loop. When an option is repeated, the last value wins.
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
      // Kept as an optional, so that a given 0 differs from no --quality at all.
      options->quality = number;
    } else if (!optionsEnded && TakeValue(arguments, &at, "--loop", &value, &missing)) {
      if (missing) return UsageFailure(kCommand, "--loop needs a value from 0 to 65536");
      // Five digits still allow 65537 to 99999, which the second test refuses.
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
      // Both flags are written each time, so "--mirror h --mirror v" ends as v alone; both
      // directions need "hv".
      if (!ParseMirror(value, &options->edits.mirrorHorizontal, &options->edits.mirrorVertical)) {
        return UsageFailure(kCommand, "--mirror '" + value + "' is not h, v or hv");
      }
    } else if (!optionsEnded && TakeValue(arguments, &at, "--tile", &value, &missing)) {
      if (missing) return UsageFailure(kCommand, "--tile needs a value WxH");
      // ParseSize accepts nothing below 1, which leaves a tile width of 0 to mean that no tiling
      // was asked for.
      if (!ParseSize(value, &options->edits.tileWidth, &options->edits.tileHeight)) {
        return UsageFailure(kCommand, "--tile '" + value + "' is not WxH (each from 1 to " +
                                          std::to_string(kMaxExtent) + ")");
      }
    } else if (!optionsEnded && TakeValue(arguments, &at, "--out-dir", &value, &missing)) {
      // "--out-dir=" arrives as an empty value that is not missing, hence the second test.
      if (missing || value.empty()) return UsageFailure(kCommand, "--out-dir needs a value DIR");
      options->outDirectory = value;
    } else if (!optionsEnded && (TakeValue(arguments, &at, "--jobs", &value, &missing) ||
                                 TakeValue(arguments, &at, "-j", &value, &missing))) {
      if (missing) return UsageFailure(kCommand, "-j needs a value N");
      // 0 is refused because workers == 0 already stands for one worker a processor.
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
  // The format may stay null on this path: ConvertMany then picks one for each input by itself.
  if (options->outDirectory) {
    if (options->files.empty()) return UsageFailure(kCommand, "IN... is needed with --out-dir");
    for (const std::string& file : options->files) {
      if (file == kStandardStream) return UsageFailure(kCommand, "'-' (standard input) is one file, not for --out-dir");
    }
    return std::nullopt;
  }
  // The count is settled first, since the checks below read files[1].
  if (options->files.size() < 2) return UsageFailure(kCommand, "IN and OUT are needed");
  if (options->files.size() > 2) {
    return UsageFailure(kCommand, "more than IN and OUT given (many files go to --out-dir DIR)");
  }
  if (options->files[1].empty()) return UsageFailure(kCommand, "OUT is empty");
  // An explicit --format wins over OUT's extension. Past this block the format is never null,
  // which RunConvert relies on when it dereferences it.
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

}  // namespace

int RunConvert(const Arguments& arguments) {
  ConvertOptions options;
  // The test is whether a code is present, not its value, so help and version leave here as well
  // as usage failures.
  if (const std::optional<int> leave = ParseConvertOptions(arguments, &options)) return *leave;
  const int result = options.outDirectory ? ConvertMany(options)
                                          : ConvertFile(options.files[0], options.files[1], *options.format, options);
  // Runs after success and failure alike, as both conversions report failure by their exit code.
  RestoreAll();
  return result;
}

}  // namespace pictavo
