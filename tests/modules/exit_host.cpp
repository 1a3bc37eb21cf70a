// PvExitHost: a host that loads and frees modules as its arguments say and then ends without freeing
// what is still loaded, as many hosts do:
//   load:PATH   LoadLibraryA(PATH)
//   free:PATH   FreeLibrary of the module loaded from PATH
//   free-at-exit:PATH  the same from an exit handler of the host's, registered now (one PATH at most)
//   exit        std::exit(0) at once, from inside the loop
// and, after the last argument, a return from main. Exit code 0, or 2 when a load or free failed.
// Before all that it arms and kills a timer, so that its thread's message queue exists.
#include <cstdlib>
#include <string>

#include "platform/win32.h"

namespace {

const std::string* freedAtExit = nullptr;  // never freed: read during exit

void FreeAtExit() { FreeLibrary(GetModuleHandleA(freedAtExit->c_str())); }

}  // namespace

int main(int argc, char** argv) {
  // A host's thread has used its message queue long before it ends.
  (void)KillTimer(nullptr, SetTimer(nullptr, 0, USER_TIMER_MINIMUM, nullptr));
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "exit") std::exit(0);
    const size_t colon = argument.find(':');
    const std::string verb = argument.substr(0, colon);
    const std::string path = colon == std::string::npos ? std::string() : argument.substr(colon + 1);
    if (verb == "load" && LoadLibraryA(path.c_str()) != nullptr) continue;
    if (verb == "free" && FreeLibrary(GetModuleHandleA(path.c_str()))) continue;
    if (verb == "free-at-exit" && freedAtExit == nullptr && std::atexit(FreeAtExit) == 0) {
      freedAtExit = new std::string(path);
      continue;
    }
    return 2;
  }
  return 0;
}
