// What pictavo needs of the operating system beyond the platform layer, behind small functions so
// that the commands stay the same on every system: the machine's memory and processors, standard
// input and error, and worker processes. host/SystemPosix.cpp implements them for Linux.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pictavo {

// The machine's physical memory in bytes; 0 when it cannot be told.
size_t PhysicalMemoryBytes();
// The processors online; at least 1.
int ProcessorCount();

bool StandardErrorIsTerminal();
bool StandardInputIsTerminal();

// Standard error sent to nowhere while it lives (a library that prints its own texts), and back.
class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

// Standard input copied into a file that has no name where the system allows (else a named one,
// removed when this ends); `Path` opens it. Empty when copied, else the reason.
class StandardInputCopy {
 public:
  ~StandardInputCopy();
  std::string Make();
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
  bool named_ = false;
};

// Runs job(i) for i from 0 to count - 1 in worker processes, at most `workers` at once. Each job's
// exit code and the one line (or nothing) it wrote on standard error come to `finished` in the parent,
// in the order the jobs end. Standard error of the jobs is theirs alone; standard output is shared.
// False when no worker could be started at all (the reason in *reason).
using Job = std::function<int(size_t index)>;
using JobEnded = std::function<void(size_t index, int exitCode, const std::string& errorText)>;
bool RunWorkers(size_t count, int workers, const Job& job, const JobEnded& finished, std::string* reason);

}  // namespace pictavo
