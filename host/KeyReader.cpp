#include "host/KeyReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/Interrupt.h"
#include "host/PlayLoop.h"

namespace pictavo {
namespace {

// How often the thread looks whether it should stop.
constexpr int kPollMs = 100;

}  // namespace

KeyReader::~KeyReader() { Stop(); }

void KeyReader::Start(HWND window) {
  if (thread.joinable()) return;
  if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &savedMode) == 0) {
    termios keys = savedMode;
    keys.c_lflag &= tcflag_t(~(ICANON | ECHO));  // ISIG stays: Ctrl-C is still SIGINT
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) {
      modeChanged = true;
      NoteSavedInputMode(&savedMode);
    }
  }
  stopping = false;
  thread = std::thread([this, window] { Run(window); });
}

void KeyReader::Stop() {
  stopping = true;
  if (thread.joinable()) thread.join();
  if (modeChanged) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    NoteSavedInputMode(nullptr);
    modeChanged = false;
  }
}

void KeyReader::Run(HWND window) {
  while (!stopping) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, kPollMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    char key = 0;
    const ssize_t got = ::read(STDIN_FILENO, &key, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      PostMessageA(window, kInputClosed, 0, 0);
      return;
    }
    if (key == 'q' || key == 'Q') PostMessageA(window, kQuitRequest, 0, 0);
  }
}

}  // namespace pictavo
