/*
 * Reads standard input on a separate thread and posts a request to the window for each key
 * completed. Start changes the terminal's mode before that thread exists, and Stop joins it before
 * restoring the mode. Of the members, Run touches only stopping.
 */
#include "host/KeyReader.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/InterruptPosix.h"
#include "host/KeyDecoder.h"
#include "host/PlayLoop.h"
#include "host/TerminalResize.h"

namespace pictavo {
namespace {

// How often the thread looks whether it should stop.
constexpr int kPollMs = 100;

}  // namespace

struct KeyReader::State {
  termios savedMode{};
  bool modeChanged = false;
};

KeyReader::KeyReader() : state(std::make_unique<State>()) {}

KeyReader::~KeyReader() { Stop(); }

void KeyReader::Start(HWND window, bool terminalSize) {
  // Going on while the thread runs would save the changed mode as the one to restore.
  if (thread.joinable()) return;
  const int resizeFd = terminalSize ? WatchTerminalResize() : -1;
  if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &state->savedMode) == 0) {
    termios keys = state->savedMode;
    keys.c_lflag &= tcflag_t(~(ICANON | ECHO));  // ISIG stays: Ctrl-C is still SIGINT
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) {
      state->modeChanged = true;
      NoteSavedInputMode(&state->savedMode);
    }
  }
  stopping = false;
  thread = std::thread([this, window, resizeFd] { Run(window, resizeFd); });
}

// The destructor calls this again after an explicit Stop; joinable and modeChanged make the second
// call harmless.
void KeyReader::Stop() {
  stopping = true;
  if (thread.joinable()) thread.join();
  if (state->modeChanged) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &state->savedMode);
    // Cleared only once the mode is back, so an interrupt in between still finds it on record.
    NoteSavedInputMode(nullptr);
    state->modeChanged = false;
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
    // A hang-up counts as ready: the read then returns 0 and reports the end of the input, where
    // skipping it would make poll return at once, over and over.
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
