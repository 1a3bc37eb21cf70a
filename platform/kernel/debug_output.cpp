// OutputDebugStringA. No debugger ever attaches to this platform, so the text normally goes nowhere;
// PICTAVO_DEBUG_OUTPUT may name a file that collects it instead, for tests and for anyone who wants
// to see what the module would have told a debugger. The file is opened, appended to and closed on
// every call, so that it can be read, moved or removed between calls.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/core/calls.h"
#include "platform/win32.h"

namespace {

constexpr char kOutputVariable[] = "PICTAVO_DEBUG_OUTPUT";

// One writer at a time: the texts of two threads never interleave in the file.
std::mutex& OutputMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

PVAPI void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (pv::EnterCall("OutputDebugStringA")) return;  // an injected fault: the text is lost, as without a debugger
  if (lpOutputString == nullptr) return;
  std::lock_guard lock(OutputMutex());
  const char* path = std::getenv(kOutputVariable);
  if (path == nullptr || path[0] == '\0') return;
  std::FILE* file = std::fopen(path, "ab");
  if (file == nullptr) return;
  std::fwrite(lpOutputString, 1, std::strlen(lpOutputString), file);
  std::fclose(file);
}
