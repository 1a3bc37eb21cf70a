// Ctrl-C, Ctrl-Break and the console's closing, on Windows: the console's control handler runs on a
// thread of its own, puts everything right and ends the process with 130.
#include <mutex>
#include <string>

#include "host/Failure.h"
#include "host/Interrupt.h"
#include "host/TextWin32.h"
#include "platform/win32.h"

namespace pictavo {
namespace {

constexpr char kShowCursor[] = "\x1b[0m\x1b[?25h";
constexpr char kClearLine[] = "\r\x1b[K";

std::mutex& Records() {
  static std::mutex records;
  return records;
}
bool cursorHidden = false;
bool progressLineShown = false;
std::string temporaryFile;
std::string temporaryFolder;
std::string temporaryInput;
bool outputInPlace = false;

void Write(DWORD which, const char* text, DWORD size) {
  DWORD written = 0;
  WriteFile(GetStdHandle(which), text, size, &written, nullptr);
}

// Returns whether the terminal view was drawing.
bool Restore() {
  const std::lock_guard<std::mutex> hold(Records());
  const bool drawing = cursorHidden;
  if (cursorHidden) Write(STD_OUTPUT_HANDLE, kShowCursor, sizeof kShowCursor - 1);
  if (progressLineShown) Write(STD_ERROR_HANDLE, kClearLine, sizeof kClearLine - 1);
  cursorHidden = progressLineShown = false;
  if (!temporaryFile.empty()) DeleteFileW(Utf8ToWide(temporaryFile).c_str());
  if (!temporaryFolder.empty()) RemoveDirectoryW(Utf8ToWide(temporaryFolder).c_str());
  if (!temporaryInput.empty()) DeleteFileW(Utf8ToWide(temporaryInput).c_str());
  temporaryFile.clear();
  temporaryFolder.clear();
  temporaryInput.clear();
  return drawing;
}

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // The prompt goes below the picture, not over its last row.
  bool inPlace = false;
  {
    const std::lock_guard<std::mutex> hold(Records());
    inPlace = outputInPlace;
  }
  if (Restore()) Write(STD_OUTPUT_HANDLE, "\n", 1);
  ExitProcess(inPlace ? kExitOk : kExitInterrupted);
  return TRUE;
}

}  // namespace

void InstallInterruptHandler() {
  static const bool installed = SetConsoleCtrlHandler(OnControl, TRUE) != 0;
  (void)installed;
}

void NoteCursorHidden(bool hidden) {
  const std::lock_guard<std::mutex> hold(Records());
  cursorHidden = hidden;
}

// A named copy of standard input, removed at the end.
void NoteTemporaryInput(const char* file) {
  const std::lock_guard<std::mutex> hold(Records());
  temporaryInput = file != nullptr ? file : "";
}

// Once the output is in place, an interrupt no longer makes the command a failure.
void NoteOutputInPlace(bool inPlace) {
  const std::lock_guard<std::mutex> hold(Records());
  outputInPlace = inPlace;
}

void NoteProgressLine(bool shown) {
  const std::lock_guard<std::mutex> hold(Records());
  progressLineShown = shown;
}

void NoteTemporaryFile(const char* file, const char* folder) {
  const std::lock_guard<std::mutex> hold(Records());
  temporaryFile = file != nullptr ? file : "";
  temporaryFolder = folder != nullptr ? folder : "";
}

void RestoreAll() { Restore(); }

}  // namespace pictavo
