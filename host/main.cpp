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
  // --version anywhere before "--", after the program or any command.
  for (int at = 1; at < argc && std::string(argv[at]) != "--"; ++at) {
    if (IsVersion(argv[at])) {
      PrintVersion();
      return kExitOk;
    }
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
