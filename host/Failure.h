// How the pictavo command reports a failure: one line on stderr naming what failed and why, and the
// exit code that says what kind of failure it was.
#pragma once

#include <string>

namespace pictavo {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;    // a file, the module or an output could not be handled
constexpr int kExitUsage = 2;     // the command line was wrong
constexpr int kExitInterrupted = 130;  // Ctrl-C, as a shell reports SIGINT

// The warning for a picture that is shown only as far as its file goes.
constexpr const char* kEndsEarly = "the picture data ends early";

// The warning for an animation of which fewer frames could be made than its file holds.
std::string DescribeFramesMade(int made, int held);

// Writes "pictavo: SUBJECT: REASON" on stderr.
void ReportFailure(const std::string& subject, const std::string& reason);

// Writes "pictavo: COMMAND: PROBLEM (see 'pictavo COMMAND --help')" on stderr and gives kExitUsage.
int UsageFailure(const std::string& command, const std::string& problem);

}  // namespace pictavo
