// The pictavo command: a host that loads the Pictavo player module the way a media player does.
#include <cstdio>

#include "host/Commands.h"
#include "host/Failure.h"
#include "host/FolderFiles.h"
#include "host/LoadFailure.h"
#include "host/SystemFiles.h"

int main(int argc, char** argv) {
  using namespace pictavo;
  const Arguments all = CommandArguments(argc, argv);
  if (all.empty()) return UsageFailure("", "no command given");
  const std::string command = all[0];
  const Arguments arguments(all.begin() + 1, all.end());
  // --version anywhere before "--", after the program or any command.
  for (const std::string& argument : all) {
    if (argument == "--") break;
    if (IsVersion(argument)) {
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
  // A picture or a folder in the command's place is played: a file manager that opens a picture
  // with pictavo gives just its path.
  if (IsRegularFile(command) || IsFolder(command)) return RunPlay(all);
  return UsageFailure("", "unknown command '" + command + "'");
}
