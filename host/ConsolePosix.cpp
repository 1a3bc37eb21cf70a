/*
 * Answers the console questions with POSIX calls on standard output's descriptor, keeping no state
 * between calls.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "host/Console.h"

namespace pictavo {

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

TerminalSize QueryTerminalSize() {
  TerminalSize size;
  winsize window{};
  // A terminal may report 0 columns or rows; the 80 x 24 defaults then stand.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
    size.columns = window.ws_col;
    size.rows = window.ws_row;
  }
  return size;
}

std::string PrepareTerminalOutput() { return {}; }

bool WriteStandardOutput(const char* bytes, size_t size) {
  size_t done = 0;
  // write may take only part of the bytes, so the loop goes on from done.
  while (done < size) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += size_t(written);
  }
  return true;
}

}  // namespace pictavo
