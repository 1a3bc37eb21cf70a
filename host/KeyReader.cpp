#include "host/KeyReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/Interrupt.h"
#include "host/PlayLoop.h"
#include "host/TerminalResize.h"

namespace pictavo {
namespace {

// How often the thread looks whether it should stop.
constexpr int kPollMs = 100;

// What a terminal sends for the keys of the view: single characters, and control sequences
// (ESC [ ... final) for the arrows, Home and the page keys. Escape alone cannot be told from the start
// of a sequence, so it is no key here.
class KeyDecoder {
 public:
  // The request for the key that this byte completes, or 0.
  UINT Feed(char byte) {
    if (state == kGround) {
      if (byte == '\x1b') {
        state = kEscape;
        return 0;
      }
      switch (byte) {
        case 'q':
        case 'Q':
          return kQuitRequest;
        case ' ':
        case 'p':
          return kPauseRequest;
        case 'a':
          return kStretchRequest;
        default:
          return 0;
      }
    }
    if (state == kEscape) {
      state = byte == '[' || byte == 'O' ? kSequence : kGround;
      number = 0;
      return 0;
    }
    if (byte >= '0' && byte <= '9') {
      number = number * 10 + (byte - '0');
      if (number > 1000) state = kGround;  // no key of ours has such a number
      return 0;
    }
    if (byte == ';') return 0;
    state = kGround;
    switch (byte) {
      case 'C':
        return kNextRequest;
      case 'D':
        return kPreviousRequest;
      case 'H':
        return kRestartRequest;
      case '~':
        return number == 6 ? kNextRequest : number == 5 ? kPreviousRequest : number == 1 || number == 7 ? kRestartRequest : 0;
      default:
        return 0;
    }
  }

 private:
  enum State { kGround, kEscape, kSequence };
  State state = kGround;
  int number = 0;
};

}  // namespace

KeyReader::~KeyReader() { Stop(); }

void KeyReader::Start(HWND window, bool terminalSize) {
  if (thread.joinable()) return;
  const int resizeFd = terminalSize ? WatchTerminalResize() : -1;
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
  thread = std::thread([this, window, resizeFd] { Run(window, resizeFd); });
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

void KeyReader::Run(HWND window, int resizeFd) {
  KeyDecoder decoder;
  bool inputOpen = true;
  while (!stopping) {
    // A descriptor of -1 is not waited on.
    pollfd ready[2] = {{inputOpen ? STDIN_FILENO : -1, POLLIN, 0}, {resizeFd, POLLIN, 0}};
    const int count = ::poll(ready, 2, kPollMs);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    if (count == 0) continue;
    if (resizeFd >= 0 && (ready[1].revents & POLLIN) != 0 && TakeTerminalResize(resizeFd)) {
      PostMessageA(window, kTerminalResized, 0, 0);
    }
    if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char key = 0;
    const ssize_t got = ::read(STDIN_FILENO, &key, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      PostMessageA(window, kInputClosed, 0, 0);
      if (resizeFd < 0) return;
      inputOpen = false;  // the terminal's resizes still come
      continue;
    }
    if (const UINT request = decoder.Feed(key); request != 0) PostMessageA(window, request, 0, 0);
  }
}

}  // namespace pictavo
