#include "host/Console.h"
#include "platform/win32.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace pictavo {
namespace {

HANDLE Output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

bool StandardOutputIsTerminal() { return IsConsole(Output()); }

TerminalSize QueryTerminalSize() {
  TerminalSize size;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(Output(), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns > 0 && rows > 0) {
      size.columns = columns;
      size.rows = rows;
    }
  }
  return size;
}

std::string PrepareTerminalOutput() {
  HANDLE output = Output();
  DWORD mode = 0;
  // Output that is no console (a file, a pipe) takes the sequences as bytes, as on any system.
  if (!GetConsoleMode(output, &mode)) return {};
  // Windows 10 and later read colour sequences once they are asked to; older consoles refuse.
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
      SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    SetConsoleOutputCP(CP_UTF8);
    return {};
  }
  return "this console does not show colour sequences (the terminal view needs Windows 10 or later)";
}

bool WriteStandardOutput(const char* bytes, size_t size) {
  HANDLE output = Output();
  size_t done = 0;
  while (done < size) {
    const DWORD chunk = size - done > (1u << 20) ? (1u << 20) : DWORD(size - done);
    DWORD written = 0;
    if (!WriteFile(output, bytes + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

}  // namespace pictavo
