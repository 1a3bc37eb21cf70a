// MessageBoxA and the owner it is usually given. There is no screen to show a box on and no user to
// answer it: the box becomes one line on the standard error stream, "CAPTION: TEXT" with the text's
// line breaks turned into spaces, and is answered at once, as if OK had been pressed.
#include <cstdio>
#include <string>

#include "platform/core/calls.h"
#include "platform/win32.h"

namespace {

// The caption Windows gives a box that names none.
constexpr char kDefaultCaption[] = "Error";

// The box as one line: CR LF, a lone CR and a lone LF each become one space.
std::string BoxLine(const char* text, const char* caption) {
  std::string line(caption != nullptr ? caption : kDefaultCaption);
  line += ": ";
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    if (*p == '\r') {
      line += ' ';
      if (p[1] == '\n') ++p;
    } else if (*p == '\n') {
      line += ' ';
    } else {
      line += *p;
    }
  }
  line += '\n';
  return line;
}

}  // namespace

PVAPI int WINAPI MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT) {
  if (pv::EnterCall("MessageBoxA")) return 0;
  const std::string line = BoxLine(lpText, lpCaption);
  // One write, so that lines of two threads do not mix.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return IDOK;
}

// No window is ever activated: there is no input, so no window holds the focus.
PVAPI HWND WINAPI GetActiveWindow(void) { return nullptr; }
