#include "host/TerminalResize.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace pictavo {
namespace {

// The pipe the handler writes a byte to: the one thing it may do safely.
int resizePipe[2] = {-1, -1};

void OnResize(int) {
  const int saved = errno;
  const char byte = 1;
  ssize_t ignored = ::write(resizePipe[1], &byte, 1);  // a full pipe has a resize waiting already
  (void)ignored;
  errno = saved;
}

}  // namespace

int WatchTerminalResize() {
  static const int fd = [] {
    if (::pipe2(resizePipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction action {};
    action.sa_handler = OnResize;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGWINCH, &action, nullptr) != 0) return -1;
    return resizePipe[0];
  }();
  return fd;
}

bool TakeTerminalResize(int fd) {
  bool resized = false;
  char bytes[64];
  while (::read(fd, bytes, sizeof bytes) > 0) resized = true;
  return resized;
}

}  // namespace pictavo
