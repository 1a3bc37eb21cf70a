// The pictavo command: a host that loads the Pictavo player module the way a media player does.
#include <cstdio>

#include "host/Commands.h"
#include "host/Failure.h"
#include "host/LoadFailure.h"

int main(int argc, char** argv) {
  using namespace pictavo;
  if (argc < 2) return UsageFailure("", "no command given");
  const std::string command = argv[1];
  const Arguments arguments(argv + 2, argv + argc);
  if (IsVersion(command) || (argc > 2 && IsVersion(argv[2]))) {
    PrintVersion();
    return kExitOk;
  }
  // The bitmaps of a small but hostile file cannot push the machine into swap.
  ApplyMemoryCeiling();
  if (IsHelp(command) || command == "help") {
    PrintHelp(arguments.empty() ? std::string() : arguments[0]);
    return kExitOk;
  }
  if (command == "play") return RunPlay(arguments);
  if (command == "info") return RunInfo(arguments);
  if (command == "register") return RunRegister(arguments, true);
  if (command == "unregister") return RunRegister(arguments, false);
  if (command == "convert") return RunConvert(arguments);
  return UsageFailure("", "unknown command '" + command + "'");
}
