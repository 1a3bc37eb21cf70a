// The system functions of host/System.h on Linux (and other POSIX systems where noted).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/FileCheck.h"
#include "host/InterruptPosix.h"
#include "host/System.h"

namespace pictavo {
namespace {

// 64 KiB for each read of standard input.
constexpr size_t kCopyBlock = 1 << 16;
// A job's line on standard error is short; a job that writes more has the rest cut off.
constexpr size_t kMaxErrorText = 1 << 16;

// A relative TMPDIR is ignored: "work" gives "/tmp".
std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] == '/' ? folder : "/tmp";
}

// Everything that can be read from `from`, written to `to`; the errno of the failure, or 0.
int CopyAll(int from, int to) {
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const ssize_t got = ::read(from, block.data(), block.size());
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than asked, so the rest of the block is offered again before the
    // next read.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, block.data() + done, size_t(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += put;
    }
  }
}

std::string ReadAll(int fd) {
  std::string text;
  char block[512];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    // Text past the limit is read and dropped. The test comes before the append, so the last block
    // can go over the limit by up to 511 bytes.
    if (text.size() < kMaxErrorText) text.append(block, size_t(got));
  }
}

}  // namespace

size_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // Where size_t is too narrow for the product, the largest value is returned instead of a wrapped
  // one.
  if (size_t(pages) > SIZE_MAX / size_t(pageSize)) return SIZE_MAX;
  return size_t(pages) * size_t(pageSize);
}

int ProcessorCount() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count >= 1 && count <= INT_MAX ? int(count) : 1;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

QuietStandardError::QuietStandardError() {
  // Text already buffered still goes to the real standard error.
  std::fflush(stderr);
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0) return;
  // The copy gets a descriptor of 3 or above, clear of the standard streams. If it cannot be made,
  // standard error stays as it is, because there would be no way back.
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ >= 0) ::dup2(nowhere, STDERR_FILENO);
  ::close(nowhere);
}

QuietStandardError::~QuietStandardError() {
  if (saved_ < 0) return;
  // What was buffered meanwhile must leave before the old target returns, or it would show up
  // there.
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

// Closing is enough to free a file without a name; a named one must be unlinked. The note is
// withdrawn while path_ still exists.
StandardInputCopy::~StandardInputCopy() {
  if (fd_ >= 0) ::close(fd_);
  if (named_) {
    ::unlink(path_.c_str());
    NoteTemporaryInput(nullptr);
  }
}

std::string StandardInputCopy::Make() {
  const std::string folder = TemporaryFolder();
  // A file without a name, reached through /proc while it is open: nothing stays when the command
  // ends, however it ends.
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    // The file is useful only if its /proc path can be opened by others in the program; without
    // /proc the named file below takes over.
    if (::access(path_.c_str(), R_OK) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  // Also reached when the file system does not support O_TMPFILE.
  if (fd_ < 0) {
    std::string pattern = folder + "/.pictavo-input.XXXXXX";
    // Held from creation until the name is noted, so that no interrupt falls between the two and
    // leaves the file behind.
    InterruptsHeld held;
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) return "cannot be copied to " + folder + " (" + DescribeErrno(errno) + ")";
    path_ = pattern;
    named_ = true;
    NoteTemporaryInput(path_.c_str());
  }
  if (const int error = CopyAll(STDIN_FILENO, fd_); error != 0) {
    return "cannot be copied to " + folder + " (" + DescribeErrno(error) + ")";
  }
  return {};
}

bool RunWorkers(size_t count, int workers, const Job& job, const JobEnded& finished, std::string* reason) {
  struct Running {
    size_t index;
    int errorText;
  };
  // Keyed by process id, which is what waitpid gives back.
  std::map<pid_t, Running> running;
  size_t next = 0;
  while (next < count || !running.empty()) {
    while (next < count && running.size() < size_t(workers)) {
      int pipeEnds[2];
      // A failed pipe or fork ends only this round of starting. While other workers run, the same
      // job is tried again after one of them ends.
      if (::pipe2(pipeEnds, O_CLOEXEC) != 0) break;
      // fork copies unwritten stdio buffers, so without this flush the same output could be
      // written by both processes.
      std::fflush(nullptr);
      InterruptsHeld held;
      const pid_t child = ::fork();
      if (child == 0) {
        // The worker takes signals again: the parent held them only while it noted the worker.
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
        ::sigprocmask(SIG_UNBLOCK, &held, nullptr);
        // Drops the list of workers inherited from the parent; they are not this process's
        // children.
        ForgetWorkers();
        ::close(pipeEnds[0]);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::close(pipeEnds[1]);
        const int code = job(next);
        // _exit flushes nothing and runs none of the parent's exit handlers or destructors, which
        // fork copied too. The job's output is therefore flushed by hand.
        std::fflush(nullptr);
        ::_exit(code);
      }
      ::close(pipeEnds[1]);
      // The parent's write end is closed by now, before the next fork, so later workers do not
      // inherit it and ReadAll can reach the end of the text.
      if (child < 0) {
        ::close(pipeEnds[0]);
        break;
      }
      NoteWorker(child, true);
      running[child] = {next++, pipeEnds[0]};
    }
    if (running.empty()) {
      *reason = "no worker process can be started (" + DescribeErrno(errno) + ")";
      return false;
    }
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended < 0) {
      if (errno == EINTR) continue;
      *reason = "the worker processes were lost (" + DescribeErrno(errno) + ")";
      return false;
    }
    const auto at = running.find(ended);
    // waitpid(-1) also reports children that were not started here.
    if (at == running.end()) continue;
    NoteWorker(ended, false);
    const std::string text = ReadAll(at->second.errorText);
    ::close(at->second.errorText);
    // A worker ended by a signal gets 128 plus its number, as in a shell: signal 9 gives 137.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    finished(at->second.index, code, text);
    running.erase(at);
  }
  return true;
}

}  // namespace pictavo
