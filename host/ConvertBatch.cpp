// Many conversions at once: every input into DIR/NAME.EXT, up to -j N at a time in worker processes
// (host/System.h), each failing file with its own line while the others go on.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/Commands.h"
#include "host/Convert.h"
#include "host/Failure.h"
#include "host/FileCheck.h"
#include "host/Interrupt.h"
#include "host/LoadFailure.h"
#include "host/System.h"
#include "host/SystemFiles.h"

namespace pictavo {
namespace {

// The "k of n" line on a terminal while a batch runs.
void ShowCount(size_t done, size_t total) {
  std::fprintf(stderr, "\r%zu of %zu\x1b[K", done, total);
  std::fflush(stderr);
  NoteProgressLine(true);
}

}  // namespace

int ConvertMany(const ConvertOptions& options) {
  const std::string& directory = *options.outDirectory;
  if (const std::string reason = CheckOutputFolder(directory); !reason.empty()) {
    ReportFailure(directory, reason);
    return kExitFailed;
  }
  struct Job {
    std::string in;
    std::string out;
    const Format* format;
  };
  std::vector<Job> jobs;
  std::map<std::string, std::string> writers;  // output name -> the input that writes it
  for (const std::string& in : options.files) {
    const Format* format = options.format != nullptr ? options.format : OwnFormat(in);
    // An input whose format cannot be told fails alone, when its turn comes.
    const std::string out = JoinPath(directory, StemOf(in) + "." + (format != nullptr ? format->extension : ""));
    if (format != nullptr) {
      const auto [at, added] = writers.emplace(out, in);
      if (!added) {
        return UsageFailure(kConvertCommand, "'" + at->second + "' and '" + in + "' would both be written to '" + out + "'");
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
    // The workers together stay within the ceiling that one conversion has.
    ShareMemoryCeiling(workers);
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


}  // namespace pictavo
