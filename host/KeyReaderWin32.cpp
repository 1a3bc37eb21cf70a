// Keys on Windows: from the console as key events (the arrows, Home, Page Up and Down and Escape as
// their virtual keys), or as bytes from a pipe or a file, read the way a terminal sends them. The
// console's size is looked at as often, since a console tells no resize of its window.
#include <vector>

#include "host/Console.h"
#include "host/KeyDecoder.h"
#include "host/KeyReader.h"
#include "host/PlayLoop.h"

namespace pictavo {
namespace {

constexpr DWORD kPollMs = 100;

// The request for a key pressed on the console, or 0.
UINT ConsoleKey(const KEY_EVENT_RECORD& key) {
  switch (key.wVirtualKeyCode) {
    case 'Q':
    case VK_ESCAPE:
      return kQuitRequest;
    case VK_SPACE:
    case 'P':
      return kPauseRequest;
    case 'A':
      return kStretchRequest;
    case VK_HOME:
      return kRestartRequest;
    case VK_RIGHT:
    case VK_NEXT:
      return kNextRequest;
    case VK_LEFT:
    case VK_PRIOR:
      return kPreviousRequest;
    default:
      return 0;
  }
}

bool SameSize(TerminalSize a, TerminalSize b) { return a.columns == b.columns && a.rows == b.rows; }

}  // namespace

struct KeyReader::State {};

KeyReader::KeyReader() : state(std::make_unique<State>()) {}

KeyReader::~KeyReader() { Stop(); }

void KeyReader::Start(HWND window, bool terminalSize) {
  if (thread.joinable()) return;
  stopping = false;
  thread = std::thread([this, window, terminalSize] { Run(window, terminalSize ? 1 : -1); });
}

void KeyReader::Stop() {
  stopping = true;
  if (thread.joinable()) thread.join();
}

void KeyReader::Run(HWND window, int resizeFd) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode);
  const DWORD type = console ? FILE_TYPE_CHAR : GetFileType(input);
  KeyDecoder decoder;
  TerminalSize size = QueryTerminalSize();
  bool inputOpen = input != nullptr && input != INVALID_HANDLE_VALUE;
  if (!inputOpen) PostMessageA(window, kInputClosed, 0, 0);
  while (!stopping) {
    if (resizeFd >= 0) {
      const TerminalSize now = QueryTerminalSize();
      if (!SameSize(now, size)) {
        size = now;
        PostMessageA(window, kTerminalResized, 0, 0);
      }
    }
    if (!inputOpen) {
      if (resizeFd < 0) return;
      Sleep(kPollMs);
      continue;
    }
    if (console) {
      if (WaitForSingleObject(input, kPollMs) != WAIT_OBJECT_0) continue;
      INPUT_RECORD records[16];
      DWORD got = 0;
      if (!ReadConsoleInputW(input, records, 16, &got)) {
        inputOpen = false;
        PostMessageA(window, kInputClosed, 0, 0);
        continue;
      }
      for (DWORD i = 0; i < got; ++i) {
        if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
        if (const UINT request = ConsoleKey(records[i].Event.KeyEvent); request != 0) {
          PostMessageA(window, request, 0, 0);
        }
      }
      continue;
    }
    if (type == FILE_TYPE_PIPE) {
      DWORD available = 0;
      if (PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) && available == 0) {
        Sleep(kPollMs);
        continue;
      }
    }
    char bytes[64];
    DWORD got = 0;
    if (!ReadFile(input, bytes, sizeof bytes, &got, nullptr) || got == 0) {
      inputOpen = false;
      PostMessageA(window, kInputClosed, 0, 0);
      continue;
    }
    for (DWORD i = 0; i < got; ++i) {
      if (const UINT request = decoder.Feed(bytes[i]); request != 0) PostMessageA(window, request, 0, 0);
    }
  }
}

}  // namespace pictavo
