/*
 * Formats the command's failure lines for stderr; only UsageFailure also yields an exit code, so
 * callers of ReportFailure return their own.
 */
#include "host/Failure.h"

#include <cstdio>

namespace pictavo {

void ReportFailure(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "pictavo: %s: %s\n", subject.c_str(), reason.c_str());
}

std::string DescribeFramesMade(int made, int held) {
  return "only " + std::to_string(made) + " of its " + std::to_string(held) + " frames could be made";
}

int UsageFailure(const std::string& command, const std::string& problem) {
  // Without a command there is no subject to name, and the hint points to the general help.
  if (command.empty()) {
    std::fprintf(stderr, "pictavo: %s (see 'pictavo --help')\n", problem.c_str());
  } else {
    std::fprintf(stderr, "pictavo: %s: %s (see 'pictavo %s --help')\n", command.c_str(), problem.c_str(),
                 command.c_str());
  }
  return kExitUsage;
}

}  // namespace pictavo
