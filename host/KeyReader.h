// Keys from standard input while the picture is shown in a terminal: q quits, Space or p pauses and
// goes on, a fills the terminal or keeps the shape, Home starts again, Right and Left (Page Down and
// Up) open the next and the previous file.
// A thread of its own reads them and posts to the host window, since the window's loop is blocked in
// GetMessageA.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "platform/win32.h"

namespace pictavo {

class KeyReader {
 public:
  KeyReader();
  ~KeyReader();  // stops the thread and gives the terminal its input mode back
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  // Starts reading. On a terminal, keys come one at a time without echo; Ctrl-C still raises SIGINT.
  // Posts the requests of PlayLoop.h for the keys, and kInputClosed at the end of the input, to the
  // window; with `terminalSize` also kTerminalResized when the terminal changes its size.
  void Start(HWND window, bool terminalSize);
  void Stop();

 private:
  // resizeFd: where the terminal's resizes are told (-1: they are not watched).
  void Run(HWND window, int resizeFd);

  std::thread thread;
  std::atomic<bool> stopping{false};
  // What the system's reader keeps (the terminal's mode before).
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace pictavo
