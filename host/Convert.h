// pictavo convert in parts: the formats it writes (ConvertFormats.cpp), its options (ConvertCommand.cpp),
// one conversion (ConvertFile.cpp) and many in worker processes (ConvertBatch.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/ConvertEdit.h"

namespace pictavo {

inline constexpr char kConvertCommand[] = "convert";
// IN or OUT "-": standard input or output.
inline constexpr char kStandardStream[] = "-";

struct Format {
  const char* name;       // as --format takes it
  const char* shown;      // in messages
  const char* extension;  // of the files --out-dir names
  int code;               // SaveFrame's
};

// The format of --format's value ("jpg" and "otb" too), in any case; null for none.
const Format* FormatNamed(const std::string& name);
// The format that OUT's extension names; null for none.
const Format* FormatOfExtension(const std::string& path);
// The format an input keeps when --format names none: what its bytes say, else its extension.
const Format* OwnFormat(const std::string& in);
// The last part of a path (BaseName, host/SystemFiles.h) without its extension.
std::string StemOf(const std::string& path);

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

// One conversion from IN to OUT ("-" for standard input or output); the exit code, after one line on
// standard error for a failure.
int ConvertFile(const std::string& in, const std::string& out, const Format& format, const ConvertOptions& options);

// Every file of options.files into options.outDirectory, in worker processes; the exit code.
int ConvertMany(const ConvertOptions& options);

}  // namespace pictavo
